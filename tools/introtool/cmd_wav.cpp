// wav: a production's music (or a bare XM file) rendered through the music component into a
// 16-bit stereo WAV file, so an author can listen to it without running the intro, and anyone can
// compare the two replayers. The module is played the way the player starts it (looping, full
// master volume, 44,100 Hz); --solo leaves one channel alone.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/replayer.hpp"
#include "tools/introtool/commands.hpp"
#include "production/files.hpp"
#include "production/production.hpp"

namespace {

// The rate is written into the WAV header and also given to the replayer, so the two must agree.
constexpr int kRate = 44100;
// The chunk buffer holds 2 × 4096 int16 samples, which is 16 KiB of interleaved stereo.
constexpr int kChunkFrames = 4096;

// Appends in little-endian order, the byte order WAV uses.
void PutU16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void StoreU16(uint8_t* p, unsigned v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Splits into two little-endian halves, so 0x12345678 becomes the bytes 78 56 34 12.
void StoreU32(uint8_t* p, uint32_t v) {
    StoreU16(p, v & 0xFFFF);
    StoreU16(p + 2, v >> 16);
}

// RIFF header of a PCM file: 2 channels, 16 bits, kRate frames per second.
std::vector<uint8_t> WavHeader(uint32_t frames) {
    // Each frame is 4 bytes (2 channels × 2 bytes). At the longest --seconds of 3600 that is
    // 158,760,000 frames and 635,040,000 bytes, which fits in 32 bits.
    const uint32_t dataBytes = frames * 4;
    std::vector<uint8_t> h(44);
    std::memcpy(&h[0], "RIFF", 4);
    // The RIFF size counts everything after its first 8 bytes: the 44-byte header minus 8 gives
    // 36, plus the data.
    StoreU32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    StoreU32(&h[16], 16);
    StoreU16(&h[20], 1);  // PCM
    StoreU16(&h[22], 2);
    StoreU32(&h[24], kRate);
    // The byte rate is 44,100 × 4 = 176,400; the block align of 4 is one stereo frame.
    StoreU32(&h[28], kRate * 4);
    StoreU16(&h[32], 4);
    StoreU16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    StoreU32(&h[40], dataBytes);
    return h;
}

// A bare module rather than a player: XM files open with this text.
bool IsBareModule(const std::vector<uint8_t>& bytes) {
    static const char kXmId[] = "Extended Module: ";
    // sizeof counts the closing NUL, so subtracting 1 compares only the 17 visible characters.
    return bytes.size() >= sizeof(kXmId) - 1 && std::memcmp(bytes.data(), kXmId, sizeof(kXmId) - 1) == 0;
}

}  // namespace

void RegisterWavCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("wav", "Render a production's music (or an XM file) to a 16-bit stereo WAV file");
    static std::string file, output, replayerName;
    static double seconds = 60;
    // The -1 lies outside the option's 0–255 range and means that no --solo was given.
    static int solo = -1;
    cmd->add_option("file", file, "intro executable, or an XM module")->required();
    cmd->add_option("output", output, "WAV file to write")->required();
    cmd->add_option("--seconds", seconds, "length to render (the song loops)")->check(FiniteNumber())->check(CLI::Range(0.01, 3600.0));
    cmd->add_option("--replayer", replayerName, "which replayer renders it: reference or own (default: the one the players play with)")
        ->check(CLI::IsMember({"reference", "own"}));
    cmd->add_option("--solo", solo, "render only this channel (0 is the first)")->check(CLI::Range(0, 255));
    cmd->callback([] {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!CheckOutputs({file}, {output}, &error)) Fail(error);
        ReplayerKind kind = SoundReplayer();
        // The validator has already limited the name to reference or own, so the parse result is
        // not checked.
        if (!replayerName.empty()) ParseReplayerName(replayerName.c_str(), &kind);
        std::vector<uint8_t> module;
        bool packed = false;
        // When the file cannot be read whole or is not an XM module, it is read again as a player,
        // and that read's error is the one reported.
        if (ReadWholeFileBytes(file, &bytes, &error) && IsBareModule(bytes)) {
            module = std::move(bytes);
        } else {
            if (!ReadPlayerContainer(file, &bytes, &error)) Fail(error);
            ContainerImage image;
            if (!ContainerFromBytes(bytes.data(), bytes.size(), &image, &error)) Fail(error);
            const PayloadSlot* slot = FindPayloadSlot("music");
            if (slot == nullptr) Fail("no music slot in this build of introtool");
            module = ReadPayload(image, *slot, &packed);
            if (module.empty()) Fail(file + ": the music slot is empty");
            // An off flag is only a note: the music is still rendered.
            if (GetInt32(image, BlockDAT, Settings::FlagMusic) == 0)
                std::fprintf(stderr, "introtool: note: the music flag of %s is off; the intro plays no music\n",
                             file.c_str());
        }

        ReplayOptions options;
        options.rate = kRate;
        // Looping lets --seconds run past the end of the song.
        options.loop = true;
        options.soloChannel = solo;
        std::string reason;
        std::unique_ptr<Replay> replay = OpenReplay(kind, module.data(), module.size(), options, &reason);
        if (replay == nullptr)
            Fail(file + ": the music module (" + std::to_string(module.size()) + " bytes" +
                 (packed ? ", unpacked" : "") + ") is not a module the sound library can play: " + reason);

        // Rounded to the nearest frame: 60 s gives 2,646,000 frames and 0.01 s gives 441.
        const uint32_t frames = uint32_t(seconds * kRate + 0.5);
        std::vector<uint8_t> wav = WavHeader(frames);
        wav.reserve(wav.size() + size_t(frames) * 4);
        std::vector<int16_t> chunk(2 * kChunkFrames);
        for (uint32_t done = 0; done < frames;) {
            // Only the last chunk is short; 441 frames gives a single chunk of 441.
            const size_t n = std::min<uint32_t>(kChunkFrames, frames - done);
            const size_t got = replay->Render(chunk.data(), n);
            // If the replayer returns fewer frames than asked for, the rest is silence, so exactly
            // n frames are always written and the data length in the header stays true.
            std::fill(chunk.begin() + std::ptrdiff_t(2 * got), chunk.end(), int16_t(0));
            // The cast to uint16 keeps the two's-complement bits of each sample, which are then
            // written low byte first.
            for (size_t i = 0; i < 2 * n; ++i) PutU16(wav, uint16_t(chunk[i]));
            done += uint32_t(n);
        }
        if (!WriteFileAtomically(output, wav, 0644, &error)) Fail(error);
        // The length is computed from the rounded frame count, not taken from --seconds.
        std::printf("%s: %.2f s of %s music (%zu-byte module%s, %s replayer)\n", output.c_str(),
                    frames / double(kRate), file.c_str(), module.size(), packed ? ", stored packed" : "",
                    ReplayerName(kind));
    });
}
