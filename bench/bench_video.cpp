// Video export speed: the default production (assets/default.toml) exported to MP4 (H.264 with the
// default preset, AAC) at 60 fps, at its own 1280 x 720 and at 1920 x 1080 (the same production at
// that size, as intro-1080p), through ExportVideo as `introtool video` runs it: drawing, conversion,
// encoding on the encoder's threads, muxing to a file.
//
// Reported as media seconds per wall second ("realtime"): 1.0 keeps pace with playback. Targets on
// the project's 2-core machine: at least 1.5 at 1280 x 720 and 0.75 at 1920 x 1080. Beside it
// "cpu", processor seconds (all threads) per media second, which does not depend on other load.
//
//   bench_video [--seconds=S]   (S media seconds per export, default 6)
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/layout.hpp"
#include "production/production.hpp"
#include "tools/video/video.hpp"

namespace {

double mediaSeconds = 6;

// Processor seconds of every thread of this process so far (user and system).
double ProcessCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

std::string SourcePath(const std::string& relative) {
    std::string path = __FILE__;
    return path.substr(0, path.rfind('/')) + "/../" + relative;
}

void ExportDefault(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    std::string error;
    ContainerImage image = NewContainer(kDefaultMusicArea);
    const FieldInfo* w = FindField("width");
    const FieldInfo* h = FindField("height");
    if (!ApplyManifest(SourcePath("assets/default.toml"), image, &error) || w == nullptr || h == nullptr ||
        !SetFieldFromText(image, *w, std::to_string(width), &error) ||
        !SetFieldFromText(image, *h, std::to_string(height), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    VideoOptions options;
    options.output = "/tmp/bench_video-" + std::to_string(getpid()) + ".mp4";
    options.seconds = mediaSeconds;
    options.progress = false;
    double media = 0, wall = 0, cpu = 0;
    for (auto _ : state) {
        VideoSummary summary;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessCpuSeconds();
        if (!ExportVideo(image.bytes, {}, options, nullptr, &summary, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += ProcessCpuSeconds() - cpuStart;
        media += summary.seconds;
    }
    std::remove(options.output.c_str());
    state.counters["realtime"] = wall > 0 ? media / wall : 0;
    state.counters["target"] = width >= 1920 ? 0.75 : 1.5;
    // Processor seconds per media second, all threads: what the export costs whatever else the
    // machine is doing; 2 / cpu is the pace two free cores would keep if the work spread evenly.
    state.counters["cpu"] = media > 0 ? cpu / media : 0;
}

}  // namespace

BENCHMARK(ExportDefault)
    ->ArgNames({"w", "h"})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) mediaSeconds = std::atof(argv[i] + 10);
        else rest.push_back(argv[i]);
    }
    int count = int(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
