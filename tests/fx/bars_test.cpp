// Bars: the shading of the pre-rendered image, where a bar lands, and how a moving bar's phase
// runs in each mode. Screens are headless windows (XRGB8888, exact colours) of 640 x 480.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fx/fx.hpp"
#include "tests/support/headless_screen.hpp"

namespace {

using headless_screen::ColourAt;

uint64_t Fnv1a(const uint8_t* bytes, size_t size) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

uint32_t Grey(uint32_t g) { return g | g << 8 | g << 16; }

class BarsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(headless_screen::Open(PixelFormat::Xrgb8888, 640, 480)); }
    void TearDown() override { PlatformEnd(); }

    // The one row of the back buffer in `colour` between rows 0 and 479, or -1.
    static int RowOf(uint32_t colour) {
        const Surface& back = BackBuffer();
        for (int y = 0; y < back.height; ++y)
            if (ColourAt(back, 0, y) == colour) return y;
        return -1;
    }
};

TEST_F(BarsTest, ShadesFromTheCentreRowToBlack) {
    struct Case {
        int height;
        std::vector<uint32_t> rows;  // grey levels of image rows 0..height-1
        int halfHeight;
    };
    const Case cases[] = {
        {8, {0, 32, 64, 96, 128, 96, 64, 32}, 4},
        {7, {0, 43, 85, 128, 85, 43, 0}, 3},
        {1, {128}, 0},
        {0, {0, 128}, 1},   // below 1 becomes 2
        {-5, {0, 128}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        FX_CreateStaticBar(3, 0x808080, c.height);
        const RasterBar bar = FX_GetBar(3);
        EXPECT_EQ(bar.halfHeight, c.halfHeight);
        const Surface* image = SpriteSurface(bar.image);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 640);  // the library's screen width
        ASSERT_EQ(image->height, static_cast<int>(c.rows.size()));
        for (int y = 0; y < image->height; ++y) {
            EXPECT_EQ(ColourAt(*image, 0, y), Grey(c.rows[y])) << "row " << y;
            EXPECT_EQ(ColourAt(*image, 639, y), Grey(c.rows[y])) << "row " << y;
        }
    }
}

TEST_F(BarsTest, StaticBarCoversItsRowsOpaquelyCentredOnTheRow) {
    ClearBackBuffer(0x0000FF);
    FX_CreateStaticBar(0, 0x00FF00, 8);
    FX_DrawBar(0, 50);
    const Surface& back = BackBuffer();
    EXPECT_EQ(ColourAt(back, 10, 45), 0x0000FFu);  // above the bar: untouched
    EXPECT_EQ(ColourAt(back, 10, 46), 0x000000u);  // image row 0 is black and covers
    EXPECT_EQ(ColourAt(back, 10, 50), 0x00FF00u);  // centre row on the requested row
    EXPECT_EQ(ColourAt(back, 10, 53), 0x004000u);  // 255 less 3 steps of 63.75
    EXPECT_EQ(ColourAt(back, 10, 54), 0x0000FFu);  // below the bar: untouched
}

// A one-row bar in full colour shows exactly where the displacement put it.
TEST_F(BarsTest, MovingBarModesNormaliseAndWrapThePhase) {
    struct Case {
        int mode, phase, speed;
        float startPhase;
        int firstOffset;   // rows, amplitude 100, drawn with the phase before the step
        float phaseAfter;  // after one FX_DrawBar
        int secondOffset;
    };
    const Case cases[] = {
        {2, 100, 30, 720.0f, 0, 390.0f, -26},    // mode 2: below 360 starts at 720; 750 wraps by 360
        {1, 500, 30, 0.0f, 0, 30.0f, 26},        // mode 1: above 360 starts at 0
        {0, 700, 30, 700.0f, -17, 10.0f, 9},     // mode 0: 730 wraps by 720
        {1, 350, 20, 350.0f, 9, 10.0f, 9},       // mode 1: 370 wraps by 360
        {2, 710, 20, 710.0f, -9, 370.0f, -9},    // mode 2: 730 wraps by 360
        {0, 10, -30, 10.0f, 9, -20.0f, -17},     // a falling phase is never wrapped
        {0, 540, 0, 540.0f, -100, 540.0f, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " phase " << c.phase << " speed " << c.speed);
        FX_CreateMovingBar(7, 0xFFFFFF, 1, 100, c.speed, c.phase, c.mode);
        EXPECT_EQ(FX_GetBar(7).kind, 1);
        EXPECT_EQ(FX_GetBar(7).phase, c.startPhase);

        ClearBackBuffer(0);
        FX_RedrawBar(7, 200);  // shows the same displacement and leaves the phase alone
        EXPECT_EQ(RowOf(0xFFFFFF), 200 + c.firstOffset);
        EXPECT_EQ(FX_GetBar(7).phase, c.startPhase);

        ClearBackBuffer(0);
        FX_DrawBar(7, 200);
        EXPECT_EQ(RowOf(0xFFFFFF), 200 + c.firstOffset);
        EXPECT_EQ(FX_GetBar(7).phase, c.phaseAfter);

        ClearBackBuffer(0);
        FX_DrawBar(7, 200);
        EXPECT_EQ(RowOf(0xFFFFFF), 200 + c.secondOffset);
    }
}

TEST_F(BarsTest, EmptyAndOutOfRangeNumbersDrawAndFreeNothing) {
    FX_CreateStaticBar(101, 0xFFFFFF, 8);
    FX_CreateMovingBar(-1, 0xFFFFFF, 8, 10, 1, 0, 0);
    EXPECT_EQ(FX_GetBar(101).image, 0);
    FX_DrawBar(9, 100);  // never created
    FX_DrawBar(101, 100);
    FX_RedrawBar(-1, 100);
    FX_FreeBar(9);
    FX_FreeBar(200);
    const Surface& back = BackBuffer();
    for (int y = 0; y < back.height; ++y) ASSERT_EQ(ColourAt(back, 5, y), 0u) << y;
}

