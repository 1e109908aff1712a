// The colour table (1002 entries) and the one colour-cycling background.
//
// At creation the table's entries 0..999 are laid out once, cyclically, in a 1 x 1512 colour strip.
// Every frame the background is assembled without touching a pixel by hand: 256 one-pixel-wide
// slices of the strip, each shifted by a vertical sine, make the wave image (the cycling and the
// column wave); 256 one-row blits of it, each shifted by a horizontal sine, make the texture (the
// row wave); one textured quad stretches the texture over a render-target sprite of the area's
// size, which is then shown on the screen. Black texels are skipped by the quad, so where the
// texture is black the target keeps what it showed before.
// Invariants: a sprite or quad handle of 0 means "not made" and every step that needs it is
// skipped; phases wrap as 32-bit integers; nothing is allocated while drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "fx/fx.hpp"
#include "fx/numbers.hpp"
#include "platform/platform.hpp"

namespace {

constexpr int kStripRows = 1512;
constexpr int kStripStart = 744;  // strip row 0 holds table entry 744
constexpr int kCycleEntries = 1000;
constexpr int kImageSize = 256;
constexpr int kRowAmplitudeLimit = 29;
constexpr int kQuadOverhang = 182;  // 91 pixels beyond each side of the area

struct ColourCycleState {
    uint32_t table[kColourTableSize] = {};
    int32_t strip = 0, waveImage = 0, texture = 0, quad = 0, target = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    float offset = 0.0f;
    float speed = 0.0f;
    int32_t columnAmplitude = 0, columnStep = 0, columnPhase = 0;
    int32_t rowAmplitude = 0, rowStep = 0, rowPhase = 0;
    int32_t quadWidth = 0;
};
ColourCycleState cycle;

// Round to nearest, halves to even. An infinite or NaN value gives 0 (an infinite cycle offset
// then starts every slice at strip row 0); a finite value beyond the int range the nearest limit.
int32_t RoundFiniteOrZero(double value) { return std::isfinite(value) ? RoundToInt(value) : 0; }

// Phases advance as 32-bit integers and wrap there, like the registers they were made for.
int32_t WrapAdd(int32_t a, int64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(static_cast<uint64_t>(b)));
}

// amplitude x sin(phase x pi / 360), in double, rounded to a pixel shift.
int32_t WaveShift(int32_t amplitude, int32_t phase) {
    const double angle = static_cast<double>(phase) * static_cast<double>(kFxPi) / 360.0;
    return RoundFiniteOrZero(static_cast<double>(amplitude) * std::sin(angle));
}

uint32_t ComponentLevel(float level) {
    const int32_t v = RoundFiniteOrZero(level);
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void FreeBackground() {
    if (cycle.strip != 0) FreeSprite(cycle.strip);
    if (cycle.texture != 0) FreeSprite(cycle.texture);
    if (cycle.waveImage != 0) FreeSprite(cycle.waveImage);
    if (cycle.quad != 0) FreeQuad(cycle.quad);
    if (cycle.target != 0) FreeSprite(cycle.target);
    cycle.strip = cycle.texture = cycle.waveImage = cycle.quad = cycle.target = 0;
}

// Vertical wave and cycling: column i of the wave image is the strip slice from row c, moved by
// the column's sine. Rows the slice does not reach keep the previous frame's colour.
void BuildWaveImage(int32_t c) {
    // Only a hostile speed moves c outside the strip; a slice starting there shows nothing.
    if (c < 0 || c >= kStripRows) return;
    const int64_t sliceHeight = std::min<int64_t>(static_cast<int64_t>(cycle.columnAmplitude) + 512,
                                                  static_cast<int64_t>(kStripRows) - c);
    if (sliceHeight <= 0) return;
    SetSpriteSource(cycle.strip, 0, c, 1, static_cast<int32_t>(sliceHeight));
    SetDrawBuffer(cycle.waveImage);
    int32_t tops[kImageSize];
    for (int i = 0; i < kImageSize; ++i) {
        const int32_t phase = WrapAdd(cycle.columnPhase, static_cast<int64_t>(i) * cycle.columnStep);
        const int32_t w = WaveShift(cycle.columnAmplitude, phase);
        tops[i] = ClampToInt(static_cast<int64_t>(w) - 256);
    }
    ShowSpriteColumns(cycle.strip, tops, kImageSize);
}

// Horizontal wave: row j of the texture is row j of the wave image moved by the row's sine. The
// pixels the move uncovers keep their previous colour.
void BuildTexture() {
    SetDrawBuffer(cycle.texture);
    for (int j = 0; j < kImageSize; ++j) {
        const int32_t phase = WrapAdd(cycle.rowPhase, static_cast<int64_t>(j) * cycle.rowStep);
        SetSpriteSource(cycle.waveImage, 0, j, kImageSize, 1);
        ShowSprite(cycle.waveImage, WaveShift(cycle.rowAmplitude, phase), j);
    }
}

}  // namespace

void FX_InitColourCycle() { cycle = ColourCycleState{}; }

