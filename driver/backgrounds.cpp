// The driver's side of the background effects: textured-quad start-up and its fallback, the
// starfield, the colour-cycling background, the moving bars and the border bars. Each function is
// one place of the set-up phase, the frame loop or the shutdown (driver.cpp calls them in order
// and tests the flag that guards each). Fields are read from the blocks when they are needed, so a
// patched executable changes what is drawn without a rebuild.
//
// Colours are RGB(r, g, b) = r + 256 g + 65536 b. Float accumulators are 32-bit and stored after
// every addition; "rounded" means to the nearest integer with halves to even.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "driver/effects.hpp"
#include "fx/fx.hpp"
#include "fx/numbers.hpp"
#include "platform/platform.hpp"

namespace {

// Bar numbers above this are ignored by the library; loops over bar numbers stop here.
constexpr int32_t kLastBar = kFxHandles - 1;

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// A colour level from a float accumulator: rounded (halves to even) and held to 0..255, so that a
// hostile field can never spill into the neighbouring channel or reach an undefined conversion.
uint32_t Level(float value) {
    if (!(value > 0.0f)) return 0;  // also NaN
    if (value >= 255.0f) return 255;
    return static_cast<uint32_t>(std::nearbyint(value));
}

bool StarfieldIs3D() { return ReadInt32(BlockSTA, Starfield::Kind) >= 2; }

}  // namespace

// Three effects draw through textured quads. Each asking switch is tested on its own (not summed,
// where a pair such as 1 and -1 would cancel out). When the quads cannot be had, those effects are
// switched off for the whole run.
void SetupTexturedQuads() {
    DriverState& s = driverState;
    if (!FlagOn(Settings::FlagColourCycle) && s.logoMode == 0 && !FlagOn(Settings::FlagBobs)) return;
    if (InitQuads()) {
        s.texturedQuadsReady = 1;
        return;
    }
    ClearFlag(Settings::FlagColourCycle);
    s.logoMode = 0;
    ClearFlag(Settings::FlagBobs);
}

void SetupStarfield() {
    const DriverState& s = driverState;
    const int32_t count = ReadInt32(BlockSTA, Starfield::Count);
    const int32_t layersOrSpeed = ReadInt32(BlockSTA, Starfield::LayersOrSpeed);
    const int64_t bottom = static_cast<int64_t>(s.displayHeight) - s.borderSize;
    if (StarfieldIs3D()) {
        const float speed = static_cast<float>(static_cast<double>(layersOrSpeed) * 10.0);
        FX_CreateStarfield3D(count, speed, 0, s.borderSize, s.displayWidth, ClampToInt(bottom));
        return;
    }
    const int64_t height = static_cast<int64_t>(s.displayHeight) - 2 * static_cast<int64_t>(s.borderSize);
    FX_CreateStarfield2D(count, layersOrSpeed, 0.5f, 0, s.borderSize, s.displayWidth, ClampToInt(height));
    // The driver's grey ramp: layer i gets the grey of i + 1 steps of 255 / s. The library takes
    // layers 1..10 only, so layer 0's call is a no-op and (for s up to 10) layer s keeps the
    // library's own ramp. Calls past layer 10 change nothing and are not made: the ramp of a
    // patched huge layer count would otherwise take billions of calls.
    const float step = 255.0f / static_cast<float>(layersOrSpeed);
    float a = 0.0f;
    for (int32_t i = 0; i < layersOrSpeed && i <= 10; ++i) {
        a = a + step;
        const uint32_t g = Level(a);
        FX_SetStarLayerColour(i, Rgb(g, g, g));
    }
}

void SetupColourCycle() {
    const DriverState& s = driverState;
    SeedRandom(Ticks());
    const uint32_t base = static_cast<uint32_t>(ReadInt32(BlockCOP, Copper::BackgroundColour));
    uint32_t r, g, b;
    if (base == 0xFFFFFFFFu) {
        r = static_cast<uint32_t>(RandomInt(255));
        g = static_cast<uint32_t>(RandomInt(255));
        b = static_cast<uint32_t>(RandomInt(255));
    } else {
        r = base & 0xFF;
        g = (base >> 8) & 0xFF;
        b = (base >> 16) & 0xFF;
    }
    // Four runs along edges of the colour cube and back to the start: entry 1000 equals entry 0.
    FX_SetColourGradient(0, 255, Rgb(r, g, 0), Rgb(r, g, b));
    FX_SetColourGradient(256, 500, Rgb(r, g, b), Rgb(r, 0, b));
    FX_SetColourGradient(501, 755, Rgb(r, 0, b), Rgb(r, 0, 0));
    FX_SetColourGradient(756, 1000, Rgb(r, 0, 0), Rgb(r, g, 0));
    const int64_t height = static_cast<int64_t>(s.displayHeight) - 2 * static_cast<int64_t>(s.borderSize);
    FX_CreateColourCycle(0, s.borderSize, s.displayWidth, ClampToInt(height));
    const int32_t d = RandomInt(10);
    const int32_t p = RandomInt(1);
    const int32_t q = RandomInt(1);
    // d = 0 gives an infinite speed: the waves still move but the colours stop cycling.
    FX_SetColourCycleWaves(220, 1 + q, 135, 2 + p, 1.0f / static_cast<float>(d));
}

