// Vector bobs: the object text read into BobPoint records, and what FX_DrawBobs puts on a 320 x 240
// RGB565 screen. Ball images are solid squares encoded as PNG in the test, so a drawn bob is a
// filled rectangle that can be measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tests/support/image_fixtures.hpp"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;

int LoadText(const std::string& text) {
    // The caller's area: the text and its NUL; nothing after it may be read.
    std::vector<uint8_t> area(text.begin(), text.end());
    area.push_back(0);
    return FX_LoadBobObject(area.data(), area.data() + text.size(), area.data() + area.size());
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << ", " << r.y << ") " << r.width << " x " << r.height;
}

// Bounding box of every non-black pixel of the back buffer.
Rect DrawnRect() {
    const Surface& s = BackBuffer();
    int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (ReadPixel(s, x, y) != 0) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

class BobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        PlatformInit();
        ASSERT_TRUE(OpenFullScreen(kWidth, kHeight, "bobs"));
        FX_Init();
        ASSERT_TRUE(InitQuads());
        const std::vector<uint8_t> red = image_fixtures::SolidPng(8, 8, kRed);
        const std::vector<uint8_t> green = image_fixtures::SolidPng(8, 8, kGreen);
        FX_LoadBall(0, red.data(), red.size());
        FX_LoadBall(1, green.data(), green.size());
    }
    void TearDown() override {
        CloseDisplay();
        PlatformEnd();
    }
    void DrawFrame() {
        ClearBackBuffer(0);
        FX_DrawBobs();
    }
};

TEST_F(BobsTest, ObjectTextReadsAsTheFormatSays) {
    struct Case {
        const char* name;
        std::string text;
        int count;
        BobPoint last;  // the last bob read (index, x, y, z, ..., ball, scale, fade)
    };
    const Case cases[] = {
        {"one line", "Data 1,2,3,0,145,0", 1, {0, 1, 2, 3, 0, 0, 0, 0, 0, 145, 0}},
        {"spaces, lower case, sign, fraction", "  data -5 , +7,3.9", 1, {0, -5, 7, 3, 0, 0, 0, 0, 0, 0, 0}},
        {"header lines and an empty line",
         "FX   = 3DBobs\nName = Ring\n\nData 1,2,3,4,5,6\nDATA 7,8,9,1,2,3\n", 2, {1, 7, 8, 9, 0, 0, 0, 0, 1, 2, 3}},
        {"CR LF line ends", "Data 1,2,3,4,5,6\r\nData -7,8,9,1,2,33\r\n", 2, {1, -7, 8, 9, 0, 0, 0, 0, 1, 2, 33}},
        {"tab before a number", "Data 1,\t2,3,4,5,6", 1, {0, 1, 0, 3, 0, 0, 0, 0, 4, 5, 6}},
        {"tab before the word", "\tData 1,2,3,4,5,6", 0, {}},
        {"missing and extra fields", "Data 10\nData 1,2,3,4,5,6,7,8", 2, {1, 1, 2, 3, 0, 0, 0, 0, 4, 5, 6}},
        {"Database counts as a bob line", "Database 12", 1, {}},
        {"no digits after the sign", "Data -,+x,12abc,-0", 1, {0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0}},
        {"a NUL ends the text", std::string("Data 1\0Data 2", 13), 1, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty text", "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LoadText(c.text), c.count);
        ASSERT_EQ(FX_BobCount(), c.count);
        if (c.count == 0) continue;
        const BobPoint b = FX_GetBob(c.count - 1);
        EXPECT_EQ(b.index, c.last.index);
        EXPECT_EQ(b.x, c.last.x);
        EXPECT_EQ(b.y, c.last.y);
        EXPECT_EQ(b.z, c.last.z);
        EXPECT_EQ(b.ball, c.last.ball);
        EXPECT_EQ(b.scale, c.last.scale);
        EXPECT_EQ(b.fade, c.last.fade);
        EXPECT_EQ(b.depth, 0.0f);
    }
}

