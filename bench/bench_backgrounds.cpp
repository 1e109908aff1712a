// Per-frame cost of each background effect on the headless back end, at 1280 x 720 and
// 1920 x 1080, in both pixel formats (16: RGB565 full screen; 32: XRGB8888 window), with the
// intro's own parameters (1000 stars in 10 layers, eight 16-row bars and the border bar, the
// background between 15 % borders). A memcpy of one frame is the floor to compare with.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.hpp"
#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

struct Screen {
    int width, height, border;
};

// Opens a display of the benchmark's size and format and initialises the library.
Screen Open(const benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    OpenBenchScreen(width, height, static_cast<int>(state.range(2)));
    return {width, height, height * 15 / 100};
}

void Starfield2D(benchmark::State& state) {
    const Screen s = Open(state);
    SeedRandom(1);
    FX_CreateStarfield2D(1000, 10, 0.5f, 0, s.border, s.width, s.height - 2 * s.border);
    float angle = 0.0f;
    for (auto _ : state) {
        FX_DrawStarfield2D();
        FX_SetStarDirection(angle);
        angle += 2.56f;
    }
    PlatformEnd();
}

void Starfield3D(benchmark::State& state) {
    const Screen s = Open(state);
    SeedRandom(1);
    FX_CreateStarfield3D(1000, 100.0f, 0, s.border, s.width, s.height - s.border);
    for (auto _ : state) {
        FX_DrawStarfield3D();
        FX_SetStarRotationX(2.56f);
        FX_SetStarRotationY(2.56f);
        FX_SetStarRotationZ(2.56f);
    }
    PlatformEnd();
}

void Bars(benchmark::State& state) {
    const Screen s = Open(state);
    const int centre = s.height / 2 + 99;
    for (int i = 1; i <= 8; ++i)
        FX_CreateMovingBar(i, static_cast<uint32_t>(i * 32 - 1) * 0x010101u, 16, (centre + 50) / 2, 3,
                           2 * centre - 66 + 8 * i, 2);
    FX_CreateStaticBar(9, 0x808080, 8);
    for (auto _ : state) {
        FX_DrawBar(9, s.border - 4);
        FX_RedrawBar(9, s.height - s.border + 3);
        FX_DrawBars(1, 8, centre);
    }
    PlatformEnd();
}

void ColourCycle(benchmark::State& state) {
    const Screen s = Open(state);
    InitQuads();
    FX_SetColourGradient(0, 255, 0x009B9B, 0xB49B9B);
    FX_SetColourGradient(256, 500, 0xB49B9B, 0xB4009B);
    FX_SetColourGradient(501, 755, 0xB4009B, 0x00009B);
    FX_SetColourGradient(756, 1000, 0x00009B, 0x009B9B);
    FX_CreateColourCycle(0, s.border, s.width, s.height - 2 * s.border);
    FX_SetColourCycleWaves(220, 1, 135, 2, 0.25f);
    for (auto _ : state) FX_DrawColourCycle();
    PlatformEnd();
}

void FrameMemcpy(benchmark::State& state) {
    Open(state);
    const Surface& back = BackBuffer();
    const size_t bytes = static_cast<size_t>(back.pitch) * static_cast<size_t>(back.height);
    std::vector<uint8_t> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), back.pixels, bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    PlatformEnd();
}

}  // namespace

BENCHMARK(Starfield2D)->Apply(ScreenSizes);
BENCHMARK(Starfield3D)->Apply(ScreenSizes);
BENCHMARK(Bars)->Apply(ScreenSizes);
BENCHMARK(ColourCycle)->Apply(ScreenSizes);
BENCHMARK(FrameMemcpy)->Apply(ScreenSizes);

BENCHMARK_MAIN();
