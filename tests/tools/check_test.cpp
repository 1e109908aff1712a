// introtool check (and build, which runs it) on manifests with one fault each: the message that
// names the fault and the exit code. Manifests sit in a temporary folder beside copies of the
// default production's fonts and module; the player is the real intro.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/png_encode.hpp"
#include "tests/support/run_command.hpp"
#include "production/production.hpp"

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
    // Modules the replayer loads but that play (partly) silent: cut short in the header or in the
    // sample data, and one whose header counts no instrument.
    std::ifstream in(std::string(INTRO_SOURCE_DIR) + "/assets/music.xm", std::ios::binary);
    const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Write("cut300.xm", module.substr(0, 300));
    Write("cutsample.xm", module.substr(0, module.size() - 100));
    std::string noInstruments = module;
    noInstruments[72] = noInstruments[73] = 0;
    Write("noinstruments.xm", noInstruments);
    const auto withMusic = [&](const std::string& file) {
        return Manifest("", "text1 = \"HELLO\"\n", "font16 = \"font16.png\"\nfont32 = \"font32.png\"\nmusic = \"" + file + "\"\n");
    };
    // Object texts the player reads to nothing useful, and a ball that is not square.
    Write("nan.txt", "FX = 3DBobs\nData NaN, 1, 2, 0, 145, 0\nData 1, 2, 3, 0, 145, 0\nData 4, 5\n");
    Write("garbage.txt", "\x13\x88garbage\xff\nnot an object\n");
    Write("farball.txt", "Data 1, 2, 3, 100, 145, 0\n");
    std::vector<uint8_t> wide, grey(320 * 192 * 3, 0x80);
    ASSERT_TRUE(EncodePngRgb(320, 192, grey.data(), &wide));
    Write("wide.png", std::string(wide.begin(), wide.end()));
    const auto withBobs = [&](const std::string& payloads) {
        return Manifest("flag_bobs = 1\n", "text1 = \"HELLO\"\n", standardPayloads + payloads);
    };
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
        {"backslash", Manifest("", "text1 = \"A\\\\B\"\n"), "", 0,
         "text1 (top text line, font32): '\\' (code 92) at position 2 is outside the codes 32 to 91"},
        {"non-ASCII", Manifest("", "text1 = \"CAF\u00c9\"\n"), "", 0, "non-ASCII byte 0xC3 at position 4 draws nothing"},
        {"control byte", Manifest("", "text1 = { file = \"tab.txt\" }\n"), "", 0, "tab (0x09) at position 4 draws nothing"},
        {"text byte above 91, strict", Manifest("", "text1 = \"A~B\"\n"), "--strict", 1, "'~' (code 126) at position 2"},
        {"short font", Manifest("", "text1 = \"HELLO\"\n", "font16 = \"font16.png\"\nfont32 = \"short.png\"\nmusic = \"music.xm\"\n"),
         "", 0, "'H' (code 72) at position 1: its cell lies outside font32 (320 x 32 pixels); it draws nothing"},
        {"short font warning", Manifest("", "", "font16 = \"font16.png\"\nfont32 = \"short.png\"\n", "0"), "", 0,
         "font32: the image is 32 pixels tall, less than the 192 of 6 rows of 32-pixel cells: codes 42 to 91 draw nothing"},
        {"narrow font", Manifest("", "", "font16 = \"narrow.png\"\n"), "", 1, "is 100 pixels wide; a font image is 320 pixels wide"},
        {"TOML error", "flag_top_line = 1\ntitle = = 3\n", "", 1, "manifest.toml:2:"},
        {"missing file", Manifest("", "text1 = { file = \"nowhere.txt\" }\n"), "", 1, "nowhere.txt: No such file"},
        {"text too long", Manifest("", "text1 = \"" + std::string(1100, 'A') + "\"\n"), "", 1, "text 1 has 1100 bytes; at most 1023 fit"},
        {"music flag without music", Manifest("", "", "font16 = \"font16.png\"\nfont32 = \"font32.png\"\nmusic = \"\"\n"), "", 0,
         "music: the music flag is on but the slot is empty"},
        {"module cut in its header", withMusic("cut300.xm"), "", 0,
         "warning: " + dir + "/manifest.toml: music (" + dir + "/cut300.xm): the module is cut short: its 300 bytes end inside its header; what is missing plays as silence"},
        {"module cut in its sample data", withMusic("cutsample.xm"), "", 0,
         "music (" + dir + "/cutsample.xm): the module is cut short: its 14,596 bytes end inside instrument 8 of 8's sample data"},
        {"module cut short, strict", withMusic("cut300.xm"), "--strict", 1, "the module is cut short"},
        {"module without instruments", withMusic("noinstruments.xm"), "", 0,
         "music (" + dir + "/noinstruments.xm): the module holds no sample data: it plays silence"},
        {"NaN in object text", withBobs("object = \"nan.txt\"\n"), "", 0,
         "object (" + dir + "/nan.txt): lines 2, 4: bob fields without a number (\"NaN\", a word, a missing field) are read as 0"},
        {"garbage object text", withBobs("object = \"garbage.txt\"\n"), "", 0,
         "object (" + dir + "/garbage.txt): none of its 3 lines is a bob line (\"Data x, y, z, ball, scale, fade\"): no bobs are drawn"},
        {"ball number out of range", withBobs("object = \"farball.txt\"\n"), "", 0,
         "object (" + dir + "/farball.txt): line 1: ball numbers outside 0..99 draw nothing"},
        {"ball image not square", withBobs("object = \"farball.txt\"\nball3 = \"wide.png\"\n"), "", 0,
         "ball3 (" + dir + "/wide.png): the image is 320 x 192 pixels; each bob is drawn as a square of its size, so this ball is squeezed into one"},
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

