// Bitmap fonts, texts and horizontal text scrollers, in two families: 16 x 16 and 32 x 32 glyphs.
//
// State (textState below): the 101 texts, the two font tables (sprite handles, 0 = no font) and the two
// Scroller tables. Every handle is checked against 0..100 and a call with any other handle does
// nothing. A scroller composes the visible part of its text into its strip buffer (never cleared;
// glyphs are copied opaque), moves one step and shows the strip flat or as a sine wave of narrow
// vertical strips, colour-keyed on black.
//
// A font image is a grid of G x G cells, code 32 + n in cell n, 20 (16-pixel) or 10 (32-pixel)
// cells to a row. A glyph rectangle that is not wholly inside the image draws nothing.
//
// Positions that a hostile argument could push past 32 bits (huge widths, speeds, text lengths)
// are worked out in 64 bits and held to the int32 range, so nothing overflows; within any sane
// range the results are the plain 32-bit ones. The per-frame path allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fx/fx.hpp"
#include "fx/numbers.hpp"
#include "platform/platform.hpp"

namespace {

struct Family {
    int glyph;          // G: glyph cell width and height
    int cellsPerRow;    // cells in one row of the font image
    int rowsAddressed;  // rows the lookup reaches; the last one is not wrapped
    int* fonts;
    Scroller* scrollers;
};

struct TextState {
    std::string texts[kFxHandles];
    int fonts16[kFxHandles] = {};
    int fonts32[kFxHandles] = {};
    Scroller scrollers16[kFxHandles] = {};
    Scroller scrollers32[kFxHandles] = {};
};
TextState textState;

const Family kFamily16 = {16, 20, 4, textState.fonts16, textState.scrollers16};
const Family kFamily32 = {32, 10, 6, textState.fonts32, textState.scrollers32};

std::string_view StoredText(int textNumber) {
    return FxHandleOk(textNumber) ? std::string_view(textState.texts[textNumber]) : std::string_view();
}

// Upper-cases one byte: a..z to A..Z and 0xE0..0xFF to 0xC0..0xDF (the Latin-1 letters).
uint8_t UpperCase(uint8_t code) {
    if ((code >= 'a' && code <= 'z') || code >= 0xE0) return uint8_t(code - 0x20);
    return code;
}

struct GlyphCell {
    int x, y;
};

// The top-left corner of a character's glyph in the font image. The row comes from thresholds on
// k = code - 32 and the last addressed row is not wrapped: its column keeps growing. Codes below
// 32 give negative columns. Whether the cell lies inside the image is the caller's test.
GlyphCell LookUpGlyph(const Family& f, uint8_t character) {
    const int k = int(UpperCase(character)) - 32;
    const int lastRowStart = f.cellsPerRow * (f.rowsAddressed - 1);
    const int row = k >= lastRowStart ? f.rowsAddressed - 1 : k >= 0 ? k / f.cellsPerRow : 0;
    const int column = k - row * f.cellsPerRow;
    return {column * f.glyph, row * f.glyph};
}

// Shows each character's glyph at (x + i * G, y) in the current drawing buffer, opaque or keyed; a
// glyph whose cell is not inside the image draws nothing. Glyphs wholly left of column 0 are
// skipped (they would be clipped away), and the walk stops at the int32 limit. Keyed glyphs go to
// the layer in batches, so that a line of them is one copy instead of a call per glyph; the font's
// source rectangle is left at the last glyph's either way.
void ShowGlyphs(const Family& f, int fontNumber, int64_t x, int y, std::string_view text, bool keyed) {
    if (!FxHandleOk(fontNumber)) return;
    const int font = f.fonts[fontNumber];
    if (font == 0) return;
    const int imageWidth = SpriteWidth(font);
    const int imageHeight = SpriteHeight(font);
    if (imageWidth < f.glyph || imageHeight < f.glyph) return;
    constexpr int kBatch = 128;
    SpriteRect batch[kBatch];
    int pending = 0;
    // Glyph i lies wholly left of column 0 while x + (i + 1) * G <= 0.
    const size_t first = x < 0 ? size_t(-x / f.glyph) : 0;
    for (size_t i = first; i < text.size(); ++i) {
        const int64_t glyphX = x + int64_t(i) * f.glyph;
        if (glyphX > INT32_MAX) break;
        const GlyphCell cell = LookUpGlyph(f, uint8_t(text[i]));
        if (cell.x < 0 || cell.x + f.glyph > imageWidth || cell.y + f.glyph > imageHeight) continue;
        if (!keyed) {
            SetSpriteSource(font, cell.x, cell.y, f.glyph, f.glyph);
            ShowSprite(font, int(glyphX), y);
            continue;
        }
        batch[pending++] = SpriteRect{cell.x, cell.y, f.glyph, f.glyph, int(glyphX), y};
        if (pending == kBatch) {
            ShowSpriteRectsKeyed(font, batch, pending);
            pending = 0;
        }
    }
    if (pending > 0) ShowSpriteRectsKeyed(font, batch, pending);
}

int SetText(int textNumber, std::string_view text) {
    if (!FxHandleOk(textNumber)) return 0;
    std::string& entry = textState.texts[textNumber];
    entry.assign(text);
    entry.push_back(' ');
    return 0;
}

int LoadFont(const Family& f, int fontNumber, const uint8_t* image, size_t imageBytes) {
    if (!FxHandleOk(fontNumber)) return 0;
    int& entry = f.fonts[fontNumber];
    if (entry != 0 && IsSpriteValid(entry)) FreeSprite(entry);
    entry = image != nullptr && imageBytes > 0 ? LoadSprite(0, image, imageBytes, SpriteKind::Plain) : 0;
    return 0;
}

int FreeFont(const Family& f, int fontNumber) {
    if (!FxHandleOk(fontNumber)) return 0;
    int& entry = f.fonts[fontNumber];
    if (entry != 0) {
        FreeSprite(entry);
        entry = 0;
    }
    return 0;
}

int CreateScroller(const Family& f, int scrollerNumber, int textNumber, int fontNumber, int y, int x, int width) {
    if (!FxHandleOk(scrollerNumber)) return 0;
    FX_QueryScreenSize();
    Scroller& s = f.scrollers[scrollerNumber];
    s.textNumber = textNumber;
    s.fontNumber = fontNumber;
    s.x = x;
    s.y = y;
    s.bufferWidth = ClampToInt(int64_t(width) + 2 * f.glyph);
    s.speed = 1;
    s.charIndex = 1;
    s.textLength = ClampToInt(int64_t(StoredText(textNumber).size()));
    s.offset = width;
    s.waveOn = 0;
    if (s.buffer != 0 && IsSpriteValid(s.buffer)) FreeSprite(s.buffer);
    s.buffer = CreateSprite(s.bufferWidth, f.glyph, SpriteKind::Plain);
    return 0;
}

int SetScrollerWave(const Family& f, int scrollerNumber, int stripWidth, float phaseStep, int amplitude,
                    float phaseShift) {
    if (!FxHandleOk(scrollerNumber)) return 0;
    Scroller& s = f.scrollers[scrollerNumber];
    s.phaseStep = phaseStep;
    s.phase = 0.0f;
    s.amplitude = amplitude;
    s.waveOn = 1;
    s.stripWidth = stripWidth;
    s.phaseShift = phaseShift;
    if (phaseStep == 0.0f || amplitude == 0) s.waveOn = 0;
    return 0;
}

int SetScrollerSpeed(const Family& f, int scrollerNumber, int speed) {
    if (!FxHandleOk(scrollerNumber)) return 0;
    // |INT32_MIN| does not fit: the fastest representable speed stands in for it.
    f.scrollers[scrollerNumber].speed = speed == INT32_MIN ? INT32_MAX : std::abs(speed);
    return 0;
}

// The strip buffer shown as vertical strips along the wave. The strip at sx is taken from the
// buffer one strip width further right. The phase walks on by phaseStep per strip, and afterwards
// is moved back by all but phaseShift of those steps, so the next frame starts phaseShift steps on.
// The strips go to the layer in batches (one call clips and copies a batch), gathered in a
// fixed array so that drawing allocates nothing; the batch call leaves the buffer's source
// rectangle at the last strip's, as showing them one by one does.
void ShowWave(const Family& f, Scroller& s) {
    constexpr int kBatch = 512;
    SpriteStrip batch[kBatch];
    int pending = 0;
    const int64_t lastX = int64_t(s.bufferWidth) - f.glyph;
    const int64_t advance = s.stripWidth > 1 ? s.stripWidth : 1;
    int64_t strips = 0;
    for (int64_t sx = 0; sx <= lastX; sx += advance) {
        const float dy = float(std::sin(double(s.phase) * double(kFxPi) / 360.0) * double(s.amplitude));
        const int64_t stripX = int64_t(s.x) + sx;
        // A strip of width 0 or less has an empty source; one wholly off the left edge is clipped.
        if (s.stripWidth > 0 && stripX + s.stripWidth > 0 && stripX <= INT32_MAX) {
            // A phase or step that is not a number leaves the strip on its row.
            const double row = std::isnan(dy) ? double(s.y) : double(s.y) + double(dy);
            batch[pending++] = SpriteStrip{ClampToInt(sx + s.stripWidth), s.stripWidth, int(stripX), RoundToInt(row)};
            if (pending == kBatch) {
                ShowSpriteStripsKeyed(s.buffer, batch, pending);
                pending = 0;
            }
        }
        s.phase = float(double(s.phase) + double(s.phaseStep));
        ++strips;
    }
    if (pending > 0) ShowSpriteStripsKeyed(s.buffer, batch, pending);
    s.phase = float(double(s.phase) - (double(strips) - double(s.phaseShift)) * double(s.phaseStep));
}

int DrawScroller(const Family& f, int scrollerNumber) {
    if (!FxHandleOk(scrollerNumber)) return 0;
    Scroller& s = f.scrollers[scrollerNumber];
    const bool haveBuffer = s.buffer != 0 && IsSpriteValid(s.buffer);

    // Compose the characters that reach the strip buffer, from charIndex on.
    if (haveBuffer) {
        const int64_t count = (int64_t(s.bufferWidth) - s.offset) / f.glyph + 1;
        const std::string_view text = StoredText(s.textNumber);
        if (count > 0 && s.charIndex >= 1 && size_t(s.charIndex) <= text.size()) {
            const std::string_view visible = text.substr(size_t(s.charIndex) - 1, size_t(count));
            SetDrawBuffer(s.buffer);
            ShowGlyphs(f, s.fontNumber, s.offset, 0, visible, false);
        }
    }
    SetDrawBuffer(0);

    // Move; drop at most one character per frame; restart after the whole text has left.
    s.offset = ClampToInt(int64_t(s.offset) - s.speed);
    if (s.offset < -f.glyph) {
        s.charIndex = ClampToInt(int64_t(s.charIndex) + 1);
        s.offset += f.glyph;
    }
    if (s.charIndex > s.textLength) {
        s.charIndex = 1;
        s.offset = ClampToInt(int64_t(s.bufferWidth) - f.glyph);
    }

    if (!haveBuffer) return 0;
    if (s.waveOn == 0) {
        SetSpriteSource(s.buffer, 0, 0, s.bufferWidth, f.glyph);
        ShowSpriteKeyed(s.buffer, s.x, s.y);
    } else if (s.waveOn == 1) {
        ShowWave(f, s);
    }
    return 0;
}

int DrawText(const Family& f, int fontNumber, int x, int y, std::string_view text, int alignment) {
    const int64_t width = int64_t(text.size()) * f.glyph;
    const int64_t shift = alignment == 1 ? width / 2 : alignment == 2 ? width : 0;
    ShowGlyphs(f, fontNumber, int64_t(x) - shift, y, text, true);
    return 0;
}

int DrawGlyphs(const Family& f, int fontNumber, int x, std::string_view text) {
    ShowGlyphs(f, fontNumber, x, 0, text, false);
    return 0;
}

int FreeScroller(const Family& f, int scrollerNumber) {
    if (!FxHandleOk(scrollerNumber)) return 0;
    Scroller& s = f.scrollers[scrollerNumber];
    if (s.buffer != 0) FreeSprite(s.buffer);
    s = Scroller{};
    return 0;
}

Scroller GetScroller(const Family& f, int scrollerNumber) {
    return FxHandleOk(scrollerNumber) ? f.scrollers[scrollerNumber] : Scroller{};
}

int FontSprite(const Family& f, int fontNumber) { return FxHandleOk(fontNumber) ? f.fonts[fontNumber] : 0; }

}  // namespace

