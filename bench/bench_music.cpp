// The built-in sound library's mixing cost: one 2,048-frame buffer of the default module (what
// the SDL back end asks for at a time, 46 ms of sound) rendered through the headless audio
// output. Goal: under 1 ms a buffer, so the audio thread takes less than 2% of a core.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

std::vector<uint8_t> DefaultModule() {
    std::string path = __FILE__;
    path = path.substr(0, path.find_last_of('/')) + "/../assets/music.xm";
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_BuiltinMixBuffer(benchmark::State& state) {
    const std::vector<uint8_t> module = DefaultModule();
    if (module.empty()) {
        state.SkipWithError("assets/music.xm not found");
        return;
    }
    HeadlessReset();
    const SoundOperations& sound = BuiltinSoundLibrary();
    sound.init(44100, 32, 0);
    void* song = sound.loadSongEx(module.data(), 0, int32_t(module.size()), 0x8002, nullptr, 0);
    sound.playSong(song);
    sound.setMasterVolume(song, 256);
    std::vector<int16_t> buffer(2 * 2048);
    for (auto _ : state) {
        HeadlessRenderAudio(buffer.data(), 2048);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 2048);
    sound.freeSong(song);
    sound.close();
}
BENCHMARK(BM_BuiltinMixBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
