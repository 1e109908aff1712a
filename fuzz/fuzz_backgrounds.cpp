// Fuzz target: the background effects built from arbitrary parameter bytes.
//
// The input feeds two things in turn. First a whole headless run of the driver over a container
// whose settings flags, border percentage, starfield, border-bar and moving-bar/background blocks
// come from the input (the screen is kept small so that a run stays fast), ended after three
// frames. Then the effects library called directly with arbitrary integers and floats (NaN,
// infinities and huge values included) and three frames drawn. The sanitizers watch every write.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/driver.hpp"
#include "driver/layout.hpp"
#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int32_t Int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    float Float() {
        const uint32_t bits = static_cast<uint32_t>(Int32());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

// Star counts are folded below 16384 (negative ones kept): a million stars (the library's cap,
// covered by a unit test) would make every execution take seconds under the sanitizers.
int32_t FoldCount(int32_t raw) { return raw < 0 ? raw : raw & 0x3FFF; }

void Put32(std::vector<uint8_t>& bytes, const ContainerLayout& layout, BlockId block, uint32_t offset, uint32_t value) {
    uint8_t* p = bytes.data() + layout.contentOffset[block] + offset;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void RunDriver(Input& in) {
    const ContainerLayout layout = MakeLayout(16);
    std::vector<uint8_t> bytes(layout.totalSize, 0);
    const uint8_t screen = in.Byte();
    const int width = 16 + in.Byte(), height = 16 + in.Byte();
    Put32(bytes, layout, BlockDAT, Settings::ScreenMode, screen & 1 ? 2 : 0);
    Put32(bytes, layout, BlockDAT, Settings::Width, static_cast<uint32_t>(width));
    Put32(bytes, layout, BlockDAT, Settings::Height, static_cast<uint32_t>(height));
    Put32(bytes, layout, BlockDAT, Settings::BorderPercent, static_cast<uint32_t>(in.Int32()));
    for (const uint32_t flag : {Settings::FlagStarfield, Settings::FlagBorderBars, Settings::FlagMovingBars,
                                Settings::FlagColourCycle})
        Put32(bytes, layout, BlockDAT, flag, static_cast<uint32_t>(in.Int32()));
    Put32(bytes, layout, BlockSTA, Starfield::Count, static_cast<uint32_t>(FoldCount(in.Int32())));
    for (uint32_t offset = 4; offset < 28; offset += 4) Put32(bytes, layout, BlockSTA, offset, static_cast<uint32_t>(in.Int32()));
    Put32(bytes, layout, BlockRAS, 0, static_cast<uint32_t>(in.Int32()));
    for (uint32_t offset = 0; offset < 20; offset += 4) Put32(bytes, layout, BlockCOP, offset, static_cast<uint32_t>(in.Int32()));
    Put32(bytes, layout, BlockLG0, Logo::Mode, screen & 2 ? 1 : 0);  // asks for quads too

    HeadlessReset();
    HeadlessSetDesktopSize(width, height);
    HeadlessFailQuadInit((screen & 4) != 0);
    HeadlessPressButtonAfterFrames(3);
    RunIntro(bytes.data(), bytes.size());
}

void CallLibrary(Input& in) {
    HeadlessReset();
    PlatformInit();
    const uint8_t screen = in.Byte();
    const int width = 16 + in.Byte(), height = 16 + in.Byte();
    HeadlessSetDesktopSize(width, height);
    if (screen & 1)
        OpenFullScreen(width, height, "fuzz");
    else if (OpenWindow(width, height, "fuzz", 0x10000001))
        OpenEmbeddedDisplay(width, height);
    FX_Init();
    if (screen & 2) InitQuads();

    const int count2d = FoldCount(in.Int32()), layers = in.Int32();
    const float speed2d = in.Float();
    const int left = in.Int32(), top = in.Int32(), w = in.Int32(), h = in.Int32();
    FX_CreateStarfield2D(count2d, layers, speed2d, left, top, w, h);
    FX_SetStarLayerColour(in.Int32(), static_cast<uint32_t>(in.Int32()));
    const int count3d = FoldCount(in.Int32());
    const float speed3d = in.Float();
    const int l3 = in.Int32(), t3 = in.Int32(), r3 = in.Int32(), b3 = in.Int32();
    FX_CreateStarfield3D(count3d, speed3d, l3, t3, r3, b3);
    FX_SetStarRotationX(in.Float());
    FX_SetStarRotationY(in.Float());
    FX_SetStarRotationZ(in.Float());

    for (int i = 0; i < 3; ++i) {
        const int bar = in.Int32(), colour = in.Int32(), height = in.Int32(), amplitude = in.Int32();
        const int speed = in.Int32(), phase = in.Int32(), mode = in.Int32();
        if (in.Byte() & 1)
            FX_CreateMovingBar(bar, static_cast<uint32_t>(colour), height, amplitude, speed, phase, mode);
        else
            FX_CreateStaticBar(bar, static_cast<uint32_t>(colour), height);
    }
    for (int i = 0; i < 2; ++i) {
        const int first = in.Int32(), last = in.Int32();
        const uint32_t from = static_cast<uint32_t>(in.Int32()), to = static_cast<uint32_t>(in.Int32());
        FX_SetColourGradient(first, last, from, to);
    }
    const int cx = in.Int32(), cy = in.Int32(), cw = in.Int32(), ch = in.Int32();
    FX_CreateColourCycle(cx, cy, cw, ch);
    const int a1 = in.Int32(), s1 = in.Int32(), a2 = in.Int32(), s2 = in.Int32();
    FX_SetColourCycleWaves(a1, s1, a2, s2, in.Float());

    const int barY = in.Int32();
    for (int frame = 0; frame < 3; ++frame) {
        ClearBackBuffer(0);
        FX_DrawColourCycle();
        for (int bar = -1; bar <= 101; ++bar) FX_DrawBar(bar, barY);
        FX_RedrawBar(in.Int32(), in.Int32());
        const int first = in.Int32(), last = in.Int32();
        FX_DrawBars(first, last, in.Int32());
        FX_SetStarDirection(in.Float());
        FX_DrawStarfield2D();
        FX_DrawStarfield3D();
        Flip();
    }
    FX_FreeStarfield2D();
    FX_FreeBar(in.Int32());
    PlatformEnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    RunDriver(in);
    CallLibrary(in);
    return 0;
}