void SetupMovingBars() {
    DriverState& s = driverState;
    const int32_t n = ReadInt32(BlockCOP, Copper::BarCount);
    const int32_t speed = ReadInt32(BlockCOP, Copper::BarSpeed);
    const int32_t h = ReadInt32(BlockCOP, Copper::BarHeight);
    const uint32_t c = static_cast<uint32_t>(ReadInt32(BlockCOP, Copper::BarColour));
    // A negative count sets up no bar; remembering it as is would give the border bar a number of
    // 0 or below, out of the library's reach for anything under -1.
    s.movingBarCount = n < 0 ? 0 : n;
    const float fn = static_cast<float>(n);
    const float dr = static_cast<float>(c & 0xFF) / fn;
    const float dg = static_cast<float>((c >> 8) & 0xFF) / fn;
    const float db = static_cast<float>((c >> 16) & 0xFF) / fn;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    const int32_t amplitude = (s.barCentreY + 100 / 2) / 2;
    // Bars past number 100 are ignored by the library, so the loop ends there.
    for (int32_t i = 1; i <= n && i <= kLastBar; ++i) {
        r = r + dr;
        g = g + dg;
        b = b + db;
        const int64_t phase = 2 * static_cast<int64_t>(s.barCentreY) - h - 100 / 2 + (static_cast<int64_t>(i) * h) / 2;
        // Mode 2: the bars bounce above barCentreY.
        FX_CreateMovingBar(i, Rgb(Level(r), Level(g), Level(b)), h, amplitude, speed, ClampToInt(phase), 2);
    }
}

void SetupBorderBars() {
    DriverState& s = driverState;
    s.borderBarNumber = ClampToInt(static_cast<int64_t>(s.movingBarCount) + 1);
    FX_CreateStaticBar(s.borderBarNumber, static_cast<uint32_t>(ReadInt32(BlockRAS, 0)), 8);
}

// The bar is centred 4 rows above the top border's edge and 3 rows below the bottom one's.
void DrawBorderBars() {
    const DriverState& s = driverState;
    FX_DrawBar(s.borderBarNumber, ClampToInt(static_cast<int64_t>(s.borderSize) - 4));
    FX_RedrawBar(s.borderBarNumber, ClampToInt(static_cast<int64_t>(s.displayHeight) - s.borderSize + 3));
}

void DrawColourCycle() { FX_DrawColourCycle(); }

void DrawMovingBars() {
    const DriverState& s = driverState;
    // One batch draws them as FX_DrawBar(1..n) would, leaving out rows a later bar covers.
    if (s.movingBarCount >= 1) FX_DrawBars(1, std::min<int32_t>(s.movingBarCount, kLastBar), s.barCentreY);
}

void DrawStarfield() {
    DriverState& s = driverState;
    const int32_t kind = ReadInt32(BlockSTA, Starfield::Kind);
    const float perFrame = ReadFloat32(BlockSTA, Starfield::PerFrame);
    if (kind < 2) {
        FX_DrawStarfield2D();
        // Kind 1 (and any other value below 2 but 0) turns the field; the angle is never wrapped.
        if (kind != 0) {
            FX_SetStarDirection(s.starAngle);
            s.starAngle = s.starAngle + perFrame;
        }
        return;
    }
    FX_DrawStarfield3D();
    if (ReadInt32(BlockSTA, Starfield::RotateX) != 0) FX_SetStarRotationX(perFrame);
    if (ReadInt32(BlockSTA, Starfield::RotateY) != 0) FX_SetStarRotationY(perFrame);
    if (ReadInt32(BlockSTA, Starfield::RotateZ) != 0) FX_SetStarRotationZ(perFrame);
}

void FreeStarfield() { FX_FreeStarfield2D(); }

void FreeBarOne() { FX_FreeBar(1); }
