// Font images made through FreeType, drawn by the player: a TrueType font (DejaVu, from
// fonts-dejavu-core) and a bitmap font in PCF form (Spleen, BSD-2-clause, from fonts-spleen) become
// grids; a production using them is rendered on the headless back end and every pixel of the text
// lines is lit exactly where the grid's glyph has ink. Fonts that are not installed skip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/platform.hpp"
#include "production/font.hpp"
#include "production/preview.hpp"
#include "production/production.hpp"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char kSpleen16[] = "/usr/share/fonts/X11/misc/spleen-8x16.pcf.gz";
const char kSpleen32[] = "/usr/share/fonts/X11/misc/spleen-16x32.pcf.gz";
constexpr int kWidth = 640, kHeight = 360;

bool Exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Ink(const FontGrid& g, int x, int y) {
    const uint8_t* p = &g.rgb[(size_t(y) * size_t(g.width) + size_t(x)) * 3];
    // What survives the RGB565 display's colour key: any channel at or above one 5/6-bit step.
    return p[0] >= 8 || p[1] >= 4 || p[2] >= 8;
}

// Compares the frame's pixels over each glyph of a still, centred text line with the grid.
void ExpectLineMatchesGrid(const Surface& frame, const FontGrid& g, const std::string& text, int centreX, int y,
                           int* inkPixels) {
    const int cell = g.cell, columns = 320 / cell;
    // The player stores each text with one space after it, and centres that.
    const int x0 = centreX - int(text.size() + 1) * cell / 2;
    for (size_t i = 0; i < text.size(); ++i) {
        const int n = text[i] - 32, cx = (n % columns) * cell, cy = (n / columns) * cell;
        int mismatches = 0;
        for (int yy = 0; yy < cell; ++yy)
            for (int xx = 0; xx < cell; ++xx) {
                const bool want = Ink(g, cx + xx, cy + yy);
                const bool lit = ReadPixel(frame, x0 + int(i) * cell + xx, y + yy) != 0;
                mismatches += want != lit;
                *inkPixels += want;
            }
        EXPECT_EQ(mismatches, 0) << "glyph '" << text[i] << "' of the " << cell << "-pixel font";
    }
}

struct FontCase {
    const char* name;
    const char* file16;
    const char* file32;
    bool pixel;
};

class FontGrids : public testing::TestWithParam<FontCase> {};

