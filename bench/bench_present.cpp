// The present's conversion: an RGB565 frame written as XRGB8888 (what the SDL back end does when
// the renderer cannot take RGB565 textures), at 1280 x 720 and 1920 x 1080, by our span loop at
// each instruction-set level and by SDL_ConvertPixels, beside a memcpy of a 32-bit frame. The
// table at the end gives each as a multiple of that memcpy (target: ours at most 2.2).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "platform/spans.hpp"

namespace {

struct Size {
    int w, h;
};
const Size kSizes[] = {{1280, 720}, {1920, 1080}};
const char* kLevelNames[] = {"scalar", "sse2", "avx2"};

std::string SizeName(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// A frame of varied RGB565 pixels.
std::vector<uint16_t> Frame565(Size s) {
    std::vector<uint16_t> f(size_t(s.w) * size_t(s.h));
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint16_t(i * 2654435761u >> 7);
    return f;
}

void Ours(benchmark::State& state, Size s, SimdLevel level) {
    if (int(level) > int(BestSimdLevel())) {
        state.SkipWithError("this processor does not run that level");
        return;
    }
    SetSimdLevel(level);
    const std::vector<uint16_t> src = Frame565(s);
    std::vector<uint32_t> dst(src.size());
    for (auto _ : state) {
        for (int y = 0; y < s.h; ++y)
            ConvertRgb565ToXrgb8888(src.data() + size_t(y) * size_t(s.w), dst.data() + size_t(y) * size_t(s.w), s.w);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    SetSimdLevel(BestSimdLevel());
}

void SdlConvert(benchmark::State& state, Size s) {
    const std::vector<uint16_t> src = Frame565(s);
    std::vector<uint32_t> dst(src.size());
    for (auto _ : state) {
        SDL_ConvertPixels(s.w, s.h, SDL_PIXELFORMAT_RGB565, src.data(), s.w * 2, SDL_PIXELFORMAT_RGB888, dst.data(),
                          s.w * 4);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void Memcpy32(benchmark::State& state, Size s) { CopyFrameBytes(state, size_t(s.w) * size_t(s.h) * 4); }

}  // namespace

int main(int argc, char** argv) {
    for (Size s : kSizes) {
        benchmark::RegisterBenchmark(("memcpy32/" + SizeName(s)).c_str(), Memcpy32, s)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("sdl_convert/" + SizeName(s)).c_str(), SdlConvert, s)->Unit(benchmark::kMicrosecond);
        for (int l = 0; l < 3; ++l)
            benchmark::RegisterBenchmark((std::string("ours_") + kLevelNames[l] + "/" + SizeName(s)).c_str(), Ours, s,
                                         SimdLevel(l))
                ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    std::printf("\n%-22s %10s %10s %12s %12s\n", "565 -> 8888 present", "us", "memcpy32", "x memcpy32", "x sdl");
    for (Size s : kSizes) {
        const std::string m = "memcpy32/" + SizeName(s), sdl = "sdl_convert/" + SizeName(s);
        if (!t.count(m) || !t.count(sdl)) continue;
        std::printf("%-22s %10.1f %10.1f %12.2f %12.2f\n", sdl.c_str(), t[sdl], t[m], t[sdl] / t[m], 1.0);
        for (const char* level : kLevelNames) {
            const std::string ours = std::string("ours_") + level + "/" + SizeName(s);
            if (t.count(ours))
                std::printf("%-22s %10.1f %10.1f %12.2f %12.2f\n", ours.c_str(), t[ours], t[m], t[ours] / t[m],
                            t[ours] / t[sdl]);
        }
    }
    std::printf("target: ours at most 2.2 x memcpy32 (at the level the processor runs)\n");
    benchmark::Shutdown();
    return 0;
}
