// Starfields: the 2D layer ramp, movement, wrap-around and colour lookup, and the 3D field's area
// and its stars behind the viewer. Star positions are predicted by replaying the generator: a 2D
// star draws x, y, layer in that order, a 3D star x, y, z.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "fx/fx.hpp"
#include "tests/support/headless_screen.hpp"

namespace {

using headless_screen::ColourAt;

uint32_t Grey(uint32_t g) { return g | g << 8 | g << 16; }

struct StartStar {
    int x, y, layer;
};

std::vector<StartStar> Replay2D(uint32_t seed, int count, int width, int height, int layers) {
    SeedRandom(seed);
    std::vector<StartStar> stars;
    for (int i = 0; i < count; ++i) {
        StartStar s;
        s.x = RandomInt(width);
        s.y = RandomInt(height);
        s.layer = RandomInt(layers);
        stars.push_back(s);
    }
    return stars;
}

int LitPixels(const Surface& s) {
    int lit = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) lit += ReadPixel(s, x, y) != 0;
    return lit;
}

class StarfieldTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(headless_screen::Open(PixelFormat::Xrgb8888, 640, 480)); }
    void TearDown() override { PlatformEnd(); }
};

TEST_F(StarfieldTest, LayerRampIsGreyFromFifteenUp) {
    struct Case {
        int layers;
        std::vector<uint32_t> greys;  // entries 1..10; 0 = untouched
    };
    const Case cases[] = {
        {10, {39, 63, 87, 111, 135, 159, 183, 207, 231, 255}},
        {25, {39, 63, 87, 111, 135, 159, 183, 207, 231, 255}},  // limited to 10
        {3, {95, 175, 255, 0, 0, 0, 0, 0, 0, 0}},
        {0, {255, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // raised to 1
        {-4, {255, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers);
        FX_Init();
        FX_CreateStarfield2D(0, c.layers, 0.5f, 0, 0, 100, 100);
        EXPECT_EQ(FX_StarLayerColour(0), 0u);
        for (int k = 1; k <= 10; ++k) EXPECT_EQ(FX_StarLayerColour(k), c.greys[k - 1] ? Grey(c.greys[k - 1]) : 0) << k;
    }
    FX_SetStarLayerColour(0, 0x123456);
    FX_SetStarLayerColour(11, 0x123456);
    FX_SetStarLayerColour(-1, 0x123456);
    EXPECT_EQ(FX_StarLayerColour(0), 0u);
    FX_SetStarLayerColour(10, 0x123456);
    EXPECT_EQ(FX_StarLayerColour(10), 0x123456u);
}

// Layer-1 stars step 2 pixels a frame (depth 1 x speed 2) in the layer-1 grey; layer-0 stars take
// the speed as depth, step 4 and use entry 2 (set to red here).
TEST_F(StarfieldTest, DirectionSetsTheWayStarsMove) {
    struct Case {
        float direction;
        int ex, ey;
    };
    const Case cases[] = {{0.0f, 1, 0}, {180.0f, 0, 1}, {360.0f, -1, 0}, {540.0f, 0, -1}, {720.0f, 1, 0}};
    constexpr int kWidth = 600, kHeight = 440, kCount = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        FX_Init();
        SeedRandom(99);
        FX_CreateStarfield2D(kCount, 1, 2.0f, 0, 0, kWidth, kHeight);
        FX_SetStarLayerColour(2, 0x0000FF);
        FX_SetStarDirection(c.direction);
        const std::vector<StartStar> stars = Replay2D(99, kCount, kWidth, kHeight, 1);
        for (int frame = 1; frame <= 2; ++frame) {
            ClearBackBuffer(0);
            FX_DrawStarfield2D();
            int checked = 0;
            for (const StartStar& s : stars) {
                const int step = (s.layer == 0 ? 4 : 2) * frame;
                const int x = s.x + c.ex * step, y = s.y + c.ey * step;
                // Skip stars that wrapped (or whose sideways hair of a sine could wrap them at 0).
                if (x < 2 || x > kWidth - 2 || y < 2 || y > kHeight - 2) continue;
                EXPECT_EQ(ColourAt(BackBuffer(), x, y), s.layer == 0 ? 0x0000FFu : 0xFFFFFFu)
                    << "star from " << s.x << "," << s.y << " frame " << frame;
                ++checked;
            }
            EXPECT_GT(checked, kCount / 2);
        }
    }
}

// The stars start in 0..width x 0..height, not offset by the area's corner, so the first frame
// wraps those above and left of the area. The x tests come first: a star that wraps sideways gets
// a random row inside the area and is not wrapped vertically again.
TEST_F(StarfieldTest, WrapAroundTestsXBeforeY) {
    constexpr int kLeft = 50, kTop = 40, kWidth = 200, kHeight = 150;
    struct Case {
        const char* name;
        bool (*fits)(const StartStar& s);
        std::pair<int, int> (*expect)(const StartStar& s, int random);
    };
    const Case cases[] = {
        {"left of and above the area",
         [](const StartStar& s) { return s.x < kLeft - 1 && s.y < kTop; },
         [](const StartStar& s, int r) { return std::pair{s.x + 1 + kWidth, kTop + r}; }},
        {"above the area only",
         [](const StartStar& s) { return s.x >= kLeft && s.x < kLeft + kWidth - 1 && s.y < kTop; },
         [](const StartStar& s, int r) { return std::pair{kLeft + r, s.y + kHeight}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t seed = 1;
        StartStar star{};
        for (;; ++seed) {
            star = Replay2D(seed, 1, kWidth, kHeight, 1)[0];
            if (c.fits(star)) break;
        }
        // The wrap's draw is the next one after the star's three.
        const bool wrapsX = star.x < kLeft - 1;
        const int random = RandomInt(wrapsX ? kHeight : kWidth);

        FX_Init();
        SeedRandom(seed);
        FX_CreateStarfield2D(1, 1, 1.0f, kLeft, kTop, kWidth, kHeight);
        ClearBackBuffer(0);
        FX_DrawStarfield2D();
        const auto [x, y] = c.expect(star, random);
        EXPECT_EQ(ColourAt(BackBuffer(), x, y), 0xFFFFFFu) << x << "," << y;
        EXPECT_EQ(LitPixels(BackBuffer()), 1);
    }
}

// A depth beyond 10 (a layer-0 star given a speed of 11.5) would index past the 11 layer colours;
// it takes entry 10.
TEST_F(StarfieldTest, DeepStarsTakeTheLastLayerColour) {
    SeedRandom(5);
    FX_CreateStarfield2D(300, 1, 11.5f, 0, 0, 600, 440);
    FX_SetStarLayerColour(10, 0x0000FF);
    ClearBackBuffer(0);
    FX_DrawStarfield2D();
    int red = 0, white = 0;
    const Surface& back = BackBuffer();
    for (int y = 0; y < back.height; ++y)
        for (int x = 0; x < back.width; ++x) {
            const uint32_t c = ColourAt(back, x, y);
            red += c == 0x0000FF;
            white += c == 0xFFFFFF;
            ASSERT_TRUE(c == 0 || c == 0x0000FF || c == 0xFFFFFF) << std::hex << c;
        }
    EXPECT_GT(red, 50);
    EXPECT_GT(white, 50);
}

TEST_F(StarfieldTest, EmptyAndFreedFieldsDrawNothing) {
    FX_CreateStarfield2D(0, 5, 0.5f, 0, 0, 600, 400);
    FX_DrawStarfield2D();
    EXPECT_EQ(LitPixels(BackBuffer()), 0);
    FX_CreateStarfield2D(500, 5, 0.5f, 0, 0, 600, 400);
    FX_FreeStarfield2D();
    FX_DrawStarfield2D();
    FX_CreateStarfield3D(0, 10.0f, 0, 0, 640, 480);
    FX_DrawStarfield3D();
    EXPECT_EQ(LitPixels(BackBuffer()), 0);
}

// A patched count of 2^31 - 1 would ask for tens of gigabytes; creation stops at a million stars,
// which still fill the area.
TEST_F(StarfieldTest, HugeCountsAreCapped) {
    FX_CreateStarfield2D(2147483647, 10, 0.5f, 0, 0, 640, 480);
    FX_DrawStarfield2D();
    EXPECT_GT(LitPixels(BackBuffer()), 640 * 480 / 2);
    ClearBackBuffer(0);
    FX_CreateStarfield3D(2147483647, 10.0f, 0, 0, 640, 480);
    FX_DrawStarfield3D();
    EXPECT_GT(LitPixels(BackBuffer()), 1000);
}

TEST_F(StarfieldTest, ThreeDStarsStayInTheirAreaInGrey) {
    constexpr int kLeft = 100, kTop = 50, kRight = 500, kBottom = 350;
    SeedRandom(11);
    FX_CreateStarfield3D(3000, 50.0f, kLeft, kTop, kRight, kBottom);
    FX_SetStarRotationX(1.0f);
    FX_SetStarRotationY(0.5f);
    FX_SetStarRotationZ(2.0f);
    int lit = 0;
    for (int frame = 0; frame < 40; ++frame) {
        ClearBackBuffer(0);
        FX_DrawStarfield3D();
        const Surface& back = BackBuffer();
        for (int y = 0; y < back.height; ++y)
            for (int x = 0; x < back.width; ++x) {
                const uint32_t c = ColourAt(back, x, y);
                if (c == 0) continue;
                ++lit;
                // Centres lie inside the area; a radius-3 circle reaches 3 pixels beyond it.
                ASSERT_TRUE(x >= kLeft - 3 && x < kRight + 3 && y >= kTop - 3 && y < kBottom + 3) << x << "," << y;
                const uint32_t g = c & 0xFF;
                ASSERT_EQ(c, Grey(g));
                ASSERT_GE(g, 50u);
            }
    }
    EXPECT_GT(lit, 1000);
}

// One star placed, through the speed, at a chosen depth d on the first frame (angles X 0, Y 4.6,
// Z 0: d = -sin(4.6) x + cos(4.6) z, screen offsets (cos(4.6) x + sin(4.6) z, y) x 256 / q with
// q = d + 278 rounded). With q 0 or less the star is behind the viewer: skipped, with no division
// by that zero. The star is picked so that both a far star and one behind the viewer at d = -1000,
// projected through its negative q, would land inside the 640 x 480 area: the skip is what keeps
// the second one off the screen.
TEST_F(StarfieldTest, StarsOnOrBehindTheEyePlaneAreSkipped) {
    const double sinY = std::sin(static_cast<double>(4.6f)), cosY = std::cos(static_cast<double>(4.6f));
    auto xFor = [&](double depth, int z) { return (depth - cosY * z) / -sinY; };
    auto inside = [&](double depth, int y, int z) {
        const double q = std::nearbyint(depth + 278.0);
        const double sx = (cosY * xFor(depth, z) + sinY * z) * 256.0 / q + 320.0, sy = y * 256.0 / q + 240.0;
        return sx > 10 && sx < 630 && sy > 10 && sy < 470;
    };
    uint32_t seed = 1;
    int x0 = 0, y0 = 0, z0 = 0;
    for (;; ++seed) {
        SeedRandom(seed);
        x0 = RandomInt(10000) - 5000;
        y0 = RandomInt(10000) - 5000;
        z0 = RandomInt(10000) - 5000;
        if (inside(4000.0, y0, z0) && inside(-1000.0, y0, z0)) break;
    }
    struct Case {
        double depth;
        bool drawn;
    };
    const Case cases[] = {{-278.0, false}, {-277.6, false}, {-290.0, false}, {-1000.0, false}, {4000.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        FX_Init();
        SeedRandom(seed);
        FX_CreateStarfield3D(1, static_cast<float>(x0 - xFor(c.depth, z0)), 0, 0, 640, 480);
        ClearBackBuffer(0);
        FX_DrawStarfield3D();
        EXPECT_EQ(LitPixels(BackBuffer()) > 0, c.drawn);
    }
}

}  // namespace
