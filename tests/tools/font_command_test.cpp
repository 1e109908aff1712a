// introtool font as its users run it: the images it writes decode to the player's grid sizes, the
// sheet is written beside them, and bad input gives a message and exit code 1. Fonts that are not
// installed (fonts-dejavu-core, fonts-spleen) skip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/platform.hpp"
#include "tests/support/run_command.hpp"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char kSpleen[] = "/usr/share/fonts/X11/misc/spleen-8x16.pcf.gz";

// Any stat success counts, a folder included.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

using Result = CommandResult;

Result Tool(const std::string& args) { return RunCommand(std::string(INTROTOOL_PATH) + " " + args); }

// DecodeImage's result is not checked: a missing file gives an empty byte string and whatever
// image that decode leaves, so the size expectations below are what fail.
DecodedImage Decode(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedImage image;
    DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image);
    return image;
}

class FontCommand : public testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, giving each test a folder of its own that TearDown
    // removes with all outputs.
    void SetUp() override {
        char pattern[] = "/tmp/font-command-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

TEST_F(FontCommand, WritesBothGridsAndSheets) {
    if (!Exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
    // The grids go to the out subfolder; the --sheet path sheet.png yields sheet-16.png and
    // sheet-32.png, one per cell size, as checked below.
    const Result r = Tool(std::string("font ") + kDejaVu + " -o " + dir + "/out --gradient '#FFE040,#E04000' --outline '#402000' --sheet " +
                          dir + "/sheet.png");
    ASSERT_EQ(r.code, 0) << r.output;
    // 320 wide and 48 tall is 20 columns by 3 rows of 16-pixel cells, 60 cells; the 32-pixel grid
    // holds the same 60 as 10 by 6, hence 192 tall.
    EXPECT_EQ(Decode(dir + "/out/font16.png").width, 320);
    EXPECT_EQ(Decode(dir + "/out/font16.png").height, 48);
    EXPECT_EQ(Decode(dir + "/out/font32.png").height, 192);
    EXPECT_GT(Decode(dir + "/sheet-16.png").width, 320);
    EXPECT_GT(Decode(dir + "/sheet-32.png").width, 320);
}

TEST_F(FontCommand, OneSizeFromABitmapFont) {
    if (!Exists(kSpleen)) GTEST_SKIP() << kSpleen << " is not installed";
    // With --size 16 only the 16-pixel grid is written, straight into dir.
    const Result r = Tool(std::string("font ") + kSpleen + " -o " + dir + " --size 16 --pixel");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(Decode(dir + "/font16.png").height, 48);
    EXPECT_FALSE(Exists(dir + "/font32.png"));
}

// A copy of a TrueType font whose table directory points the glyph data elsewhere: every glyph
// loads, and every one is empty.
void WriteFontWithBrokenGlyphOffset(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // TrueType stores integers big-endian; bytes 4 and 5 hold the table count, and 16-byte
    // directory entries start at 12 as tag, checksum, offset at +8, length at +12.
    auto u32 = [&](size_t at) { return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]); };
    const size_t tables = size_t(uint8_t(b[4])) << 8 | uint8_t(b[5]);
    for (size_t i = 0; i < tables; ++i) {
        const size_t entry = 12 + 16 * i;
        if (b.compare(entry, 4, "glyf") != 0) continue;
        // The glyf offset moves forward by half the table's length, its length unchanged: offset
        // 1,000 and length 600 become 1,300.
        const uint32_t moved = u32(entry + 8) + u32(entry + 12) / 2;
        // The new offset is written back big-endian, high byte first.
        for (int k = 0; k < 4; ++k) b[entry + 8 + size_t(k)] = char(moved >> (24 - 8 * k));
    }
    std::ofstream(to, std::ios::binary) << b;
}

TEST_F(FontCommand, RefusesBadInput) {
    std::ofstream(dir + "/notafont.ttf") << "just text";
    // broken.ttf is written only when DejaVu is installed.
    if (Exists(kDejaVu)) WriteFontWithBrokenGlyphOffset(kDejaVu, dir + "/broken.ttf");
    struct Case {
        std::string args, message;
    };
    const Case cases[] = {
        {dir + "/notafont.ttf -o " + dir, "not a font FreeType can read"},
        {dir + "/missing.ttf -o " + dir, "missing.ttf: No such file"},
        {std::string(kDejaVu) + " -o " + dir + " --outline red", "--outline red: not a colour (#RRGGBB or 0x00BBGGRR)"},
        {std::string(kDejaVu) + " -o " + dir + " --gradient '#FFFFFF'", "--gradient takes two or more colours"},
        {std::string(kDejaVu) + " -o " + dir + " --size 24", "--size"},
        {dir + "/broken.ttf -o " + dir,
         "broken.ttf: none of the codes 33 to 91 draws anything at 16-pixel cells (0 have no glyph, 59 an empty or damaged one)"},
    };
    // Every case's -o points at dir itself, so a refused run must exit non-zero and leave no
    // font16.png there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Tool("font " + c.args);
        EXPECT_NE(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(Exists(dir + "/font16.png"));
    }
}

}  // namespace
