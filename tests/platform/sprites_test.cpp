// Sprites through the public operations: handles, conversion into the display's format, showing
// opaque and keyed with clipping, narrowing the source, grabbing, and the drawing buffer.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

class Sprites : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        PlatformInit();
    }
    void TearDown() override { PlatformEnd(); }
};

// Writes a colour into a sprite through the 2D drawing operations.
void Paint(int sprite, int x, int y, uint32_t colourBgr) {
    BeginDraw(sprite);
    PlotPixel(x, y, colourBgr);
    EndDraw();
}

TEST(Colours, ConvertAndWidenInBothFormats) {
    struct Case {
        uint32_t colour;
        PixelFormat format;
        uint32_t pixel;
        uint32_t back;
    };
    const Case cases[] = {
        {0x00000000, PixelFormat::Rgb565, 0x0000, 0x000000},
        {0x00FFFFFF, PixelFormat::Rgb565, 0xFFFF, 0xFFFFFF},
        {0x000000FF, PixelFormat::Rgb565, 0xF800, 0x0000FF},    // red in the low byte
        {0x0000FF00, PixelFormat::Rgb565, 0x07E0, 0x00FF00},
        {0x00FF0000, PixelFormat::Rgb565, 0x001F, 0xFF0000},
        {0x00070307, PixelFormat::Rgb565, 0x0000, 0x000000},    // too dark for 5/6/5: the key
        {0x00102030, PixelFormat::Rgb565, 0x3102, 0x102031},
        {0x00102030, PixelFormat::Xrgb8888, 0x302010, 0x102030},
        {0x00FFFFFF, PixelFormat::Xrgb8888, 0xFFFFFF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(ConvertColour(c.colour, c.format), c.pixel);
        EXPECT_EQ(PixelToColour(c.pixel, c.format), c.back);
    }
}

TEST_F(Sprites, HandlesFixedDynamicAndInvalid) {
    ASSERT_TRUE(OpenFullScreen(64, 48, "t"));
    int a = CreateSprite(3, 2, SpriteKind::Plain);
    int b = CreateSprite(1, 1, SpriteKind::Plain);
    EXPECT_EQ(a, kFirstDynamicSprite);
    EXPECT_EQ(b, kFirstDynamicSprite + 1);
    EXPECT_EQ(SpriteWidth(a), 3);
    EXPECT_EQ(SpriteHeight(a), 2);
    EXPECT_EQ(SpriteSurface(a)->format, PixelFormat::Rgb565);
    FreeSprite(a);
    EXPECT_FALSE(IsSpriteValid(a));
    EXPECT_EQ(SpriteWidth(a), 0);
    EXPECT_EQ(SpriteSurface(a), nullptr);
    EXPECT_EQ(CreateSprite(2, 2, SpriteKind::Plain), a);  // the freed number comes back
    EXPECT_EQ(CreateSprite(0, 5, SpriteKind::Plain), 0);
    EXPECT_EQ(CreateSprite(5, 20000, SpriteKind::Plain), 0);
    EXPECT_FALSE(IsSpriteValid(0));
    EXPECT_FALSE(IsSpriteValid(-3));
    FreeSprite(12345);
    ShowSprite(777, 0, 0);  // nothing happens
    PlatformEnd();
    EXPECT_FALSE(IsSpriteValid(b));
}

TEST_F(Sprites, CreatedInTheDisplayFormatOrDesktopDepthBeforeOne) {
    int before = CreateSprite(2, 2, SpriteKind::Plain);
    EXPECT_EQ(SpriteSurface(before)->format, PixelFormat::Xrgb8888);
    ASSERT_TRUE(OpenWindow(1280, 720, "w", 0x10000001));
    ASSERT_TRUE(OpenEmbeddedDisplay(640, 480));
    EXPECT_EQ(BackBuffer().format, PixelFormat::Xrgb8888);
    EXPECT_EQ(BackBuffer().width, 640);
    CloseDisplay();
    ASSERT_TRUE(OpenFullScreen(320, 200, "f"));
    EXPECT_EQ(SpriteSurface(CreateSprite(2, 2, SpriteKind::Plain))->format, PixelFormat::Rgb565);
}

// Shows a 3 x 2 sprite (colours 1..6 in the red channel, centre pixel (1, 0) black) at positions
// off every edge of a 5 x 4 back buffer and compares with pixels computed here.
TEST_F(Sprites, ShowClipsAtEveryEdgeOpaqueAndKeyed) {
    for (bool fullScreen : {true, false}) {
        SCOPED_TRACE(fullScreen);
        CloseDisplay();
        if (fullScreen) {
            ASSERT_TRUE(OpenFullScreen(5, 4, "t"));
        } else {
            ASSERT_TRUE(OpenWindow(5, 4, "t", 0));
            ASSERT_TRUE(OpenEmbeddedDisplay(5, 4));
        }
        PixelFormat f = BackBuffer().format;
        int s = CreateSprite(3, 2, SpriteKind::Plain);
        auto colour = [](int i) { return i == 1 ? 0u : uint32_t(i + 1) * 0x28; };
        for (int i = 0; i < 6; ++i) Paint(s, i % 3, i / 3, colour(i));
        const uint32_t kBack = 0x00404040;
        for (bool keyed : {false, true})
            for (int y = -3; y <= 5; ++y)
                for (int x = -4; x <= 6; ++x) {
                    ClearBackBuffer(kBack);
                    keyed ? ShowSpriteKeyed(s, x, y) : ShowSprite(s, x, y);
                    for (int py = 0; py < 4; ++py)
                        for (int px = 0; px < 5; ++px) {
                            int i = px - x, j = py - y;
                            uint32_t want = kBack;
                            if (i >= 0 && i < 3 && j >= 0 && j < 2 && !(keyed && j * 3 + i == 1))
                                want = colour(j * 3 + i);
                            ASSERT_EQ(ReadPixel(BackBuffer(), px, py), ConvertColour(want, f))
                                << "keyed " << keyed << " at " << x << "," << y << " pixel " << px << "," << py;
                        }
                }
    }
}

TEST_F(Sprites, DarkColourThatConvertsToZeroIsTransparentIn16Bits) {
    ASSERT_TRUE(OpenFullScreen(4, 1, "t"));
    int s = CreateSprite(2, 1, SpriteKind::Plain);
    Paint(s, 0, 0, 0x00070307);  // 565 value 0
    Paint(s, 1, 0, 0x00080808);  // 565 value 0x0841
    ClearBackBuffer(0x00FFFFFF);
    ShowSpriteKeyed(s, 0, 0);
    EXPECT_EQ(ReadPixel(BackBuffer(), 0, 0), 0xFFFFu);
    EXPECT_EQ(ReadPixel(BackBuffer(), 1, 0), 0x0841u);
}

TEST_F(Sprites, SourceRectangleNarrowsAndClipsToTheImage) {
    ASSERT_TRUE(OpenWindow(8, 8, "t", 0));
    ASSERT_TRUE(OpenEmbeddedDisplay(8, 8));
    int s = CreateSprite(4, 4, SpriteKind::Plain);
    for (int i = 0; i < 16; ++i) Paint(s, i % 4, i / 4, uint32_t(i + 1));
    struct Case {
        int x, y, w, h;
        int firstX, firstY, shownW, shownH;  // source pixel landing at (0, 0) and the area shown
    };
    const Case cases[] = {
        {1, 2, 2, 1, 1, 2, 2, 1},
        {-2, -1, 4, 3, 0, 0, 2, 2},   // clipped at the top-left of the image
        {3, 3, 9, 9, 3, 3, 1, 1},     // clipped at the bottom-right
        {5, 0, 2, 2, 0, 0, 0, 0},     // outside: empty, nothing shown
        {1, 1, 0, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 10 + c.y);
        ClearBackBuffer(0);
        SetSpriteSource(s, c.x, c.y, c.w, c.h);
        ShowSprite(s, 0, 0);
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 8; ++px) {
                uint32_t want = 0;
                if (px < c.shownW && py < c.shownH) want = uint32_t((c.firstY + py) * 4 + c.firstX + px + 1);
                EXPECT_EQ(ReadPixel(BackBuffer(), px, py), ConvertColour(want, PixelFormat::Xrgb8888));
            }
    }
}

