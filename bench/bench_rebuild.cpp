// The preview's rebuild after a saved change, for the everything example: the manifest parsed,
// every payload read, packed or taken from the build cache, and laid out in a copy of the player's
// container, all in memory. Beside it, one full build as `introtool build` does it (player read,
// every payload packed afresh, the check, the player written to a new file and renamed), so the
// report carries the ratio. The rebuild must pack nothing: its `packs` counter stays 0.
//
// Goal: the change on screen within 0.5 s of saving; the rebuild is the part that grows with the
// production (the rest is the driver's set-up and one frame).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "production/build_cache.hpp"
#include "production/check.hpp"
#include "production/live.hpp"
#include "production/production.hpp"

namespace {

std::string SourcePath(const std::string& relative) {
    std::string path = __FILE__;
    return path.substr(0, path.rfind('/')) + "/../" + relative;
}

// The intro beside this benchmark in the build folder, or an empty container of the default size.
PlayerFile BasePlayer() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    PlayerFile player;
    std::string error;
    if (n > 0) {
        std::string path(self, size_t(n));
        path = path.substr(0, path.rfind('/')) + "/intro";
        if (ReadPlayerFile(path, &player, &error)) return player;
    }
    player.container = NewContainer(kDefaultMusicArea);
    player.bytes.assign(player.container.bytes.begin(), player.container.bytes.end());
    return player;
}

const std::string kManifest = SourcePath("examples/everything.toml");

// One full build, cold: what `introtool build` does between reading its arguments and exiting.
double FullBuildSeconds(const PlayerFile& base, const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    ClearBuildCache();
    PlayerFile player = base;
    std::string error;
    if (!ApplyManifest(kManifest, player.container, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    CheckOptions options;
    options.codeBytes = player.bytes.size() - player.container.layout.totalSize;
    benchmark::DoNotOptimize(CheckProduction(player.container, options).Errors());
    if (!WritePlayerFile(out, player, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FullBuild(benchmark::State& state) {
    const PlayerFile base = BasePlayer();
    const std::string out = "/tmp/bench-rebuild-" + std::to_string(getpid());
    for (auto _ : state) {
        const double seconds = FullBuildSeconds(base, out);
        state.SetIterationTime(seconds);
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_FullBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RebuildInMemory(benchmark::State& state) {
    const PlayerFile base = BasePlayer();
    const std::string out = "/tmp/bench-rebuild-" + std::to_string(getpid());
    double full = 1e9;
    for (int i = 0; i < 3; ++i) full = std::min(full, FullBuildSeconds(base, out));  // also warms the cache
    std::remove(out.c_str());
    const BuildCacheStats before = GetBuildCacheStats();
    double total = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ContainerImage rebuilt;
        std::string error;
        if (!RebuildInMemory(kManifest, base.container, &rebuilt, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(rebuilt.bytes.data());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    const BuildCacheStats after = GetBuildCacheStats();
    state.counters["packs"] = double(after.packs - before.packs);
    state.counters["cache_hits"] = double(after.packHits - before.packHits) / double(runs);
    state.counters["full_build_ms"] = full * 1e3;
    state.counters["ratio_to_full_build"] = (total / double(runs)) / full;
}
BENCHMARK(BM_RebuildInMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