void FX_InitText() {
    for (std::string& text : textState.texts) text.clear();
    std::fill(std::begin(textState.fonts16), std::end(textState.fonts16), 0);
    std::fill(std::begin(textState.fonts32), std::end(textState.fonts32), 0);
    std::fill(std::begin(textState.scrollers16), std::end(textState.scrollers16), Scroller{});
    std::fill(std::begin(textState.scrollers32), std::end(textState.scrollers32), Scroller{});
}

int FX_SetText(int textNumber, std::string_view text) { return SetText(textNumber, text); }
std::string FX_GetText(int textNumber) { return std::string(StoredText(textNumber)); }

int FX_LoadFont16(int fontNumber, const uint8_t* image, size_t imageBytes) {
    return LoadFont(kFamily16, fontNumber, image, imageBytes);
}
int FX_LoadFont32(int fontNumber, const uint8_t* image, size_t imageBytes) {
    return LoadFont(kFamily32, fontNumber, image, imageBytes);
}
int FX_FreeFont16(int fontNumber) { return FreeFont(kFamily16, fontNumber); }
int FX_FreeFont32(int fontNumber) { return FreeFont(kFamily32, fontNumber); }

int FX_CreateScroller16(int scrollerNumber, int textNumber, int fontNumber, int y, int x, int width) {
    return CreateScroller(kFamily16, scrollerNumber, textNumber, fontNumber, y, x, width);
}
int FX_CreateScroller32(int scrollerNumber, int textNumber, int fontNumber, int y, int x, int width) {
    return CreateScroller(kFamily32, scrollerNumber, textNumber, fontNumber, y, x, width);
}
int FX_SetScrollerWave16(int scrollerNumber, int stripWidth, float phaseStep, int amplitude, float phaseShift) {
    return SetScrollerWave(kFamily16, scrollerNumber, stripWidth, phaseStep, amplitude, phaseShift);
}
int FX_SetScrollerWave32(int scrollerNumber, int stripWidth, float phaseStep, int amplitude, float phaseShift) {
    return SetScrollerWave(kFamily32, scrollerNumber, stripWidth, phaseStep, amplitude, phaseShift);
}
int FX_SetScrollerSpeed16(int scrollerNumber, int speed) { return SetScrollerSpeed(kFamily16, scrollerNumber, speed); }
int FX_SetScrollerSpeed32(int scrollerNumber, int speed) { return SetScrollerSpeed(kFamily32, scrollerNumber, speed); }
int FX_DrawScroller16(int scrollerNumber) { return DrawScroller(kFamily16, scrollerNumber); }
int FX_DrawScroller32(int scrollerNumber) { return DrawScroller(kFamily32, scrollerNumber); }
int FX_DrawText16(int fontNumber, int x, int y, std::string_view text, int alignment) {
    return DrawText(kFamily16, fontNumber, x, y, text, alignment);
}
int FX_DrawText32(int fontNumber, int x, int y, std::string_view text, int alignment) {
    return DrawText(kFamily32, fontNumber, x, y, text, alignment);
}
int FX_DrawGlyphs16(int fontNumber, int x, std::string_view text) { return DrawGlyphs(kFamily16, fontNumber, x, text); }
int FX_DrawGlyphs32(int fontNumber, int x, std::string_view text) { return DrawGlyphs(kFamily32, fontNumber, x, text); }
int FX_FreeScroller16(int scrollerNumber) { return FreeScroller(kFamily16, scrollerNumber); }
int FX_FreeScroller32(int scrollerNumber) { return FreeScroller(kFamily32, scrollerNumber); }
Scroller FX_GetScroller16(int scrollerNumber) { return GetScroller(kFamily16, scrollerNumber); }
Scroller FX_GetScroller32(int scrollerNumber) { return GetScroller(kFamily32, scrollerNumber); }
int FX_FontSprite16(int fontNumber) { return FontSprite(kFamily16, fontNumber); }
int FX_FontSprite32(int fontNumber) { return FontSprite(kFamily32, fontNumber); }
