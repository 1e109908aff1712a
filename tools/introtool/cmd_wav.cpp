// wav: a production's music rendered through the built-in sound library into a 16-bit stereo WAV
// file, so an author can listen to it without running the intro. The module is played the way
// the player starts it (looping, full master volume, 44,100 Hz) and rendered on the headless
// back end's audio output.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tools/introtool/commands.hpp"
#include "tools/production/files.hpp"
#include "tools/production/production.hpp"

namespace {

constexpr int kRate = 44100;
constexpr int kChunkFrames = 4096;

void PutU16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void StoreU16(uint8_t* p, unsigned v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void StoreU32(uint8_t* p, uint32_t v) {
    StoreU16(p, v & 0xFFFF);
    StoreU16(p + 2, v >> 16);
}

// RIFF header of a PCM file: 2 channels, 16 bits, kRate frames per second.
std::vector<uint8_t> WavHeader(uint32_t frames) {
    const uint32_t dataBytes = frames * 4;
    std::vector<uint8_t> h(44);
    std::memcpy(&h[0], "RIFF", 4);
    StoreU32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    StoreU32(&h[16], 16);
    StoreU16(&h[20], 1);  // PCM
    StoreU16(&h[22], 2);
    StoreU32(&h[24], kRate);
    StoreU32(&h[28], kRate * 4);
    StoreU16(&h[32], 4);
    StoreU16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    StoreU32(&h[40], dataBytes);
    return h;
}

}  // namespace

void RegisterWavCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("wav", "Render a production's music to a 16-bit stereo WAV file");
    static std::string file, output;
    static double seconds = 60;
    cmd->add_option("file", file, "intro executable")->required();
    cmd->add_option("output", output, "WAV file to write")->required();
    cmd->add_option("--seconds", seconds, "length to render (the song loops)")->check(FiniteNumber())->check(CLI::Range(0.01, 3600.0));
    cmd->callback([] {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!CheckOutputs({file}, {output}, &error)) Fail(error);
        if (!ReadPlayerContainer(file, &bytes, &error)) Fail(error);
        ContainerImage image;
        if (!ContainerFromBytes(bytes.data(), bytes.size(), &image, &error)) Fail(error);
        const PayloadSlot* slot = FindPayloadSlot("music");
        if (slot == nullptr) Fail("no music slot in this build of introtool");
        bool packed = false;
        const std::vector<uint8_t> module = ReadPayload(image, *slot, &packed);
        if (module.empty()) Fail(file + ": the music slot is empty");
        if (GetInt32(image, BlockDAT, Settings::FlagMusic) == 0)
            std::fprintf(stderr, "introtool: note: the music flag of %s is off; the intro plays no music\n",
                         file.c_str());

        const SoundOperations& sound = BuiltinSoundLibrary();
        sound.init(kRate, 32, 0);
        void* song = sound.loadSongEx(module.data(), 0, int32_t(module.size()), 0x8002, nullptr, 0);
        if (song == nullptr) {
            sound.close();
            Fail(file + ": the music module (" + std::to_string(module.size()) + " bytes" +
                 (packed ? ", unpacked" : "") + ") is not a module the sound library can play");
        }
        sound.playSong(song);
        sound.setMasterVolume(song, 256);

        const uint32_t frames = uint32_t(seconds * kRate + 0.5);
        std::vector<uint8_t> wav = WavHeader(frames);
        wav.reserve(wav.size() + size_t(frames) * 4);
        std::vector<int16_t> chunk(2 * kChunkFrames);
        for (uint32_t done = 0; done < frames;) {
            const int n = int(std::min<uint32_t>(kChunkFrames, frames - done));
            if (HeadlessRenderAudio(chunk.data(), n) != n) {
                sound.freeSong(song);
                sound.close();
                Fail("the headless audio output did not render");
            }
            for (int i = 0; i < 2 * n; ++i) PutU16(wav, uint16_t(chunk[size_t(i)]));
            done += uint32_t(n);
        }
        sound.freeSong(song);
        sound.close();
        if (!WriteFileAtomically(output, wav, 0644, &error)) Fail(error);
        std::printf("%s: %.2f s of %s music (%zu-byte module%s)\n", output.c_str(), frames / double(kRate),
                    file.c_str(), module.size(), packed ? ", stored packed" : "");
    });
}
