// The default module: the committed assets/music.xm is what tools/gen_module writes, the reference
// reads it as the song it is meant to be, and it stays small enough to embed packed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/replayer.hpp"
#include "production/packer.hpp"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const std::vector<uint8_t>& Committed() {
    static const std::vector<uint8_t> module = ReadFile(INTRO_SOURCE_DIR "/assets/music.xm");
    return module;
}

}  // namespace

// A generator changed without its output being made again would ship an old tune.
TEST(GenModule, CommittedModuleIsTheGeneratorsOutput) {
    const std::string generator = INTRO_BINARY_DIR "/gen_module";
    if (access(generator.c_str(), X_OK) != 0) GTEST_SKIP() << "gen_module is not built";
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("gen_module_test_" + std::to_string(getpid()) + ".xm")).string();
    ASSERT_EQ(std::system((generator + " " + out + " > /dev/null").c_str()), 0);
    const std::vector<uint8_t> made = ReadFile(out);
    std::filesystem::remove(out);
    EXPECT_EQ(made.size(), Committed().size());
    EXPECT_TRUE(made == Committed()) << "run gen_module and commit assets/music.xm";
}

TEST(GenModule, ModuleIsALoopingEightChannelSongOfHalfAMinuteOrMore) {
    ASSERT_FALSE(Committed().empty());
    std::string reason;
    std::unique_ptr<Replay> replay =
        OpenReplay(ReplayerKind::Reference, Committed().data(), Committed().size(), {}, &reason);
    ASSERT_NE(replay, nullptr) << reason;
    const ModuleInfo info = replay->Info();
    EXPECT_EQ(info.format, "xm");
    EXPECT_EQ(info.channels, 8);
    EXPECT_EQ(info.instruments, 8);
    // One pass lasts from the start to the end of the order list; the loop then goes back to the
    // restart position, so the whole first pass counts as music before it loops.
    EXPECT_GE(info.seconds, 30.0);
    EXPECT_LE(info.seconds, 120.0);

    // The block holds it packed; the packed size is what the production embeds.
    EXPECT_LT(Committed().size(), 20000u);
    EXPECT_LT(PackPayload(Committed().data(), Committed().size()).size(), 6500u);
}
