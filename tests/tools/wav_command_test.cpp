// introtool wav as an author runs it: a player file in, a WAV file (or a clear refusal) out.
// Players here are a few bytes around a container; the tool finds the container by its labels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/data_blocks.hpp"
#include "tools/production/production.hpp"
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
    const fs::path dir = fs::temp_directory_path() / ("wav_command_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<uint8_t> module = ReadFile(INTRO_SOURCE_DIR "/assets/music.xm");
    std::vector<uint8_t> damaged = module;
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
        ContainerImage image = NewContainer(kDefaultMusicArea);
        SetInt32(image, BlockDAT, Settings::FlagMusic, 1);
        std::string error;
        if (!c.module.empty()) {
            ASSERT_TRUE(WritePayload(image, *FindPayloadSlot("music"), c.module, PackMode::Packed, &error)) << error;
        }
        const fs::path player = dir / "player";
        {
            std::ofstream out(player, std::ios::binary);
            out << "\x7F" "ELFnot-really";
            out.write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
        }
        const fs::path wav = dir / "out.wav";
        fs::remove(wav);
        std::string output;
        EXPECT_EQ(Introtool("wav " + player.string() + " " + wav.string() + " --seconds 2.5", &output), c.exitCode);
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        if (c.exitCode != 0) {
            EXPECT_FALSE(fs::exists(wav));
            continue;
        }
        const std::vector<uint8_t> bytes = ReadFile(wav);
        const uint32_t frames = 110250;  // 2.5 s at 44,100 Hz
        ASSERT_EQ(bytes.size(), 44 + frames * 4);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        EXPECT_EQ(LoadU32(&bytes[4]), 36 + frames * 4);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(LoadU16(&bytes[20]), 1);   // PCM
        EXPECT_EQ(LoadU16(&bytes[22]), 2);   // stereo
        EXPECT_EQ(LoadU32(&bytes[24]), 44100u);
        EXPECT_EQ(LoadU16(&bytes[34]), 16);  // bits
        EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
        EXPECT_EQ(LoadU32(&bytes[40]), frames * 4);
        int peak = 0;
        for (size_t i = 44; i + 1 < bytes.size(); i += 2)
            peak = std::max(peak, std::abs(int(int16_t(LoadU16(&bytes[i])))));
        EXPECT_GT(peak, 1000);
    }
    fs::remove_all(dir);
}