TEST_F(BarsTest, RecreatingReplacesTheImageAndFreeEmptiesTheRecord) {
    FX_CreateMovingBar(4, 0xFFFFFF, 8, 10, 3, 100, 0);
    const int first = FX_GetBar(4).image;
    FX_CreateStaticBar(4, 0x00FF00, 4);  // keeps amplitude, speed, mode and phase
    const RasterBar bar = FX_GetBar(4);
    EXPECT_TRUE(bar.image == first || !IsSpriteValid(first));
    EXPECT_EQ(SpriteHeight(bar.image), 4);
    EXPECT_EQ(bar.kind, 0);
    EXPECT_EQ(bar.amplitude, 10);
    EXPECT_EQ(bar.phase, 100.0f);
    FX_FreeBar(4);
    EXPECT_FALSE(IsSpriteValid(bar.image));
    const RasterBar empty = FX_GetBar(4);
    EXPECT_EQ(empty.image, 0);
    EXPECT_EQ(empty.amplitude, 0);
    EXPECT_EQ(empty.phase, 0.0f);
    EXPECT_EQ(empty.halfHeight, 0);
}

// A batch must leave every frame and every phase exactly as drawing its bars one by one does.
// Each case runs twice on a fresh screen, once per way, over enough frames for the moving bars to
// cross each other; the background is a colour no bar has, so a row wrongly left out shows.
TEST(BarBatchTest, DrawsEveryFrameAsOneBarAfterAnother) {
    struct Case {
        const char* name;
        PixelFormat format;
        int first, last, y;
        std::function<void()> create;
    };
    const auto eightBouncing = [] {
        for (int i = 1; i <= 8; ++i) FX_CreateMovingBar(i, 0x102030u * uint32_t(i), 24, 150, 3, 720 + 40 * i, 2);
    };
    const Case cases[] = {
        {"eight bouncing bars, as the player makes them", PixelFormat::Rgb565, 1, 8, 300, eightBouncing},
        {"the same in a window", PixelFormat::Xrgb8888, 1, 8, 300, eightBouncing},
        {"every mode, odd, even and one-row heights, gaps and static bars", PixelFormat::Rgb565, 0, 20, 200,
         [] {
             FX_CreateMovingBar(0, 0x0000FF, 7, 90, 5, 100, 0);
             FX_CreateStaticBar(2, 0x00FF00, 30);
             FX_CreateMovingBar(3, 0xFF0000, 1, 120, 7, 200, 1);
             FX_CreateMovingBar(5, 0xFFFF00, 2, 60, -4, 500, 2);
             FX_CreateMovingBar(6, 0x00FFFF, 0, 200, 11, 0, 0);
             FX_CreateStaticBar(9, 0xFFFFFF, 5);
             FX_CreateMovingBar(20, 0xFF00FF, 40, 100, 2, 600, 2);
         }},
        {"clipped at the top and bottom, numbers out of range", PixelFormat::Xrgb8888, -5, 130, 10,
         [] {
             for (int i = 0; i <= 100; i += 10) FX_CreateMovingBar(i, 0x050A0Fu * uint32_t(i + 1), 16 + i / 10, 470, 9, 13 * i, i % 3);
         }},
        {"bars of other widths: a later narrow bar hides nothing", PixelFormat::Xrgb8888, 1, 6, 240,
         [] {
             HeadlessSetDesktopSize(800, 480);
             FX_CreateMovingBar(1, 0x0000FF, 40, 30, 3, 0, 0);
             FX_CreateMovingBar(4, 0x00FF00, 20, 30, 5, 0, 1);
             HeadlessSetDesktopSize(300, 480);
             FX_CreateMovingBar(2, 0xFF0000, 60, 30, 2, 90, 0);
             FX_CreateStaticBar(6, 0xFFFFFF, 50);
             HeadlessSetDesktopSize(640, 480);
             FX_CreateMovingBar(3, 0x00FFFF, 10, 50, 4, 400, 2);
         }},
    };
    constexpr int kFrames = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> frames[2];  // a hash of each frame's bytes
        std::vector<float> phases[2];
        for (int way = 0; way < 2; ++way) {
            ASSERT_TRUE(headless_screen::Open(c.format, 640, 480));
            c.create();
            const Surface& back = BackBuffer();
            const auto keep = [&] {
                frames[way].push_back(Fnv1a(back.pixels, size_t(back.pitch) * size_t(back.height)));
            };
            for (int frame = 0; frame < kFrames; ++frame) {
                ClearBackBuffer(0x7F3F1F);
                if (way == 0) {
                    for (int i = c.first; i <= c.last; ++i) FX_DrawBar(i, c.y);
                } else {
                    FX_DrawBars(c.first, c.last, c.y);
                }
                keep();
            }
            for (int i = 0; i <= 100; ++i) phases[way].push_back(FX_GetBar(i).phase);
            // One more frame, each bar redrawn alone from the last to the first: a batch must
            // leave every image whole for the next draw.
            ClearBackBuffer(0x7F3F1F);
            for (int i = c.last; i >= c.first; --i) FX_RedrawBar(i, c.y);
            keep();
            PlatformEnd();
        }
        ASSERT_EQ(frames[0].size(), frames[1].size());
        for (size_t frame = 0; frame < frames[0].size(); ++frame) ASSERT_EQ(frames[0][frame], frames[1][frame]) << "frame " << frame;
        EXPECT_EQ(phases[0], phases[1]);
    }
}

}  // namespace
