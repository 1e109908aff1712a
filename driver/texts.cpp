// The driver's side of the text effects: the four texts, the two fonts, the two main scrollers
// (scroller 0 of each size) and the top and bottom lines (32-pixel and 16-pixel scroller 1 when
// they scroll, else drawn still and centred).
//
// State: copies of texts 1 and 4 for the still lines, taken when the texts are stored, so that
// drawing a line each frame allocates nothing (the driver never replaces a text afterwards).
#include <string>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "driver/effects.hpp"
#include "fx/fx.hpp"
#include "payload/fetch.hpp"

namespace {

constexpr int kFont = 0;
constexpr int kMainScroller = 0;
constexpr int kLineScroller = 1;
constexpr int kTopText = 1, kMainText16 = 2, kMainText32 = 3, kBottomText = 4;
constexpr int kCentred = 1;

struct TextsState {
    std::string topText;
    std::string bottomText;
};
TextsState texts;

bool TopLineScrolls() { return ReadInt32(BlockTGI, TextLines::TopScrolls) != 0; }
bool BottomLineScrolls() { return ReadInt32(BlockTGI, TextLines::BottomScrolls) != 0; }

}  // namespace

void StoreTexts() {
    for (uint32_t k = 1; k <= kTextSlots; ++k)
        FX_SetText(int(k), ReadText(BlockTXT, (k - 1) * kTextSlotBytes, kTextSlotBytes));
    texts.topText = FX_GetText(kTopText);
    texts.bottomText = FX_GetText(kBottomText);
}

// The font image may be stored packed; either way the loader is bounded by what the fetch says
// is readable from the address it returns.
void SetupFont16() {
    const FetchedPayload font = FetchPayload(BlockContents(BlockF16), BlockSize(BlockF16));
    FX_LoadFont16(kFont, font.address, font.capacity);
}

void SetupFont32() {
    const FetchedPayload font = FetchPayload(BlockContents(BlockF32), BlockSize(BlockF32));
    FX_LoadFont32(kFont, font.address, font.capacity);
}

void SetupMainScroller16() {
    const DriverState& s = driverState;
    FX_CreateScroller16(kMainScroller, kMainText16, kFont, s.displayHeight / 2 - 8, 0, s.displayWidth);
    // The stored phase speed is negated as a float, so even INT32_MIN has a value.
    FX_SetScrollerWave16(kMainScroller, 1, 1.0f, ReadInt32(BlockTGI, TextLines::Wave16Amplitude),
                         -float(ReadInt32(BlockTGI, TextLines::Wave16Speed)));
}

void SetupMainScroller32() {
    const DriverState& s = driverState;
    FX_CreateScroller32(kMainScroller, kMainText32, kFont, s.displayHeight / 2 - 16, 0, s.displayWidth);
    FX_SetScrollerWave32(kMainScroller, 1, 1.0f, ReadInt32(BlockTGI, TextLines::Wave32Amplitude),
                         float(ReadInt32(BlockTGI, TextLines::Wave32Speed)));
}

void SetupBottomLine() {
    if (!BottomLineScrolls()) return;
    const DriverState& s = driverState;
    FX_CreateScroller16(kLineScroller, kBottomText, kFont, s.bottomLineY, 0, s.displayWidth);
    FX_SetScrollerSpeed16(kLineScroller, ReadInt32(BlockTGI, TextLines::BottomSpeed));
}

void SetupTopLine() {
    if (!TopLineScrolls()) return;
    const DriverState& s = driverState;
    FX_CreateScroller32(kLineScroller, kTopText, kFont, s.topLineY, 0, s.displayWidth);
    FX_SetScrollerSpeed32(kLineScroller, ReadInt32(BlockTGI, TextLines::TopSpeed));
}

void DrawMainScroller16() { FX_DrawScroller16(kMainScroller); }
void DrawMainScroller32() { FX_DrawScroller32(kMainScroller); }

// A still line is centred on the middle column plus half a glyph: every stored text ends with one
// space, and the extra half glyph centres the visible characters instead of text and space.
void DrawTopLine() {
    if (TopLineScrolls()) {
        FX_DrawScroller32(kLineScroller);
        return;
    }
    const DriverState& s = driverState;
    FX_DrawText32(kFont, s.displayWidth / 2 + 16, s.topLineY, texts.topText, kCentred);
}

void DrawBottomLine() {
    if (BottomLineScrolls()) {
        FX_DrawScroller16(kLineScroller);
        return;
    }
    const DriverState& s = driverState;
    FX_DrawText16(kFont, s.displayWidth / 2 + 8, s.bottomLineY, texts.bottomText, kCentred);
}

// Scrollers 1 (the lines) are left to the platform's end, which frees every remaining sprite.
void FreeScrollers() {
    FX_FreeScroller16(kMainScroller);
    FX_FreeScroller32(kMainScroller);
}

void FreeFonts() {
    FX_FreeFont16(kFont);
    FX_FreeFont32(kFont);
}
