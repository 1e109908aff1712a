// Moving and static bars: the bar table (101 RasterBar records) and its operations.
//
// A bar is shaded once, at creation, into a sprite as wide as the library's screen: the colour at
// the centre row fading linearly to black at the top and bottom rows. Drawing shows that sprite
// opaquely, as one fill per row (its rows are each one colour); a moving bar adds a sine displacement of its phase first and then advances it.
// Invariants: a record whose image is 0 draws nothing; every record outside 0..100 is out of reach
// (calls with such a number are ignored); nothing here allocates while drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "fx/fx.hpp"
#include "fx/numbers.hpp"
#include "platform/platform.hpp"

namespace {

struct BarsState {
    RasterBar bars[kFxHandles];
};
BarsState barsState;

// One colour component 0..255 from a float level that may have drifted a hair outside the range.
uint32_t ComponentLevel(float level) {
    const int32_t v = RoundToInt(level);
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Renders the bar's image: rows n - i and n + i get the colour scaled by (n - i) / n, where n is
// half the height. The scale is reached by repeated 32-bit subtraction, as the levels must match
// to the last rounding (height 7 in grey 128 gives 0, 43, 85, 128, 85, 43, 0).
void Shade(RasterBar& bar, uint32_t colour, int height) {
    FX_QueryScreenSize();
    const int width = FX_ScreenWidth();
    if (height < 1) height = 2;
    const int n = height / 2;
    bar.halfHeight = n;

    float r = static_cast<float>(colour & 0xFF);
    float g = static_cast<float>((colour >> 8) & 0xFF);
    float b = static_cast<float>((colour >> 16) & 0xFF);
    float dr = 0.0f, dg = 0.0f, db = 0.0f;
    if (n > 0) {
        const float fn = static_cast<float>(n);
        dr = r / fn;
        dg = g / fn;
        db = b / fn;
    }

    if (bar.image != 0) FreeSprite(bar.image);
    // Refused (0) when the screen width is unknown or the size is beyond what the layer makes.
    bar.image = CreateSprite(width, height, SpriteKind::Plain);
    if (bar.image == 0) return;

    BeginDraw(bar.image);
    for (int i = 0; i <= n; ++i) {
        const uint32_t rowColour = ComponentLevel(r) | ComponentLevel(g) << 8 | ComponentLevel(b) << 16;
        DrawHorizontalLine(0, width, n - i, rowColour);
        // Row n + n lies past the last row for even heights; the line is clipped away.
        DrawHorizontalLine(0, width, n + i, rowColour);
        r = r - dr;
        g = g - dg;
        b = b - db;
    }
    EndDraw();
}

// The displacement of a moving bar at a phase, in rows: the sine and the product in double, as
// the phase is a 32-bit float in units of pi/360 and pi is the library's 32-bit pi.
int32_t Displacement(const RasterBar& bar) {
    const double angle = static_cast<double>(bar.phase) * static_cast<double>(kFxPi) / 360.0;
    return RoundToInt(std::sin(angle) * static_cast<double>(bar.amplitude));
}

int64_t TopRow(const RasterBar& bar, int y, int32_t displacement) {
    return static_cast<int64_t>(y) - bar.halfHeight + displacement;
}

void Show(const RasterBar& bar, int y, int32_t displacement) {
    if (bar.image == 0) return;
    const int64_t top = TopRow(bar, y, displacement);
    // Every row of the image is one colour (Shade draws whole-width lines), so showing it is a
    // fill per row: the frame is only written, not also read from the image.
    ShowSpriteRowFills(bar.image, 0, ClampToInt(top));
}

// The displacement to draw with this frame, after which a moving bar's phase takes its step.
int32_t Step(RasterBar& record) {
    const int32_t displacement = Displacement(record);
    record.phase = record.phase + record.speed;
    // Only a growing phase wraps; a negative speed lets it run down through the sine freely.
    switch (record.mode) {
        case 0:
            if (record.phase > 720.0f) record.phase = record.phase - 720.0f;
            break;
        case 1:
            if (record.phase > 360.0f) record.phase = record.phase - 360.0f;
            break;
        case 2:
            if (record.phase > 720.0f) record.phase = record.phase - 360.0f;
            break;
        default:
            break;
    }
    return displacement;
}

// One bar of a batch: where its image lands this frame. Rows run top..bottom (exclusive) and
// columns 0..width, as every bar is shown at column 0.
struct Placed {
    int image;
    int width;
    int64_t top, bottom;
};

struct RowSpan {
    int64_t top, bottom;
};

// Scratch space for FX_DrawBars, kept here so that drawing allocates nothing.
struct Batch {
    Placed placed[kFxHandles];
    RowSpan covered[kFxHandles];
};
Batch batch;

// Shows rows top..bottom (image rows counted from the bar's own top) of a placed bar, then gives
// the image back its whole source rectangle.
void ShowRows(const Placed& bar, int64_t top, int64_t bottom) {
    const int height = static_cast<int>(bar.bottom - bar.top);
    SetSpriteSource(bar.image, 0, static_cast<int>(top - bar.top), bar.width, static_cast<int>(bottom - top));
    ShowSpriteRowFills(bar.image, 0, ClampToInt(top));
    SetSpriteSource(bar.image, 0, 0, bar.width, height);
}

}  // namespace

void FX_InitBars() { barsState = BarsState{}; }

int FX_CreateMovingBar(int bar, uint32_t colour, int height, int amplitude, int speed, int phase, int mode) {
    if (!FxHandleOk(bar)) return 0;
    RasterBar& record = barsState.bars[bar];
    record.kind = 1;
    // Start the bar inside the half of the period its mode keeps it in.
    if (mode == 2 && phase < 360) phase = 720;
    if (mode == 1 && phase > 360) phase = 0;
    record.amplitude = amplitude;
    record.speed = static_cast<float>(speed);
    record.mode = mode;
    record.phase = static_cast<float>(phase);
    Shade(record, colour, height);
    return 0;
}

int FX_CreateStaticBar(int bar, uint32_t colour, int height) {
    if (!FxHandleOk(bar)) return 0;
    RasterBar& record = barsState.bars[bar];
    record.kind = 0;
    Shade(record, colour, height);
    return 0;
}

int FX_DrawBar(int bar, int y) {
    if (!FxHandleOk(bar)) return 0;
    RasterBar& record = barsState.bars[bar];
    if (record.kind != 1) {
        Show(record, y, 0);
        return 0;
    }
    Show(record, y, Step(record));
    return 0;
}

// The same frame as FX_DrawBar(first..last, y) one after the other. Bars are opaque and every one
// starts at column 0, so a row that a later bar at least as wide paints again would only be
// overwritten: it is left out. Moving bars overlap heavily (eight bars on one centre row), and
// this is most of their cost.
int FX_DrawBars(int first, int last, int y) {
    first = std::max(first, 0);
    last = std::min(last, kFxHandles - 1);
    int count = 0;
    for (int i = first; i <= last; ++i) {
        RasterBar& record = barsState.bars[i];
        const int32_t displacement = record.kind == 1 ? Step(record) : 0;
        if (record.image == 0 || !IsSpriteValid(record.image)) continue;
        const int64_t top = TopRow(record, y, displacement);
        batch.placed[count++] = Placed{record.image, SpriteWidth(record.image), top, top + SpriteHeight(record.image)};
    }
    for (int k = 0; k < count; ++k) {
        const Placed& bar = batch.placed[k];
        // The rows of this bar that later, wide enough bars cover, in order of their top row.
        int covering = 0;
        for (int j = k + 1; j < count; ++j) {
            const Placed& later = batch.placed[j];
            const int64_t top = std::max(bar.top, later.top), bottom = std::min(bar.bottom, later.bottom);
            if (later.width >= bar.width && top < bottom) batch.covered[covering++] = RowSpan{top, bottom};
        }
        std::sort(batch.covered, batch.covered + covering,
                  [](const RowSpan& a, const RowSpan& b) { return a.top < b.top; });
        // Show the gaps between the covered spans.
        int64_t row = bar.top;
        for (int c = 0; c < covering && row < bar.bottom; ++c) {
            if (batch.covered[c].top > row) ShowRows(bar, row, batch.covered[c].top);
            row = std::max(row, batch.covered[c].bottom);
        }
        if (row < bar.bottom) ShowRows(bar, row, bar.bottom);
    }
    return 0;
}

int FX_RedrawBar(int bar, int y) {
    if (!FxHandleOk(bar)) return 0;
    const RasterBar& record = barsState.bars[bar];
    Show(record, y, record.kind == 1 ? Displacement(record) : 0);
    return 0;
}

int FX_FreeBar(int bar) {
    if (!FxHandleOk(bar)) return 0;
    RasterBar& record = barsState.bars[bar];
    if (record.image != 0) FreeSprite(record.image);
    record = RasterBar{};
    return 0;
}

RasterBar FX_GetBar(int bar) {
    if (!FxHandleOk(bar)) return RasterBar{};
    return barsState.bars[bar];
}