TEST_F(BobsTest, TextStopsAtTheLimitWhenTheAreaHasNoNul) {
    // An area filled to its last byte without a NUL: the last field is cut where the area ends.
    const std::string text = "Data 1,2,3,4,5,67";
    const std::vector<uint8_t> area(text.begin(), text.end());
    struct Case {
        size_t cut;
        int fade;
    };
    for (const Case& c : {Case{0, 67}, Case{1, 6}, Case{2, 0}}) {
        SCOPED_TRACE(c.cut);
        const uint8_t* limit = area.data() + area.size() - c.cut;
        ASSERT_EQ(FX_LoadBobObject(area.data(), area.data() + 1, limit), 1);
        EXPECT_EQ(FX_GetBob(0).fade, c.fade);
    }
    EXPECT_EQ(FX_LoadBobObject(nullptr, nullptr, nullptr), 0);
}

TEST_F(BobsTest, LoadingAnotherObjectReplacesTheFirst) {
    ASSERT_EQ(LoadText("Data 1,1,1,0,145,0\nData 2,2,2,0,145,0\nData 3,3,3,0,145,0"), 3);
    DrawFrame();
    ASSERT_EQ(LoadText("Data 9,8,7,1,100,5"), 1);
    ASSERT_EQ(FX_BobCount(), 1);
    const BobPoint b = FX_GetBob(0);
    EXPECT_EQ(b.x, 9);
    EXPECT_EQ(b.ball, 1);
    EXPECT_EQ(b.depth, 0.0f);
    FX_FreeBobs();
    EXPECT_EQ(FX_BobCount(), 0);
}