TEST_P(FontGrids, PlayerDrawsTheGlyphsWhereTheFontHasInk) {
    const FontCase& c = GetParam();
    if (!Exists(c.file16) || !Exists(c.file32)) GTEST_SKIP() << c.file16 << " is not installed";
    FontStyle style;
    style.pixel = c.pixel;
    FontGrid g16, g32;
    std::vector<uint8_t> png16, png32;
    std::string error;
    ASSERT_TRUE(RenderFontGrid(c.file16, 16, style, &g16, &error)) << error;
    ASSERT_TRUE(RenderFontGrid(c.file32, 32, style, &g32, &error)) << error;
    ASSERT_TRUE(EncodeFontImage(g16, style, &png16, &error)) << error;
    ASSERT_TRUE(EncodeFontImage(g32, style, &png32, &error)) << error;
    EXPECT_EQ(g16.width, 320);
    EXPECT_EQ(g16.height, 48);
    EXPECT_EQ(g32.height, 192);
    EXPECT_TRUE(g16.missingCodes.empty());
    if (c.pixel) {  // hard edges: every pixel is either off or full
        for (uint8_t v : g16.coverage) ASSERT_TRUE(v == 0 || v == 255);
    }

    ContainerImage image = NewContainer(kDefaultMusicArea);
    for (const char* f : {"screen_mode=2", "width=640", "height=360", "border_percent=0", "flag_top_line=1",
                          "flag_bottom_line=1", "top_line_scrolls=0", "bottom_line_scrolls=0"}) {
        const std::string a = f;
        ASSERT_TRUE(SetFieldFromText(image, *FindField(a.substr(0, a.find('='))), a.substr(a.find('=') + 1), &error)) << error;
    }
    const std::string text = "AZ09[!@W";
    ASSERT_TRUE(SetTextSlot(image, 1, text, &error));
    ASSERT_TRUE(SetTextSlot(image, 4, text, &error));
    ASSERT_TRUE(WritePayload(image, *FindPayloadSlot("font16"), png16, PackMode::Packed, &error)) << error;
    ASSERT_TRUE(WritePayload(image, *FindPayloadSlot("font32"), png32, PackMode::Plain, &error)) << error;

    std::vector<uint8_t> pixels;
    Surface frame;
    ASSERT_EQ(RenderFrames(image.bytes, 1, [&](const Surface& s, int) {
        pixels.assign(s.pixels, s.pixels + size_t(s.pitch) * size_t(s.height));
        frame = s;
        frame.pixels = pixels.data();
    }), 0);
    ASSERT_EQ(frame.width, kWidth);
    if (std::getenv("FONT_TEST_DUMP")) {
        std::string e;
        WritePngRgb(std::string("/tmp/font-test-") + c.name + ".png", frame.width, frame.height, SurfaceToRgb(frame).data(), &e);
    }
    int ink32 = 0, ink16 = 0;
    // Still lines are centred on half the width plus half a glyph; the top line at row 0 with no
    // border, the bottom line 16 rows above the bottom.
    ExpectLineMatchesGrid(frame, g32, text, kWidth / 2 + 16, 0, &ink32);
    ExpectLineMatchesGrid(frame, g16, text, kWidth / 2 + 8, kHeight - 16, &ink16);
    EXPECT_GT(ink32, 8 * 60);
    EXPECT_GT(ink16, 8 * 20);
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontGrids,
                         testing::Values(FontCase{"DejaVuSansBold", kDejaVu, kDejaVu, false},
                                         FontCase{"SpleenPcf", kSpleen16, kSpleen32, true}),
                         [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

// gen_fonts and introtool font share this code: the committed default fonts come out byte for byte.
TEST(FontImages, DefaultFontsAreReproduced) {
    if (!Exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
    for (int cell : {16, 32}) {
        FontGrid g;
        std::vector<uint8_t> png;
        std::string error;
        ASSERT_TRUE(RenderFontGrid(kDejaVu, cell, FontStyle{}, &g, &error)) << error;
        ASSERT_TRUE(EncodeFontImage(g, FontStyle{}, &png, &error)) << error;
        EXPECT_EQ(png, ReadAll(std::string(INTRO_SOURCE_DIR) + "/assets/font" + std::to_string(cell) + ".png")) << cell;
    }
}

// Styles: the gradient runs from its first colour at the cell's top to its last at the bottom, the
// outline rings the glyph in its colour, the shadow lies right and down of it; the image decodes
// to the same picture.
TEST(FontImages, StylesColourTheCells) {
    if (!Exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
    FontStyle style;
    style.gradient = {0x000000FF, 0x00FF0000};  // red at the top, blue at the bottom (0x00BBGGRR)
    style.outline = true;
    style.outlineColour = 0x0000FF00;
    style.pixel = true;
    FontGrid g;
    std::string error;
    ASSERT_TRUE(RenderFontGrid(kDejaVu, 32, style, &g, &error)) << error;
    // 'I' (code 73, cell 41: column 1, row 4): its stem's top is reddish, its bottom bluish, and
    // the pixel left of the stem's middle is the outline's green.
    const int cx = 32, cy = 4 * 32;
    int top = -1, bottom = -1, left = -1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (g.coverage[size_t(cy + y) * 320 + size_t(cx + x)] != 0) {
                if (top < 0) top = y;
                bottom = y;
                if (left < 0 || x < left) left = x;
            }
    ASSERT_GE(top, 0);
    auto at = [&](int x, int y) { return &g.rgb[(size_t(cy + y) * 320 + size_t(cx + x)) * 3]; };
    EXPECT_GT(at(left + 1, top)[0], at(left + 1, top)[2]);        // red over blue at the top
    EXPECT_GT(at(left + 1, bottom)[2], at(left + 1, bottom)[0]);  // blue over red at the bottom
    const uint8_t* ring = at(left - 1, (top + bottom) / 2);
    EXPECT_EQ(ring[0], 0);
    EXPECT_EQ(ring[1], 255);
    EXPECT_EQ(ring[2], 0);
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodeFontImage(g, style, &png, &error));
    DecodedImage decoded;
    ASSERT_TRUE(DecodeImage(png.data(), png.size(), &decoded));
    ASSERT_EQ(decoded.width, 320);
    EXPECT_TRUE(std::equal(g.rgb.begin(), g.rgb.end(), decoded.rgb.begin()));
}

// A manifest that names a font file builds the same image as `introtool font` does.
TEST(FontImages, ManifestFontMatchesTheCommand) {
    if (!Exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is not installed";
    char pattern[] = "/tmp/font-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, manifest = dir + "/manifest.toml";
    std::ofstream(manifest) << "[payloads]\nfont32 = { ttf = \"" << kDejaVu
                            << "\", size = 32, style = { gradient = [\"#FF0000\", \"#0000FF\"], shadow = \"#404040\" }, pack = false }\n";
    ContainerImage image = NewContainer(4096);
    std::string error;
    ASSERT_TRUE(ApplyManifest(manifest, image, &error)) << error;
    FontStyle style;
    style.gradient = {0x000000FF, 0x00FF0000};
    style.shadow = true;
    style.shadowColour = 0x00404040;
    FontGrid g;
    std::vector<uint8_t> png;
    ASSERT_TRUE(RenderFontGrid(kDejaVu, 32, style, &g, &error) && EncodeFontImage(g, style, &png, &error));
    bool packed = true;
    EXPECT_EQ(ReadPayload(image, *FindPayloadSlot("font32"), &packed), png);
    EXPECT_FALSE(packed);
    // A size that does not match the slot is refused with the manifest's line.
    std::ofstream(manifest) << "[payloads]\nfont16 = { ttf = \"" << kDejaVu << "\", size = 32 }\n";
    EXPECT_FALSE(ApplyManifest(manifest, image, &error));
    EXPECT_NE(error.find("manifest.toml:2: font16.size"), std::string::npos) << error;
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