// Values whose effect the player defines are no damage: build and set take them with a warning
// that says what the player does, info shows it beside the value, check passes with it. Values
// the player cannot play stay refused.
TEST_F(Check, ValuesThePlayerDefinesAreWarnedNotRefused) {
    struct Case {
        const char* what;
        std::string assignment;  // FIELD=VALUE, for set and for the manifest
        int code;                // of build and set
        std::string message;     // their warning or error
        std::string infoLine;    // info's line for the field; "" when refused
    };
    const Case cases[] = {
        {"logo mode above 4", "logo_mode=7", 0, "warning: logo_mode is 7; no logo is drawn, while its phase runs on",
         "logo_mode            7  (no logo is drawn, while its phase runs on)"},
        {"logo mode below 0", "logo_mode=-1", 0, "logo_mode is -1; no logo is drawn", "logo_mode            -1  (no logo"},
        {"25 star layers", "star_layers=25", 0, "star_layers is 25; a 2D starfield counts it as 10 layers",
         "star_layers          25  (a 2D starfield counts it as 10 layers)"},
        {"0 star layers", "star_layers=0", 0, "star_layers is 0; a 2D starfield counts it as 1 layer", "star_layers          0  ("},
        {"star kind 5", "star_kind=5", 0, "star_kind is 5; the player takes it as 2 (a 3D starfield)", "star_kind            5  ("},
        {"bar height 0", "bar_height=0", 0, "bar_height is 0; the bars are drawn 2 pixels high",
         "bar_height           0  (the bars are drawn 2 pixels high)"},
        {"bar height -5", "bar_height=-5", 0, "bar_height is -5; the bars are drawn 2 pixels high", "bar_height           -5  ("},
        {"bar height too large", "bar_height=5000", 1, "bar_height must lie in", ""},
        {"flag 2", "flag_border_bars=2", 0, "flag_border_bars is 2; any value other than 0 counts as on",
         "flag_border_bars     2  (any value other than 0 counts as on)"},
        {"flag -1", "flag_logo=-1", 0, "flag_logo is -1; any value other than 0 counts as on", "flag_logo            -1  ("},
        {"width 0", "width=0", 1, "width must lie in 1..16384, not 0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string player = dir + "/player";
        std::system(("cp '" + std::string(INTRO_PATH) + "' '" + player + "'").c_str());
        // The default production's starfield is on and 2D, so the layer count is what it draws.
        const Result set = Tool("set " + player + " " + c.assignment);
        EXPECT_EQ(set.code, c.code) << set.output;
        EXPECT_NE(set.output.find(c.message), std::string::npos) << set.output;
        const std::string field = c.assignment.substr(0, c.assignment.find('='));
        Write("manifest.toml", Manifest("flag_starfield = 1\n" + field + " = " + c.assignment.substr(field.size() + 1)));
        const Result build = Tool("build " + dir + "/manifest.toml -o " + dir + "/built --player " + INTRO_PATH);
        EXPECT_EQ(build.code, c.code) << build.output;
        EXPECT_NE(build.output.find(c.message), std::string::npos) << build.output;
        if (c.code != 0) continue;
        for (const std::string& built : {player, dir + "/built"}) {
            const Result info = Tool("info " + built);
            EXPECT_EQ(info.code, 0) << info.output;
            EXPECT_NE(info.output.find("\n  " + c.infoLine), std::string::npos) << info.output;
            EXPECT_EQ(info.output.find("Damaged blocks"), std::string::npos) << info.output;
            const Result check = Tool("check " + built);
            EXPECT_EQ(check.code, 0) << check.output;
            EXPECT_NE(check.output.find(c.message.substr(c.message.find(field))), std::string::npos) << check.output;
        }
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
    Write("bad.xm", std::string("Extended Module: ") + std::string(300, '\x7F'));
    Write("manifest.toml", Manifest("", "", "font16 = \"font16.png\"\nfont32 = \"font32.png\"\nmusic = \"bad.xm\"\n"));
    Result r = Tool("build " + dir + "/manifest.toml -o " + dir + "/out --player " + INTRO_PATH);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("does not load in the built-in sound library"), std::string::npos) << r.output;
    struct stat st;
    EXPECT_NE(stat((dir + "/out").c_str(), &st), 0);
    Write("manifest.toml", Manifest("", "text1 = \"Ab\"\n"));
    r = Tool("build " + dir + "/manifest.toml -o " + dir + "/out --player " + INTRO_PATH);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("warning:"), std::string::npos) << r.output;
    EXPECT_EQ(stat((dir + "/out").c_str(), &st), 0);
    // A module the player plays silent is built with the check's warning naming its file.
    std::ifstream in(std::string(INTRO_SOURCE_DIR) + "/assets/music.xm", std::ios::binary);
    Write("cut.xm", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).substr(0, 300));
    Write("manifest.toml", Manifest("", "", "font16 = \"font16.png\"\nfont32 = \"font32.png\"\nmusic = \"cut.xm\"\n"));
    r = Tool("build " + dir + "/manifest.toml -o " + dir + "/cut --player " + INTRO_PATH);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("warning: " + dir + "/manifest.toml: music (" + dir + "/cut.xm): the module is cut short"),
              std::string::npos) << r.output;
}

}  // namespace