uint32_t FX_ColourTableEntry(int index) {
    if (index < 0 || index >= kColourTableSize) return 0;
    return cycle.table[index];
}

int FX_SetColourGradient(int first, int last, uint32_t colourFrom, uint32_t colourTo) {
    if (last < first) return 0;
    // A range reaching outside the table is ignored as a whole: the entries inside it would depend
    // on steps accumulated outside it.
    if (first < 0 || last >= kColourTableSize) return 0;
    if (last == first) {
        cycle.table[first] = colourFrom;
        return 0;
    }
    const float n = static_cast<float>(last - first);
    float r = static_cast<float>(colourFrom & 0xFF);
    float g = static_cast<float>((colourFrom >> 8) & 0xFF);
    float b = static_cast<float>((colourFrom >> 16) & 0xFF);
    const float dr = (static_cast<float>(colourTo & 0xFF) - r) / n;
    const float dg = (static_cast<float>((colourTo >> 8) & 0xFF) - g) / n;
    const float db = (static_cast<float>((colourTo >> 16) & 0xFF) - b) / n;
    for (int i = first; i <= last; ++i) {
        cycle.table[i] = ComponentLevel(r) | ComponentLevel(g) << 8 | ComponentLevel(b) << 16;
        r = r + dr;
        g = g + dg;
        b = b + db;
    }
    return 0;
}

int FX_CreateRenderTarget(int width, int height) { return CreateSprite(width, height, SpriteKind::RenderTarget); }

int FX_SetRenderTarget(int sprite) {
    EndQuads();
    SetQuadTarget(sprite);
    BeginQuads();
    return 0;
}

int FX_CreateColourCycle(int x, int y, int width, int height) {
    FX_QueryScreenSize();
    if (width > FX_ScreenWidth()) width = FX_ScreenWidth();
    if (height > FX_ScreenHeight()) height = FX_ScreenHeight();
    cycle.x = x;
    cycle.y = y;
    cycle.width = width;
    cycle.height = height;

    FreeBackground();
    cycle.strip = CreateSprite(1, kStripRows, SpriteKind::Plain);
    cycle.waveImage = CreateSprite(kImageSize, kImageSize, SpriteKind::Plain);
    cycle.texture = CreateSprite(kImageSize, kImageSize, SpriteKind::Texture);
    cycle.target = FX_CreateRenderTarget(width, height);  // 0 for an empty area

    if (cycle.texture != 0) {
        SetDrawBuffer(cycle.texture);
        ClearDrawBuffer(0xFFFFFF);
        SetDrawBuffer(0);
        cycle.quad = CreateQuad(cycle.texture);
        // Provisional size; the wave parameters set the real one.
        if (cycle.quad != 0) ZoomQuad(cycle.quad, FX_ScreenWidth(), 300);
    }

    if (cycle.strip != 0) {
        BeginDraw(cycle.strip);
        for (int k = 0; k < kStripRows; ++k) PlotPixel(0, k, cycle.table[(k + kStripStart) % kCycleEntries]);
        EndDraw();
    }
    cycle.offset = 256.0f;
    return 0;
}

int FX_SetColourCycleWaves(int columnAmplitude, int columnStep, int rowAmplitude, int rowStep, float speed) {
    cycle.columnAmplitude = columnAmplitude;
    cycle.columnStep = columnStep;
    cycle.rowAmplitude = rowAmplitude > kRowAmplitudeLimit ? kRowAmplitudeLimit : rowAmplitude;
    cycle.rowStep = rowStep;
    cycle.speed = speed;
    cycle.quadWidth = ClampToInt(static_cast<int64_t>(cycle.width) + kQuadOverhang);
    if (cycle.quad != 0) ZoomQuad(cycle.quad, cycle.quadWidth, cycle.height);
    return 0;
}

int FX_DrawColourCycle() {
    cycle.offset = cycle.offset + cycle.speed;
    // Only the direction of travel wraps; an offset of exactly 1000 stays.
    if (cycle.offset > 1000.0f && cycle.speed > 0.0f) cycle.offset = cycle.offset - 1000.0f;
    if (cycle.offset < 0.0f && cycle.speed < 0.0f) cycle.offset = cycle.offset + 1000.0f;
    const int32_t c = RoundFiniteOrZero(cycle.offset);

    if (cycle.strip != 0 && cycle.waveImage != 0 && cycle.texture != 0) {
        BuildWaveImage(c);
        BuildTexture();
        SetDrawBuffer(0);
    }
    cycle.columnPhase = WrapAdd(cycle.columnPhase, cycle.columnStep);
    cycle.rowPhase = WrapAdd(cycle.rowPhase, cycle.rowStep);

    if (cycle.target == 0) return 0;
    if (cycle.quad != 0) {
        BeginQuads();
        FX_SetRenderTarget(cycle.target);
        const int32_t left = cycle.width / 2 - cycle.quadWidth / 2;
        DrawQuad(cycle.quad, left, 0, 255);
        FX_SetRenderTarget(-1);
        EndQuads();
    }
    ShowSprite(cycle.target, cycle.x, cycle.y);
    return 0;
}
