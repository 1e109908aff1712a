// Shared by the benchmarks: files of the source tree, a headless screen of the benchmark's size and
// format, the table of sizes every effect is measured at, the frame memcpy that ratios are taken
// against, and a reporter that keeps each run's time for those ratio tables.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "production/production.hpp"

// A file of the source tree by its path from the top folder; empty when it cannot be read.
inline std::vector<uint8_t> ReadSourceFile(const std::string& relativePath) {
    std::string path = __FILE__;
    path = path.substr(0, path.rfind('/')) + "/../" + relativePath;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFileBytes(path, &bytes, &error)) bytes.clear();
    return bytes;
}

// A headless screen of width x height: full screen in RGB565 for bits 16, else an embedded display
// of that size in XRGB8888; then the effects library is initialised.
inline void OpenBenchScreen(int width, int height, int bits) {
    HeadlessReset();
    PlatformInit();
    HeadlessSetDesktopSize(width, height);
    if (bits == 16) {
        OpenFullScreen(width, height, "bench");
    } else {
        OpenWindow(width, height, "bench", 0x10000001);
        OpenEmbeddedDisplay(width, height);
    }
    FX_Init();
}

// Arguments (w, h, bits): 1280 x 720 and 1920 x 1080 in both pixel formats.
inline void ScreenSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "bits"});
    for (const int bits : {16, 32}) {
        b->Args({1280, 720, bits});
        b->Args({1920, 1080, bits});
    }
}

// The yardstick of the ratio tables: one memcpy of a frame of `bytes` bytes per iteration.
inline void CopyFrameBytes(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

// Prints as the console reporter does and remembers each run's time per iteration under its
// registered name (benchmarks registered by name, without arguments).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // With --benchmark_repetitions, a name's time is the median of its repetitions (the median
    // aggregate when only aggregates are reported), not whichever repetition came last.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedRealTime();
                fromMedian[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !fromMedian[name]) {
                std::vector<double>& all = repetitions[name];
                all.push_back(run.GetAdjustedRealTime());
                std::vector<double> sorted = all;
                std::sort(sorted.begin(), sorted.end());
                const size_t n = sorted.size();
                times[name] = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;

private:
    std::map<std::string, std::vector<double>> repetitions;
    std::map<std::string, bool> fromMedian;
};
