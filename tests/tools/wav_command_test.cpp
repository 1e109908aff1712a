// introtool wav as an author runs it: a player file in, a WAV file (or a clear refusal) out.
// Players here are a few bytes around a container; the tool finds the container by its labels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/data_blocks.hpp"
#include "production/production.hpp"
#include "tests/support/run_command.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs introtool; returns its exit code and puts standard output and error in *output.
int Introtool(const std::string& args, std::string* output) {
    const CommandResult r = RunCommand(std::string(INTRO_BINARY_DIR "/introtool ") + args);
    output->append(r.output);
    return r.code;
}

}  // namespace

TEST(WavCommand, RendersThePlayersMusicOrSaysWhyNot) {
    if (access(INTRO_BINARY_DIR "/introtool", X_OK) != 0) GTEST_SKIP() << "introtool is not built";
    // The folder name carries the process id, so test runs at the same time do not share files.
    const fs::path dir = fs::temp_directory_path() / ("wav_command_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The packed case stores this module as it is; the other cases are derived from it.
    const std::vector<uint8_t> module = ReadFile(INTRO_SOURCE_DIR "/assets/music.xm");
    std::vector<uint8_t> damaged = module;
    // Keeps the first 17 bytes, so the start of the XM header is still the original, and fills
    // every later byte with a pattern. The sound library must then refuse the module by its
    // contents rather than by its opening text.
    for (size_t i = 17; i < damaged.size(); ++i) damaged[i] = uint8_t(i * 31);
    struct Case {
        const char* what;
        std::vector<uint8_t> module;
        int exitCode;
        const char* message;  // in the output
    } cases[] = {
        {"the default module, packed", module, 0, "2.50 s"},
        {"an empty music slot", {}, 1, "the music slot is empty"},
        {"a damaged module", damaged, 1, "is not a module the sound library can play"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a fresh container, so no case sees the music written by the one before.
        ContainerImage image = NewContainer(kDefaultMusicArea);
        // The music flag is on in every case, including the empty one, where the flag is set but
        // the slot holds no data.
        SetInt32(image, BlockDAT, Settings::FlagMusic, 1);
        std::string error;
        // With no module bytes the slot is left unwritten, which is what the "empty music slot"
        // refusal expects.
        if (!c.module.empty()) {
            ASSERT_TRUE(WritePayload(image, *FindPayloadSlot("music"), c.module, PackMode::Packed, &error)) << error;
        }
        const fs::path player = dir / "player";
        {
            std::ofstream out(player, std::ios::binary);
            // These bytes mimic the start of an executable, so introtool must search the file for
            // the container rather than read it from offset zero.
            out << "\x7F" "ELFnot-really";
            out.write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
        }
        const fs::path wav = dir / "out.wav";
        // Clears any WAV left by an earlier case, so the exists check below judges this run only.
        fs::remove(wav);
        std::string output;
        EXPECT_EQ(Introtool("wav " + player.string() + " " + wav.string() + " --seconds 2.5", &output), c.exitCode);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        if (c.exitCode != 0) {
            EXPECT_FALSE(fs::exists(wav));
            continue;
        }
        const std::vector<uint8_t> bytes = ReadFile(wav);
        // 2.5 s × 44,100 Hz = 110,250 frames; a frame is two 16-bit samples, so 4 bytes.
        const uint32_t frames = 110250;  // 2.5 s at 44,100 Hz
        // The 44-byte header plus 110,250 × 4 = 441,000 data bytes gives 441,044 bytes in all.
        ASSERT_EQ(bytes.size(), 44 + frames * 4);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        // The RIFF size counts everything after its own 8 bytes: 36 more header bytes plus the
        // data.
        EXPECT_EQ(LoadU32(&bytes[4]), 36 + frames * 4);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(LoadU16(&bytes[20]), 1);   // PCM
        EXPECT_EQ(LoadU16(&bytes[22]), 2);   // stereo
        EXPECT_EQ(LoadU32(&bytes[24]), 44100u);
        EXPECT_EQ(LoadU16(&bytes[34]), 16);  // bits
        EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
        EXPECT_EQ(LoadU32(&bytes[40]), frames * 4);
        int peak = 0;
        // Reads each 16-bit sample as signed, so negative swings count by their size; a peak above
        // 1000 shows that music was heard, not silence.
        for (size_t i = 44; i + 1 < bytes.size(); i += 2)
            peak = std::max(peak, std::abs(int(int16_t(LoadU16(&bytes[i])))));
        EXPECT_GT(peak, 1000);
    }
    fs::remove_all(dir);
}

// A bare XM file, either replayer, one channel alone: the channels rendered alone add up to the
// whole mix (each rounded on its own, so within one step per channel), and what cannot be played
// is refused with the reason.
TEST(WavCommand, RendersABareModuleWithEitherReplayerAndAloneChannels) {
    if (access(INTRO_BINARY_DIR "/introtool", X_OK) != 0) GTEST_SKIP() << "introtool is not built";
    const fs::path dir = fs::temp_directory_path() / ("wav_replayer_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string song = INTRO_SOURCE_DIR "/assets/music.xm";
    std::vector<uint8_t> ogg = ReadFile(song);
    const fs::path oggSong = dir / "ogg.xm";
    {
        // The first sample's data starts as an Ogg stream would.
        const size_t instrument = 60 + LoadU32(&ogg[60]);
        size_t at = instrument;
        // Walks past every pattern, using the pattern count at offset 70. Each pattern takes its
        // header length plus the packed data size stored at offset 7 of that header.
        for (int p = 0; p < LoadU16(&ogg[70]); ++p) at += LoadU32(&ogg[at]) + LoadU16(&ogg[at + 7]);
        // Skips the first instrument's header and one 40-byte sample header. When that instrument
        // has a single sample, this lands on the sample data.
        at += LoadU32(&ogg[at]) + 40;
        std::memcpy(&ogg[at], "OggS", 4);
        std::ofstream(oggSong, std::ios::binary).write(reinterpret_cast<const char*>(ogg.data()), long(ogg.size()));
    }
    struct Case {
        std::string args;
        bool ok;
        const char* message;
    } cases[] = {
        {song + " " + (dir / "own.wav").string() + " --replayer own", true, "own replayer"},
        {song + " " + (dir / "ref.wav").string() + " --replayer reference --solo 3", true, "reference replayer"},
        {song + " " + (dir / "x.wav").string() + " --replayer own --solo 8", false, "only 8 channels"},
        {song + " " + (dir / "x.wav").string() + " --replayer other", false, "other"},
        {oggSong.string() + " " + (dir / "x.wav").string() + " --replayer own", false, "Ogg-compressed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string output;
        // Every case renders 2 seconds, the same length the per-channel sums below expect.
        const int code = Introtool("wav " + c.args + " --seconds 2", &output);
        EXPECT_EQ(code == 0, c.ok) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
    }
    // All failing cases name x.wav, so its absence shows that none of the refusals wrote a file.
    EXPECT_FALSE(fs::exists(dir / "x.wav"));

    // 2 s at 44,100 Hz is 88,200 stereo frames, which makes 176,400 signed samples to sum.
    std::vector<int> sum(2 * 88200, 0);
    // Channels are numbered 0 to 7; the case above shows that --solo 8 is refused.
    for (int channel = 0; channel < 8; ++channel) {
        const fs::path alone = dir / ("alone" + std::to_string(channel) + ".wav");
        std::string output;
        ASSERT_EQ(Introtool("wav " + song + " " + alone.string() + " --replayer own --seconds 2 --solo " +
                                std::to_string(channel), &output), 0) << output;
        const std::vector<uint8_t> bytes = ReadFile(alone);
        // 44 header bytes plus 176,400 samples × 2 bytes each.
        ASSERT_EQ(bytes.size(), 44 + sum.size() * 2);
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += int16_t(LoadU16(&bytes[44 + 2 * i]));
    }
    // own.wav was written by the first case with the same replayer and length, so it is the full
    // mix to compare against.
    const std::vector<uint8_t> whole = ReadFile(dir / "own.wav");
    ASSERT_EQ(whole.size(), 44 + sum.size() * 2);
    int worst = 0;
    for (size_t i = 0; i < sum.size(); ++i) worst = std::max(worst, std::abs(sum[i] - int16_t(LoadU16(&whole[44 + 2 * i]))));
    // Each of the eight solo renders can be off by one step from rounding, so the sum may differ
    // from the mix by up to 8.
    EXPECT_LE(worst, 8);
    fs::remove_all(dir);
}
