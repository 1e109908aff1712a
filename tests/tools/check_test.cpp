// introtool check (and build, which runs it) on manifests with one fault each: the message that
// names the fault and the exit code. Manifests sit in a temporary folder beside copies of the
// default production's fonts and module; the player is the real intro.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/png_encode.hpp"
#include "tests/support/run_command.hpp"
#include "tools/production/production.hpp"

namespace {

using Result = CommandResult;

Result Tool(const std::string& args) {
    return RunCommand(std::string(INTROTOOL_PATH) + " " + args);
}

class Check : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/check-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char* f : {"font16.png", "font32.png", "music.xm"})
            std::system(("cp '" + std::string(INTRO_SOURCE_DIR) + "/assets/" + f + "' '" + dir + "/'").c_str());
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    }
    std::string dir;
};

// A production with both text lines and the 16-pixel scroller on; `extra` is added at the top
// level and `texts` replaces the [texts] table's body.
std::string Manifest(const std::string& extra, const std::string& texts = "text1 = \"HELLO\"\n",
                     const std::string& payloads = "font16 = \"font16.png\"\nfont32 = \"font32.png\"\nmusic = \"music.xm\"\n",
                     const std::string& topLine = "1") {
    return "flag_top_line = " + topLine + "\nflag_bottom_line = 1\nflag_scroller16 = 1\nflag_music = 1\n" + extra +
           "\n[texts]\ntext2 = \"SCROLLER\"\ntext4 = \"BOTTOM\"\n" + texts + "\n[payloads]\n" + payloads;
}

