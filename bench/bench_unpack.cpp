// Unpack throughput, in output bytes per second, over streams shaped like real payloads: text-like
// data (short literal runs, matches of a few to a few dozen bytes at offsets up to 4 KiB), image
// rows (long runs and row-distance matches) and literal-heavy data. Goal: 200 MB/s or more.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "payload/fetch.hpp"
#include "tests/support/packed_stream.hpp"

namespace {

enum Shape { TextLike, ImageRows, MostlyLiterals };

PackedStreamWriter MakeStream(Shape shape, size_t outputBytes) {
    std::mt19937 rng(7);
    PackedStreamWriter w('x');
    while (w.Output().size() < outputBytes) {
        const uint32_t have = uint32_t(w.Output().size());
        switch (shape) {
            case TextLike:
                if (rng() % 10 < 3 || have < 8) {
                    w.Literal(uint8_t('a' + rng() % 26));
                } else {
                    w.Match(4 + rng() % 40, 1 + rng() % std::min(have, 4096u));
                }
                break;
            case ImageRows:
                if (have < 320) {
                    w.Literal(uint8_t(rng() % 4));
                } else if (rng() % 4 == 0) {
                    w.Match(4 + rng() % 200, 1);
                } else {
                    w.Match(16 + rng() % 300, 320);
                }
                break;
            case MostlyLiterals:
                if (rng() % 10 < 8 || have < 8) {
                    w.Literal(uint8_t(rng()));
                } else {
                    w.Match(4 + rng() % 8, 1 + rng() % std::min(have, 1024u));
                }
                break;
        }
    }
    return w;
}

void BM_Unpack(benchmark::State& state) {
    const PackedStreamWriter w = MakeStream(Shape(state.range(0)), 4u << 20);
    const std::vector<uint8_t>& stream = w.Stream();
    const uint32_t size = uint32_t(w.Output().size());
    std::vector<uint8_t> out(size + 4);
    for (auto _ : state) {
        const uint32_t n = Unpack(stream.data(), stream.data() + stream.size(), out.data(), size, out.size());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["ratio"] = double(size) / double(stream.size());
}
BENCHMARK(BM_Unpack)->Arg(TextLike)->Arg(ImageRows)->Arg(MostlyLiterals)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
