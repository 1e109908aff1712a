// The built-in sound library's mixing cost: one 2,048-frame buffer of the default module (what
// the SDL back end asks for at a time, 46 ms of sound) rendered through the headless audio
// output. Goal: under 1 ms a buffer, so the audio thread takes less than 2% of a core.
//
// Our own replayer mixing 32 channels at 44.1 kHz, every channel sounding all the time (looped
// notes under vibrato, volume slides, arpeggio, an envelope and panning), one pass of 2,048-frame
// buffers on one core. The counter `realtime` is seconds of sound made per second: goal 300.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "platform/replayer.hpp"
#include "tools/xm_effect_modules.hpp"
#include "tools/xm_writer.hpp"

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

// 32 channels, each a looped note that keeps sounding: new notes every 16 rows, effects between.
std::vector<uint8_t> ThirtyTwoChannels() {
    static const char* kNotes[] = {"C-3", "E-3", "G-3", "C-4", "E-4", "G-4", "A-4", "C-5"};
    static const char* kEffects[] = {"468", "A01", "037", "P02", "...", "E91", "7A4", "120"};
    std::vector<std::string> texts;
    texts.reserve(4 * 32 * 2);
    std::vector<std::vector<const char*>> rows(64);
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 32; ++c) {
            const bool note = r % 16 == 0;
            texts.push_back(std::string(note ? kNotes[(c + r / 16) % 8] : "...") + (note ? (c % 3 == 0 ? " 02" : " 01") : " ..") +
                            (note ? " 30 " : " .. ") + kEffects[(c + r) % 8]);
        }
    }
    size_t k = 0;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 32; ++c) rows[size_t(r)].push_back(texts[k++].c_str());
    xm::Instrument saw = xm::detail::Cycle("saw", xm::detail::Saw);
    xm::Instrument square = xm::detail::Cycle("square", xm::detail::Square);
    square.volumeEnvelope.points = {{0, 64}, {10, 40}, {30, 50}, {60, 30}};
    square.volumeEnvelope.loopStart = 1;
    square.volumeEnvelope.loopEnd = 3;
    return xm::WriteXm(xm::OnePattern(32, rows, {saw, square}, 64));
}

void BM_OwnReplayer32Channels(benchmark::State& state) {
    const std::vector<uint8_t> module = ThirtyTwoChannels();
    ReplayOptions options;
    options.rate = 44100;
    options.loop = true;
    std::string reason;
    std::unique_ptr<Replay> replay = OpenReplay(ReplayerKind::Own, module.data(), module.size(), options, &reason);
    if (replay == nullptr || replay->Info().channels != 32) {
        state.SkipWithError(("the 32-channel module does not load: " + reason).c_str());
        return;
    }
    std::vector<int16_t> buffer(2 * 2048);
    int64_t frames = 0;
    for (auto _ : state) {
        frames += int64_t(replay->Render(buffer.data(), 2048));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["realtime"] = benchmark::Counter(double(frames) / options.rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OwnReplayer32Channels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
