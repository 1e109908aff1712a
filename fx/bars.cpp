// Moving and static bars: the bar table (101 RasterBar records) and its operations.
//
// A bar is shaded once, at creation, into a sprite as wide as the library's screen: the colour at
// the centre row fading linearly to black at the top and bottom rows. Drawing shows that sprite
// opaquely, as one fill per row (its rows are each one colour); a moving bar adds a sine displacement of its phase first and then advances it.
// Invariants: a record whose image is 0 draws nothing; every record outside 0..100 is out of reach
// (calls with such a number are ignored); nothing here allocates while drawing.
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

void Show(const RasterBar& bar, int y, int32_t displacement) {
    if (bar.image == 0) return;
    const int64_t top = static_cast<int64_t>(y) - bar.halfHeight + displacement;
    // Every row of the image is one colour (Shade draws whole-width lines), so showing it is a
    // fill per row: the frame is only written, not also read from the image.
    ShowSpriteRowFills(bar.image, 0, ClampToInt(top));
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
    Show(record, y, displacement);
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