TEST_F(Sprites, DrawBufferGrabAndClear) {
    ASSERT_TRUE(OpenFullScreen(6, 6, "t"));
    int target = CreateSprite(4, 4, SpriteKind::Plain);
    int dot = CreateSprite(1, 1, SpriteKind::Plain);
    Paint(dot, 0, 0, 0x0000FF);
    SetDrawBuffer(target);
    EXPECT_EQ(CurrentDrawBuffer(), target);
    ClearDrawBuffer(0x00FF00);
    ShowSprite(dot, 3, 3);
    // Grab a rectangle hanging over the top-left corner: the outside part stays black.
    int grab = GrabSprite(2, 2, 3, 3, SpriteKind::Texture);
    SetDrawBuffer(0);
    EXPECT_EQ(SpriteWidth(grab), 3);
    const uint32_t g = ConvertColour(0x00FF00, PixelFormat::Rgb565), r = ConvertColour(0xFF, PixelFormat::Rgb565);
    const uint32_t expected[3][3] = {{g, g, 0}, {g, r, 0}, {0, 0, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(ReadPixel(*SpriteSurface(grab), x, y), expected[y][x]);
    EXPECT_EQ(ReadPixel(BackBuffer(), 3, 3), 0u);  // the back buffer was not drawn on
    // A freed drawing buffer makes drawing a no-op rather than a write into freed memory.
    SetDrawBuffer(target);
    FreeSprite(target);
    ShowSprite(dot, 0, 0);
    ClearDrawBuffer(0xFFFFFF);
    SetDrawBuffer(0);
}

}  // namespace