TEST_F(Check, MessagesAndExitCodes) {
    // A 320 x 32 font: one row of 32-pixel cells, so codes 42 and up lie outside it.
    std::vector<uint8_t> shortFont, rgb(320 * 48 * 3, 0xFF);
    ASSERT_TRUE(EncodePngRgb(320, 32, rgb.data(), &shortFont));
    Write("short.png", std::string(shortFont.begin(), shortFont.end()));
    Write("bad.xm", std::string("Extended Module: ") + std::string(300, '\x7F'));
    Write("tab.txt", "TAB\tHERE");
    std::vector<uint8_t> narrow;
    ASSERT_TRUE(EncodePngRgb(100, 48, rgb.data(), &narrow));
    Write("narrow.png", std::string(narrow.begin(), narrow.end()));
    const std::string standardPayloads = "font16 = \"font16.png\"\nfont32 = \"font32.png\"\nmusic = \"music.xm\"\n";
    struct Case {
        const char* what;
        std::string manifest;
        std::string options;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"clean", Manifest(""), "", 0, "check: 0 errors, 0 warnings"},
        {"lower case", Manifest("", "text1 = \"Hello\"\n"), "", 0,
         "text1 (top text line, font32): 4 lower-case letters at positions 2, 3, 4, 5"},
        {"lower case, strict", Manifest("", "text1 = \"Hello\"\n"), "--strict", 1, "build with --upper"},
        {"lower case, upper", Manifest("", "text1 = \"Hello\"\n"), "--upper --strict", 0, "0 errors, 0 warnings"},
        {"backslash", Manifest("", "text1 = \"A\\\\B\"\n"), "", 1,
         "text1 (top text line, font32): '\\' (code 92) at position 2 is outside the codes 32 to 91"},
        {"non-ASCII", Manifest("", "text1 = \"CAF\u00c9\"\n"), "", 1, "non-ASCII byte 0xC3 at position 4"},
        {"control byte", Manifest("", "text1 = { file = \"tab.txt\" }\n"), "", 1, "tab (0x09) at position 4"},
        {"short font", Manifest("", "text1 = \"HELLO\"\n", "font16 = \"font16.png\"\nfont32 = \"short.png\"\nmusic = \"music.xm\"\n"),
         "", 1, "'H' (code 72) at position 1: its cell lies outside font32 (320 x 32 pixels)"},
        {"short font warning", Manifest("", "", "font16 = \"font16.png\"\nfont32 = \"short.png\"\n", "0"), "", 0,
         "font32: the image is 32 pixels tall, less than the 192 of 6 rows of 32-pixel cells: codes 42 to 91 draw nothing"},
        {"narrow font", Manifest("", "", "font16 = \"narrow.png\"\n"), "", 1, "is 100 pixels wide; a font image is 320 pixels wide"},
        {"TOML error", "flag_top_line = 1\ntitle = = 3\n", "", 1, "manifest.toml:2:"},
        {"missing file", Manifest("", "text1 = { file = \"nowhere.txt\" }\n"), "", 1, "nowhere.txt: No such file"},
        {"text too long", Manifest("", "text1 = \"" + std::string(1100, 'A') + "\"\n"), "", 1, "text 1 has 1100 bytes; at most 1023 fit"},
        {"music flag without music", Manifest("", "", "font16 = \"font16.png\"\nfont32 = \"font32.png\"\nmusic = \"\"\n"), "", 0,
         "music: the music flag is on but the slot is empty"},
        {"over budget", Manifest(""), "--budget 64k", 1, "over the budget of 65,536"},
        {"within budget", Manifest(""), "--budget 100M", 0, "budget 104,857,600 bytes: fits with"},
        {"bad budget", Manifest(""), "--budget 12q", 2, "--budget 12q: not a size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("manifest.toml", c.manifest);
        const Result r = Tool("check " + dir + "/manifest.toml --player " + INTRO_PATH + " " + c.options);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

// The module that has an XM header but no song: found by the replayer, not by the header test.
TEST_F(Check, ModuleThatDoesNotLoad) {
    Write("bad.xm", std::string("Extended Module: ") + std::string(300, '\x7F'));
    Write("manifest.toml", Manifest("", "", "font16 = \"font16.png\"\nfont32 = \"font32.png\"\nmusic = \"bad.xm\"\n"));
    const Result r = Tool("check " + dir + "/manifest.toml --player " + INTRO_PATH);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("does not load in the built-in sound library"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("music: the module (317 bytes"), std::string::npos)
        << r.output;
}

// A built player: the budget table lists every block and the module's counts come from the replayer.
TEST_F(Check, PlayerReportsTheBudgetTable) {
    const Result r = Tool(std::string("check ") + INTRO_PATH);
    EXPECT_EQ(r.code, 0) << r.output;
    for (const char* want : {"KLUVDAT", "KLUVMUS", "KLUVF16", "KLUVDLL", "player: code", "music: xm module, 8 orders, 8 patterns"})
        EXPECT_NE(r.output.find(want), std::string::npos) << want << "\n" << r.output;
}

// A damaged player: the validator's findings are errors of the check.
TEST_F(Check, DamagedPlayerFails) {
    PlayerFile player;
    std::string error;
    ASSERT_TRUE(ReadPlayerFile(INTRO_PATH, &player, &error)) << error;
    // Bytes in the middle of the packed 16-pixel font's stream.
    const size_t at = player.containerOffset + player.container.layout.contentOffset[BlockF16] + 40;
    for (size_t i = 0; i < 64; ++i) player.bytes[at + i] = 0xFF;
    const std::string path = Write("damaged", std::string(player.bytes.begin(), player.bytes.end()));
    const Result r = Tool("check " + path);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("error: " + path + ": KLUVF16"), std::string::npos) << r.output;
}

// build runs the check: an error writes nothing, a warning is printed and the player is written.
TEST_F(Check, BuildStopsOnErrors) {
    Write("manifest.toml", Manifest("", "text1 = \"A~B\"\n"));
    Result r = Tool("build " + dir + "/manifest.toml -o " + dir + "/out --player " + INTRO_PATH);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("'~' (code 126) at position 2"), std::string::npos) << r.output;
    struct stat st;
    EXPECT_NE(stat((dir + "/out").c_str(), &st), 0);
    Write("manifest.toml", Manifest("", "text1 = \"Ab\"\n"));
    r = Tool("build " + dir + "/manifest.toml -o " + dir + "/out --player " + INTRO_PATH);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("warning:"), std::string::npos) << r.output;
    EXPECT_EQ(stat((dir + "/out").c_str(), &st), 0);
}

}  // namespace
