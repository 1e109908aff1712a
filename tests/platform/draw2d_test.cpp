// 2D drawing: shapes as documented and never a write outside the target, even with coordinates
// meant for a desktop-sized screen on a 640 x 480 window surface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

class Draw2d : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        PlatformInit();
    }
    void TearDown() override { PlatformEnd(); }
};

// The sprite as rows of '#' (non-zero) and '.' (zero).
std::vector<std::string> Picture(int sprite) {
    const Surface& s = *SpriteSurface(sprite);
    std::vector<std::string> rows;
    for (int y = 0; y < s.height; ++y) {
        std::string row;
        for (int x = 0; x < s.width; ++x) row += ReadPixel(s, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST_F(Draw2d, ShapesOnASprite) {
    int s = CreateSprite(8, 6, SpriteKind::Plain);
    BeginDraw(s);
    DrawHorizontalLine(1, 4, 0, 0xFFFFFF);  // x 1..3
    DrawHorizontalLine(7, 5, 1, 0xFFFFFF);  // right to left: x 6..7
    FillBox2x2(-1, 4, 0xFFFFFF);
    FillCircle(5, 4, 2, 0xFFFFFF);          // box x 3..6, y 2..5, corners left out
    FillCircle(0, 0, 0, 0xFFFFFF);          // radius 0 draws nothing
    EndDraw();
    const std::vector<std::string> expected = {
        ".###....",
        "......##",
        "....##..",
        "...####.",
        "#..####.",
        "#...##..",
    };
    EXPECT_EQ(Picture(s), expected);
}

TEST_F(Draw2d, CircleRowsAreSymmetric) {
    int s = CreateSprite(12, 12, SpriteKind::Plain);
    BeginDraw(s);
    FillCircle(6, 6, 5, 0xFFFFFF);
    EndDraw();
    std::vector<std::string> p = Picture(s);
    for (int y = 1; y <= 10; ++y) {
        std::string mirrored(p[size_t(y)]);
        for (int x = 1; x <= 10; ++x) mirrored[size_t(x)] = p[size_t(y)][size_t(11 - x)];
        EXPECT_EQ(p[size_t(y)], mirrored) << "row " << y;
        EXPECT_EQ(p[size_t(y)], p[size_t(11 - y)]) << "row " << y;
    }
    EXPECT_EQ(p[1], "....####....");
    EXPECT_EQ(p[6], ".##########.");
    EXPECT_EQ(p[0], "............");
}

TEST_F(Draw2d, DesktopCoordinatesOnAWindowSurfaceStayInside) {
    ASSERT_TRUE(OpenWindow(1920, 1080, "w", 0));
    ASSERT_TRUE(OpenEmbeddedDisplay(640, 480));
    ClearBackBuffer(0);
    BeginDraw(0);
    for (int y = -2; y < 1082; y += 7)
        for (int x = -3; x < 1922; x += 11) PlotPixel(x, y, 0xFFFFFF);
    PlotPixel(640, 0, 0x0000FF);  // one past the row: must not land on (0, 1)
    PlotPixel(-1, 1, 0x0000FF);   // one before the row: must not land on (639, 0)
    DrawHorizontalLine(-5000, 5000, 479, 0x00FF00);
    DrawHorizontalLine(0, 1920, 480, 0x00FF00);
    FillBox2x2(639, 479, 0xFF0000);
    FillCircle(1900, 1000, 400, 0xFF0000);
    FillCircle(0, 0, 2000000000, 0xFF00FF);  // huge radius: clipped, no overflow
    EndDraw();
    const Surface& b = BackBuffer();
    EXPECT_EQ(ReadPixel(b, 0, 1), ConvertColour(0xFF00FF, b.format));
    // Everything inside was covered by the huge circle, and nothing wrapped or overflowed (the
    // sanitizer build checks the memory around the surface).
    for (int x = 0; x < 640; ++x) EXPECT_EQ(ReadPixel(b, x, 479), ConvertColour(0xFF00FF, b.format));
}

TEST_F(Draw2d, NothingOutsideTheBracket) {
    int s = CreateSprite(2, 2, SpriteKind::Plain);
    PlotPixel(0, 0, 0xFFFFFF);
    BeginDraw(s);
    EndDraw();
    FillBox2x2(0, 0, 0xFFFFFF);
    EXPECT_EQ(Picture(s), (std::vector<std::string>{"..", ".."}));
}

}  // namespace
