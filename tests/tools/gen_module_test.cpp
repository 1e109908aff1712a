// The default module: the committed assets/music.xm is what tools/gen_module writes, libopenmpt
// reads it as the song it is meant to be, and it stays small enough to embed packed.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/production/packer.hpp"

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
    openmpt_module* module = openmpt_module_create_from_memory2(
        Committed().data(), Committed().size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(module, nullptr);
    const char* type = openmpt_module_get_metadata(module, "type");
    EXPECT_STREQ(type, "xm");
    openmpt_free_string(type);
    EXPECT_EQ(openmpt_module_get_num_channels(module), 8);
    EXPECT_EQ(openmpt_module_get_num_instruments(module), 8);
    // One pass lasts from the start to the end of the order list; the loop then goes back to the
    // restart position, so the whole first pass counts as music before it loops.
    const double seconds = openmpt_module_get_duration_seconds(module);
    EXPECT_GE(seconds, 30.0);
    EXPECT_LE(seconds, 120.0);
    openmpt_module_destroy(module);

    // The block holds it packed; the packed size is what the production embeds.
    EXPECT_LT(Committed().size(), 20000u);
    EXPECT_LT(PackPayload(Committed().data(), Committed().size()).size(), 6500u);
}
