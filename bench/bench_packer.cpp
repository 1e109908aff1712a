// Packer: packed size and speed over a fixed corpus, and the player's Unpack throughput on what
// the packer writes.
//
// Corpus, each entry only when its file is there: a text (Debian's proc.5 man page, read through
// zlib from /usr/share/man), the two font images and the XM module of the default production, a
// 256 KiB slice of libstdc++; and, packed once each, the two whole files that have size goals:
// proc.5 (207,947 bytes) in at most 63,501 bytes and libstdc++.so.6.0.30 (2,190,440 bytes) in at
// most 784,081 bytes of stream. Speed goal: a 256 KiB payload in well under a second.
//
// Counters: in = input bytes, stream = packed stream bytes (the payload adds 8), ratio = in/stream,
// goal = the stream size to reach where there is one, bytes_per_second = input (packing) or output
// (unpacking) bytes per second.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "payload/fetch.hpp"
#include "production/packer.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

const std::filesystem::path kSourceDir = std::filesystem::path(__FILE__).parent_path().parent_path();
const char* const kProcMan = "/usr/share/man/man5/proc.5.gz";
const char* const kLibStdCxx = "/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30";
constexpr size_t kSlice = 256 * 1024;

Bytes ReadFile(const std::filesystem::path& path, size_t limit = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

Bytes ReadGzip(const char* path) {
    Bytes bytes;
    gzFile file = gzopen(path, "rb");
    if (file == nullptr) return bytes;
    uint8_t chunk[65536];
    int got = 0;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    gzclose(file);
    return got < 0 ? Bytes{} : bytes;
}

struct Entry {
    std::string name;
    Bytes data;
    size_t goal = 0;  // stream bytes to reach, 0 for none
};

std::vector<Entry>& Corpus() {
    static std::vector<Entry> corpus;
    return corpus;
}

void BM_Pack(benchmark::State& state, const Entry* entry) {
    size_t streamBytes = 0;
    for (auto _ : state) {
        const Bytes stream = PackStream(entry->data.data(), entry->data.size());
        streamBytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entry->data.size()));
    state.counters["in"] = double(entry->data.size());
    state.counters["stream"] = double(streamBytes);
    state.counters["ratio"] = double(entry->data.size()) / double(std::max<size_t>(streamBytes, 1));
    if (entry->goal != 0) {
        state.counters["goal"] = double(entry->goal);
        if (streamBytes > entry->goal) state.SetLabel("OVER GOAL");
    }
}

void BM_Unpack(benchmark::State& state, const Entry* entry) {
    const Bytes stream = PackStream(entry->data.data(), entry->data.size());
    const uint32_t size = uint32_t(entry->data.size());
    Bytes out(size_t(size) + 4);
    for (auto _ : state) {
        const uint32_t n = Unpack(stream.data(), stream.data() + stream.size(), out.data(), size, out.size());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    if (!std::equal(entry->data.begin(), entry->data.end(), out.begin()))
        state.SkipWithError("Unpack did not give the packed bytes back");
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["stream"] = double(stream.size());
}

void AddEntry(std::string name, Bytes data, size_t goal = 0) {
    if (!data.empty()) Corpus().push_back({std::move(name), std::move(data), goal});
}

}  // namespace

int main(int argc, char** argv) {
    const Bytes procMan = ReadGzip(kProcMan);
    AddEntry("text:proc.5", procMan, procMan.size() == 207947 ? 63501 : 0);
    AddEntry("png:font16", ReadFile(kSourceDir / "assets/font16.png"));
    AddEntry("png:font32", ReadFile(kSourceDir / "assets/font32.png"));
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(kSourceDir / "assets", error)) {
        if (file.path().extension() == ".xm") AddEntry("xm:" + file.path().filename().string(), ReadFile(file.path()));
    }
    AddEntry("binary:libstdc++[0,256K)", ReadFile(kLibStdCxx, kSlice));
    const size_t quickEntries = Corpus().size();
    const Bytes libStdCxx = ReadFile(kLibStdCxx);
    AddEntry("binary:libstdc++.so.6.0.30", libStdCxx, libStdCxx.size() == 2190440 ? 784081 : 0);

    // Register only after the corpus is complete: the vector no longer moves.
    for (size_t i = 0; i < Corpus().size(); ++i) {
        const Entry* entry = &Corpus()[i];
        auto* pack = benchmark::RegisterBenchmark(("BM_Pack/" + entry->name).c_str(), BM_Pack, entry);
        pack->Unit(benchmark::kMillisecond);
        if (i >= quickEntries) pack->Iterations(1);  // seconds per pack: once is enough
    }
    for (const Entry& entry : Corpus()) {
        if (entry.name == "text:proc.5" || entry.name == "binary:libstdc++[0,256K)")
            benchmark::RegisterBenchmark(("BM_Unpack/" + entry.name).c_str(), BM_Unpack, &entry)
                ->Unit(benchmark::kMicrosecond);
    }
    if (Corpus().empty()) return 0;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
