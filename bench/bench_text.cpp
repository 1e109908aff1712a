// Per-frame cost of the text effects on the headless back end, at 1280 x 720 and 1920 x 1080 in
// both pixel formats, with the default production's settings and our own fonts: the 16-pixel main
// scroller on its wave (one-pixel strips), the 32-pixel one, a flat scrolling line, and a still
// line drawn with FX_DrawText.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "production/production.hpp"

namespace {

const char kText[] =
    "WELCOME TO SINE WAVES AND STARLIGHT! A LITTLE INTRO WRITTEN FROM SCRATCH, EVERY PIXEL PUSHED "
    "BY OUR OWN SOFTWARE RENDERER...";

std::vector<uint8_t> Asset(const char* name) { return ReadSourceFile(std::string("assets/") + name); }

// Opens a display of the benchmark's size and format, initialises the library and loads font 0 of
// both sizes; returns the screen width.
int Open(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    OpenBenchScreen(width, height, int(state.range(2)));
    static const std::vector<uint8_t> font16 = Asset("font16.png"), font32 = Asset("font32.png");
    FX_LoadFont16(0, font16.data(), font16.size());
    FX_LoadFont32(0, font32.data(), font32.size());
    if (FX_FontSprite16(0) == 0 || FX_FontSprite32(0) == 0) state.SkipWithError("fonts not found");
    FX_SetText(1, kText);
    return width;
}

void WaveScroller16(benchmark::State& state) {
    const int width = Open(state);
    FX_CreateScroller16(0, 1, 0, int(state.range(1)) / 2 - 8, 0, width);
    FX_SetScrollerWave16(0, 1, 1.0f, 50, -7.0f);
    for (auto _ : state) FX_DrawScroller16(0);
    PlatformEnd();
}

void WaveScroller32(benchmark::State& state) {
    const int width = Open(state);
    FX_CreateScroller32(0, 1, 0, int(state.range(1)) / 2 - 16, 0, width);
    FX_SetScrollerWave32(0, 1, 1.0f, 70, 8.0f);
    for (auto _ : state) FX_DrawScroller32(0);
    PlatformEnd();
}

void FlatLine16(benchmark::State& state) {
    const int width = Open(state);
    FX_CreateScroller16(1, 1, 0, int(state.range(1)) - 70, 0, width);
    FX_SetScrollerSpeed16(1, 2);
    for (auto _ : state) FX_DrawScroller16(1);
    PlatformEnd();
}

void StillLine32(benchmark::State& state) {
    const int width = Open(state);
    const std::string text = "* SINE WAVES AND STARLIGHT * ";
    for (auto _ : state) FX_DrawText32(0, width / 2 + 16, 36, text, 1);
    PlatformEnd();
}

}  // namespace

BENCHMARK(WaveScroller16)->Apply(ScreenSizes);
BENCHMARK(WaveScroller32)->Apply(ScreenSizes);
BENCHMARK(FlatLine16)->Apply(ScreenSizes);
BENCHMARK(StillLine32)->Apply(ScreenSizes);

BENCHMARK_MAIN();