TEST_F(BobsTest, ProjectionPlacesAndSizesTheQuad) {
    struct Case {
        const char* name;
        const char* text;
        float offsetX, offsetY, offsetZ;
        Rect drawn;
    };
    const Case cases[] = {
        // Z 0: b 130, size 130, d 485, centred.
        {"origin", "Data 0,0,0,0,145,0", 0, 0, 0, {95, 55, 130, 130}},
        // sx = 100 * 256 / 485 + 160 = 212.78 -> 213.
        {"to the right", "Data 100,0,0,0,145,0", 0, 0, 0, {148, 55, 130, 130}},
        // The offsets count inside X and Y and again on the screen: 110 - 26.39 and 140 + 10.56.
        {"offsets", "Data 0,0,0,0,145,0", -50, 20, 0, {19, 86, 130, 130}},
        // Z 100: t 1100, b 255 - 137 = 118.
        {"offset Z", "Data 0,0,0,0,145,0", 0, 0, 100, {101, 61, 118, 118}},
        {"z 1031 is 2 wide", "Data 0,0,1031,0,145,0", 0, 0, 0, {159, 119, 2, 2}},
        {"z 1032 is too small", "Data 0,0,1032,0,145,0", 0, 0, 0, {}},
        // d = 1: b = 255 - 516 / 8 = 191.
        {"nearest drawn", "Data 0,0,-484,0,145,0", 0, 0, 0, {65, 25, 191, 191}},
        {"at the eye", "Data 0,0,-485,0,145,0", 0, 0, 0, {}},
        {"behind the eye", "Data 0,0,-2000,0,145,0", 0, 0, 0, {}},
        // 130 * (1 / 145) = 0.9 rounds to 1: not drawn.
        {"scale 1", "Data 0,0,0,0,1,0", 0, 0, 0, {}},
        {"scale 290", "Data 0,0,0,0,290,0", 0, 0, 0, {30, 0, 260, 240}},
        {"ball 1", "Data 0,0,0,1,145,0", 0, 0, 0, {95, 55, 130, 130}},
        {"ball without image", "Data 0,0,0,2,145,0", 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FX_SetBobOffsetX(c.offsetX);
        FX_SetBobOffsetY(c.offsetY);
        FX_SetBobOffsetZ(c.offsetZ);
        ASSERT_EQ(LoadText(c.text), 1);
        DrawFrame();
        EXPECT_EQ(DrawnRect(), c.drawn);
        EXPECT_FALSE(QuadsOpen()) << "the bobs close their own bracket";
    }
}

TEST_F(BobsTest, OriginBobIsOpaqueAndFadeUsesTheLowEightBits) {
    const uint32_t red = ConvertColour(kRed, PixelFormat::Rgb565);
    struct Case {
        int fade;
        bool opaque, visible;
    };
    const Case cases[] = {{0, true, true}, {256, true, true}, {-1, false, false},
                          {255, false, false}, {128, false, true}, {std::numeric_limits<int>::min(), true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fade);
        ASSERT_EQ(LoadText("Data 0,0,0,0,145," + std::to_string(c.fade)), 1);
        DrawFrame();
        const uint32_t centre = ReadPixel(BackBuffer(), kWidth / 2, kHeight / 2);
        EXPECT_EQ(centre == red, c.opaque);
        EXPECT_EQ(centre != 0, c.visible);
    }
}

TEST_F(BobsTest, OnlyBallsZeroToNinetyNineAreDrawn) {
    const std::vector<uint8_t> png = image_fixtures::SolidPng(4, 4, kRed);
    FX_LoadBall(99, png.data(), png.size());
    FX_LoadBall(100, png.data(), png.size());
    FX_LoadBall(101, png.data(), png.size());  // ignored
    FX_LoadBall(-1, png.data(), png.size());   // ignored
    struct Case {
        int ball;
        bool drawn;
    };
    for (const Case& c : {Case{99, true}, Case{100, false}, Case{101, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.ball);
        ASSERT_EQ(LoadText("Data 0,0,0," + std::to_string(c.ball) + ",145,0"), 1);
        DrawFrame();
        EXPECT_EQ(DrawnRect().width != 0, c.drawn);
    }
}

TEST_F(BobsTest, ReloadingABallReplacesItsImageAndABadImageDrawsNothing) {
    ASSERT_EQ(LoadText("Data 0,0,0,0,145,0"), 1);
    const std::vector<uint8_t> green = image_fixtures::SolidPng(3, 3, kGreen);
    FX_LoadBall(0, green.data(), green.size());
    DrawFrame();
    EXPECT_EQ(PixelToColour(ReadPixel(BackBuffer(), kWidth / 2, kHeight / 2), PixelFormat::Rgb565), kGreen);
    const std::vector<uint8_t> zeros(64, 0);
    FX_LoadBall(0, zeros.data(), zeros.size());
    DrawFrame();
    EXPECT_EQ(DrawnRect(), Rect{});
}

TEST_F(BobsTest, DepthIsStoredAndTheNextFrameDrawsFarToNear) {
    // A green bob behind a red one, both centred; listed near first.
    ASSERT_EQ(LoadText("Data 0,0,0,0,145,0\nData 0,0,-400,-1,145,0\nData 0,0,100,1,145,0"), 3);
    DrawFrame();
    DrawFrame();
    EXPECT_EQ(FX_GetBob(0).z, 100);
    EXPECT_EQ(FX_GetBob(1).z, 0);
    EXPECT_EQ(FX_GetBob(2).z, -400);
    EXPECT_EQ(FX_GetBob(2).depth, -400) << "stored although at d = 85 it has no ball";
    EXPECT_EQ(PixelToColour(ReadPixel(BackBuffer(), kWidth / 2, kHeight / 2), PixelFormat::Rgb565), kRed);

    // Behind the eye: not drawn, depth still stored.
    ASSERT_EQ(LoadText("Data 0,0,-700,0,145,0"), 1);
    DrawFrame();
    EXPECT_EQ(FX_GetBob(0).depth, -700);
    EXPECT_EQ(DrawnRect(), Rect{});
}

TEST_F(BobsTest, EqualDepthsAreDrawnInListOrder) {
    // Bobs at one place and one depth: the order of the ties alone decides which ball ends on top.
    // It is the list's order, on every standard library (the web build's frames equal the native
    // ones), in the first frame after a load, where every depth is 0, and in the frames after it.
    struct Case {
        int count;
        int greenAt;  // the one green bob among red ones
    };
    for (const Case c : {Case{40, 39}, Case{40, 0}, Case{100, 57}, Case{100, 99}}) {
        SCOPED_TRACE(testing::Message() << c.count << " bobs, green at " << c.greenAt);
        std::string text;
        for (int i = 0; i < c.count; ++i) text += "Data 0,0,0," + std::to_string(i == c.greenAt ? 1 : 0) + ",145,0\n";
        ASSERT_EQ(LoadText(text), c.count);
        const uint32_t top = c.greenAt == c.count - 1 ? kGreen : kRed;
        for (int frame = 1; frame <= 3; ++frame) {
            DrawFrame();
            EXPECT_EQ(PixelToColour(ReadPixel(BackBuffer(), kWidth / 2, kHeight / 2), PixelFormat::Rgb565), top)
                << "frame " << frame;
        }
    }
}

TEST_F(BobsTest, AngleIsSetBackToZeroOnTheFrameItReachesTwoPi) {
    // Spin X given in hundredths: 314.15927 is the float pi per frame, two frames reach 6.2831855
    // exactly; 400 (4 radians) passes it, and is set to 0 rather than reduced to 1.7168.
    for (float spin : {314.15927f, 400.0f}) {
        SCOPED_TRACE(spin);
        FX_Init();
        FX_SetBobSpinX(spin);
        ASSERT_EQ(LoadText("Data 0,100,0,-1,145,0"), 1);
        const float first = static_cast<float>(static_cast<double>(spin) / 100.0);
        DrawFrame();
        EXPECT_FLOAT_EQ(FX_GetBob(0).rotY, static_cast<float>(100.0 * std::cos(double(first))));
        DrawFrame();
        EXPECT_EQ(FX_GetBob(0).rotY, 100.0f);
        EXPECT_EQ(FX_GetBob(0).rotZ, 0.0f);
        DrawFrame();
        EXPECT_FLOAT_EQ(FX_GetBob(0).rotY, static_cast<float>(100.0 * std::cos(double(first))));
    }
}

TEST_F(BobsTest, RotationsTurnInTheirOrderAndDirection) {
    // Quarter turns (spins in hundredths of a radian) show each rotation's sign, and the last case
    // the order: X, then Y, then Z. Turned Z first, (0, 100, 0) would end 100 deep instead.
    const float quarter = static_cast<float>(std::numbers::pi / 2 * 100);
    struct Case {
        const char* name;
        float spinX, spinY, spinZ;
        const char* text;
        float depth;
        Rect drawn;
    };
    const Case cases[] = {
        {"X turns y into z", quarter, 0, 0, "Data 0,100,0,0,145,0", 100, {101, 61, 118, 118}},
        {"Y turns x into -z", 0, quarter, 0, "Data 100,0,0,0,145,0", -100, {89, 49, 143, 143}},
        // Y = 100: sy = 100 * 256 / 485 + 120 = 172.78 -> 173.
        {"Z turns x into y", 0, 0, quarter, "Data 100,0,0,0,145,0", 0, {95, 108, 130, 130}},
        // X = -100: sx = 160 - 52.78 = 107.22 -> 107.
        {"Y then Z", 0, quarter, quarter, "Data 0,100,0,0,145,0", 0, {42, 55, 130, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FX_Init();
        FX_SetBobSpinX(c.spinX);
        FX_SetBobSpinY(c.spinY);
        FX_SetBobSpinZ(c.spinZ);
        ASSERT_EQ(LoadText(c.text), 1);
        const std::vector<uint8_t> red = image_fixtures::SolidPng(8, 8, kRed);
        FX_LoadBall(0, red.data(), red.size());
        DrawFrame();
        EXPECT_NEAR(FX_GetBob(0).depth, c.depth, 1e-3);
        EXPECT_EQ(DrawnRect(), c.drawn);
    }
}

TEST_F(BobsTest, HostileValuesDrawWithoutHarm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const char* text =
        "Data 2147483647,-2147483648,99999999999,0,2147483647,0\n"
        "Data 0,0,0,0,-2147483648,-2147483648\n"
        "Data -2147483648,2147483647,-2147483648,1,2147483647,2147483647\n"
        "Data 0,0,-484,0,2147483647,0\n";
    struct Case {
        float offset, spin;
    };
    for (const Case& c : {Case{0, 0}, Case{nan, 0}, Case{0, nan}, Case{inf, -inf}, Case{3e38f, 3e38f},
                          Case{-3e38f, 1e30f}}) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.spin);
        FX_SetBobOffsetX(c.offset);
        FX_SetBobOffsetY(-c.offset);
        FX_SetBobOffsetZ(c.offset);
        FX_SetBobSpinX(c.spin);
        FX_SetBobSpinY(c.spin);
        FX_SetBobSpinZ(-c.spin);
        ASSERT_EQ(LoadText(text), 4);
        for (int frame = 0; frame < 3; ++frame) DrawFrame();
        EXPECT_EQ(FX_BobCount(), 4);
        EXPECT_FALSE(QuadsOpen());
    }
}

}  // namespace
