// Damaged players against info and extract: bits flipped in labels, fields, length words, packed
// streams and empty slots, and players cut short at several places. Each damage must be named by
// its block with the reason; extract refuses (exit 1) unless --force, which writes a manifest that
// builds again from what is sound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "tests/support/run_command.hpp"
#include "tools/production/production.hpp"
#include "tools/production/validate.hpp"

namespace {

using Result = CommandResult;

Result Tool(const std::string& args) {
    return RunCommand(std::string(INTROTOOL_PATH) + " " + args);
}

class DamagedPlayers : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/introtool-damage-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string error;
        ASSERT_TRUE(ReadPlayerFile(INTRO_PLAYER_PATH, &player, &error)) << error;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // The file offset of a byte of a block's contents.
    size_t At(BlockId block, uint32_t offset) const {
        return player.containerOffset + player.container.layout.contentOffset[block] + offset;
    }
    std::string WriteVariant(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    std::string dir;
    PlayerFile player;
};

TEST_F(DamagedPlayers, EachDamagedBlockIsNamedWithItsReason) {
    const auto& layout = player.container.layout;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* expected;  // "BLOCK: reason" as info and extract print it
    };
    const size_t font16 = At(BlockF16, 0);
    const size_t labelLG0 = player.containerOffset + layout.labelOffset[BlockLG0];
    const Case cases[] = {
        {"label", [&](auto& b) { b[labelLG0 + 4] ^= 0x04; }, "KLUVLG0: label damaged: reads \"KLUVHG0\\x00\""},
        {"packed size", [&](auto& b) { b[font16 + 6] ^= 0x04; }, "KLUVF16 (font16): packed stream decodes to"},
        {"packed stream", [&](auto& b) { b[font16 + 100] ^= 0x10; }, "KLUVF16 (font16): not an image that decodes"},
        {"music length", [&](auto& b) { b[At(BlockMUS, 2)] = 0x7F; }, "KLUVMUS (music): stated size 8,"},
        {"empty library slot", [&](auto& b) { b[At(BlockDLL, 127000)] = 0x55; },
         "KLUVDLL (library): holds 127,001 bytes that are not a Windows library image"},
        {"empty ball slot", [&](auto& b) { b[At(Block3DO, Bobs::Balls + 20)] = 1; }, "KLUV3DO (ball0): not an image that decodes"},
        {"width", [&](auto& b) { b[At(BlockDAT, Settings::Width + 3)] = 0x40; }, "KLUVDAT: width is 1073743104, outside 1..16384"},
        {"flag", [&](auto& b) { b[At(BlockDAT, Settings::FlagMusic)] = 2; }, "KLUVDAT: flag_music is 2, outside 0..1"},
        {"title", [&](auto& b) { b[At(BlockDAT, Settings::Title)] = 0xFF; }, "KLUVDAT: title is not UTF-8 text: \"\\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = player.bytes;
        c.damage(bytes);
        const std::string path = WriteVariant("damaged", bytes);
        const Result info = Tool("info " + path);
        EXPECT_EQ(info.code, 0) << info.output;
        EXPECT_NE(info.output.find("Damaged blocks:\n  " + std::string(c.expected)), std::string::npos) << info.output;
        const Result extract = Tool("extract " + path + " " + dir + "/out");
        EXPECT_EQ(extract.code, 1) << extract.output;
        EXPECT_NE(extract.output.find(c.expected), std::string::npos) << extract.output;
        EXPECT_NE(access((dir + "/out/manifest.toml").c_str(), F_OK), 0) << "extract wrote a manifest";
        const Result forced = Tool("extract --force " + path + " " + dir + "/forced");
        EXPECT_EQ(forced.code, 0) << forced.output;
        EXPECT_NE(forced.output.find(c.expected), std::string::npos) << forced.output;
        const Result rebuilt = Tool("build " + dir + "/forced/manifest.toml -o " + dir + "/rebuilt --player " +
                                    std::string(INTRO_PLAYER_PATH));
        EXPECT_EQ(rebuilt.code, 0) << rebuilt.output;
        EXPECT_EQ(Tool("info " + dir + "/rebuilt").output.find("Damaged blocks"), std::string::npos);
        std::system(("rm -rf '" + dir + "/out' '" + dir + "/forced' '" + dir + "/rebuilt'").c_str());
    }
}

TEST_F(DamagedPlayers, ASoundPlayerHasNoProblems) {
    EXPECT_TRUE(ValidateContainer(player.container).empty()) << DescribeProblems(ValidateContainer(player.container));
}

TEST_F(DamagedPlayers, ATruncatedPlayerSaysHowMuchIsLeft) {
    const size_t whole = player.bytes.size();
    for (size_t keep : {size_t(100), size_t(4096), At(BlockF16, 1000), whole / 2, whole - 1}) {
        SCOPED_TRACE(keep);
        const std::string path = WriteVariant("cut", std::vector<uint8_t>(player.bytes.begin(), player.bytes.begin() + std::ptrdiff_t(keep)));
        const std::string expected = "truncated: " + std::to_string(keep) + " bytes of " + std::to_string(whole);
        for (const char* verb : {"info", "extract"}) {
            const Result r = Tool(std::string(verb) + " " + path + (verb[0] == 'e' ? " " + dir + "/out" : ""));
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_NE(r.output.find(expected), std::string::npos) << verb << ": " << r.output;
        }
    }
}

}  // namespace
