// Per-frame cost of the vector bobs and the wobbling logo on the headless back end, at 1280 x 720
// and 1920 x 1080 in both pixel formats, with the example production's torus (288 bobs), balls
// and logo: one FX_DrawBobs (rotation, sort, projection, zoomed quads), and one logo frame in
// mode 1 (a quad per row) and mode 0 (one keyed sprite).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "driver/effects.hpp"
#include "bench/bench_support.hpp"
#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "production/production.hpp"

namespace {

std::vector<uint8_t> Example(const std::string& name) { return ReadSourceFile("examples/assets/" + name); }

void Open(benchmark::State& state) {
    OpenBenchScreen(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    InitQuads();
}

void DrawBobsFrame(benchmark::State& state) {
    Open(state);
    std::vector<uint8_t> object = Example("object.txt");
    object.push_back(0);
    if (FX_LoadBobObject(object.data(), object.data() + object.size() - 1, object.data() + object.size()) == 0)
        state.SkipWithError("examples/assets/object.txt not found");
    for (int i = 0; i < 8; ++i) {
        const std::vector<uint8_t> ball = Example("ball" + std::to_string(i) + ".png");
        FX_LoadBall(i, ball.data(), ball.size());
    }
    FX_SetBobOffsetZ(60.0f);
    FX_SetBobSpinX(1.7f);
    FX_SetBobSpinY(1.1f);
    FX_SetBobSpinZ(0.7f);
    for (auto _ : state) FX_DrawBobs();
    state.SetItemsProcessed(state.iterations() * FX_BobCount());
    FX_FreeBobs();
    PlatformEnd();
}

void DrawLogoFrame(benchmark::State& state) {
    Open(state);
    ContainerImage container = NewContainer(kDefaultMusicArea);
    std::string error;
    const int mode = int(state.range(3));
    SetInt32(container, BlockLG0, Logo::Mode, mode);
    if (!WritePayload(container, *FindPayloadSlot("logo"), Example("logo.png"), PackMode::Plain, &error))
        state.SkipWithError(error.c_str());
    SetContainer(container.bytes.data(), container.bytes.size());
    driverState = DriverState{};
    driverState.displayWidth = int(state.range(0));
    driverState.displayHeight = int(state.range(1));
    driverState.logoMode = mode;
    SetupLogo();
    for (auto _ : state) {
        BeginQuads();
        DrawLogo(false);
        EndQuads();
    }
    FreeLogo();
    PlatformEnd();
}

}  // namespace

BENCHMARK(DrawBobsFrame)->Args({1280, 720, 16})->Args({1280, 720, 32})->Args({1920, 1080, 16})->Args({1920, 1080, 32});
BENCHMARK(DrawLogoFrame)
    ->Args({1280, 720, 16, 0})->Args({1280, 720, 16, 1})->Args({1280, 720, 32, 1})
    ->Args({1920, 1080, 16, 1})->Args({1920, 1080, 32, 1});
BENCHMARK_MAIN();
