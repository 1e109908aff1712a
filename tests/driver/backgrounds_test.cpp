// The driver's side of the background effects: fields turned into library arguments (bar phases
// and greys, the border bar's rows, the starfield's grey ramp, the background's gradients), the
// textured-quad fallback, and whole headless runs with all four effects on.
//
// Containers are built in memory (tests/support/raw_container.hpp); the per-place tests bring the
// platform, the display and the library up by hand and call the driver's functions directly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "driver/effects.hpp"
#include "fx/fx.hpp"
#include "tests/support/headless_screen.hpp"
#include "tests/support/raw_container.hpp"

namespace {

using headless_screen::AsStored;
using headless_screen::ColourAt;
using raw_container::RawContainer;

uint32_t Grey(uint32_t g) { return g | g << 8 | g << 16; }

class BackgroundsDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        box.SetScreen(2, 1280, 720, 15);
    }
    void TearDown() override { PlatformEnd(); }

    // What RunIntro does up to the set-up phase: settings read, layout computed, display open,
    // library initialised.
    void StartDriver() {
        PlatformInit();
        ASSERT_TRUE(box.Install());
        std::memset(&driverState, 0, sizeof driverState);
        driverState.screenMode = ReadInt32(BlockDAT, Settings::ScreenMode);
        driverState.settingsWidth = ReadInt32(BlockDAT, Settings::Width);
        driverState.settingsHeight = ReadInt32(BlockDAT, Settings::Height);
        ComputeLayoutValues(&driverState);
        if (driverState.screenMode >= 2) {
            ASSERT_TRUE(OpenFullScreen(driverState.settingsWidth, driverState.settingsHeight, "test"));
        } else {
            ASSERT_TRUE(OpenWindow(driverState.settingsWidth, driverState.settingsHeight, "test", 0x10000001));
            ASSERT_TRUE(OpenEmbeddedDisplay(640, 480));
        }
        for (int i = 0; i < Settings::FlagCount; ++i) driverState.flags[i] = ReadInt32(BlockDAT, 4 * i);
        driverState.logoMode = ReadInt32(BlockLG0, Logo::Mode);
        FX_Init();
    }

    RawContainer box;
};

TEST_F(BackgroundsDriverTest, MovingBarsBounceAboveTheCentreInRisingGreys) {
    box.SetInt32(BlockCOP, Copper::BarCount, 8);
    box.SetInt32(BlockCOP, Copper::BarSpeed, 3);
    box.SetInt32(BlockCOP, Copper::BarHeight, 16);
    box.SetInt32(BlockCOP, Copper::BarColour, 0xFFFFFF);
    StartDriver();
    ASSERT_EQ(driverState.barCentreY, 459);
    SetupMovingBars();
    SetupBorderBars();
    const uint32_t greys[8] = {32, 64, 96, 128, 159, 191, 223, 255};
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(i);
        const RasterBar bar = FX_GetBar(i);
        EXPECT_EQ(bar.kind, 1);
        EXPECT_EQ(bar.mode, 2);
        EXPECT_EQ(bar.amplitude, 254);
        EXPECT_EQ(bar.speed, 3.0f);
        EXPECT_EQ(bar.phase, static_cast<float>(860 + 8 * (i - 1)));
        const Surface* image = SpriteSurface(bar.image);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(ColourAt(*image, 100, 8), AsStored(Grey(greys[i - 1]), PixelFormat::Rgb565));
    }
    EXPECT_EQ(driverState.borderBarNumber, 9);
    EXPECT_EQ(FX_GetBar(9).kind, 0);
    EXPECT_EQ(SpriteHeight(FX_GetBar(9).image), 8);
}

TEST_F(BackgroundsDriverTest, BorderBarIsCentredOnRows104And615) {
    struct Case {
        int movingBars;  // moving bars set up first (their flag on), or -1 for none
        int barNumber;
    };
    const Case cases[] = {{-1, 1}, {0, 1}, {8, 9}, {-3, 1}};
    constexpr uint32_t kColour = 0x3080F0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movingBars);
        box.SetInt32(BlockRAS, 0, kColour);
        box.SetInt32(BlockCOP, Copper::BarCount, c.movingBars);
        box.SetInt32(BlockCOP, Copper::BarHeight, 16);
        StartDriver();
        if (c.movingBars != -1) SetupMovingBars();
        SetupBorderBars();
        EXPECT_EQ(driverState.borderBarNumber, c.barNumber);
        ClearBackBuffer(0);
        DrawBorderBars();
        const Surface& back = BackBuffer();
        const uint32_t full = AsStored(kColour, back.format);
        for (const int centre : {104, 615}) {
            for (const int x : {0, 640, 1279}) {
                EXPECT_EQ(ColourAt(back, x, centre), full) << centre;
                EXPECT_EQ(ColourAt(back, x, centre - 4), 0u) << centre;  // the bar's black top row
                EXPECT_NE(ColourAt(back, x, centre + 3), 0u) << centre;  // its last row, 1/4 shade
                EXPECT_EQ(ColourAt(back, x, centre - 5), 0u) << centre;
                EXPECT_EQ(ColourAt(back, x, centre + 4), 0u) << centre;
            }
        }
        PlatformEnd();
    }
}

TEST_F(BackgroundsDriverTest, StarLayersGetTheDriversGreyRamp) {
    struct Case {
        int layers;
        std::vector<uint32_t> greys;  // entries 1..10
    };
    const Case cases[] = {
        // 25.5 per step; 76.5 and 127.5 go to the even neighbours; layer 10 keeps the library's 255.
        {10, {51, 76, 102, 128, 153, 178, 204, 230, 255, 255}},
        {3, {170, 255, 255, 0, 0, 0, 0, 0, 0, 0}},
        // 21.25 per step; the library's own ramp (limited to 10 layers) is overwritten everywhere.
        {12, {42, 64, 85, 106, 128, 149, 170, 191, 212, 234}},
        {0, {255, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // infinite step: only the library's ramp
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers);
        box.SetInt32(BlockSTA, Starfield::Count, 100);
        box.SetInt32(BlockSTA, Starfield::LayersOrSpeed, c.layers);
        StartDriver();
        SetupStarfield();
        for (int k = 1; k <= 10; ++k) EXPECT_EQ(FX_StarLayerColour(k), c.greys[k - 1] ? Grey(c.greys[k - 1]) : 0) << k;
        PlatformEnd();
    }
}

TEST_F(BackgroundsDriverTest, BackgroundGradientsRunRoundTheColourCube) {
    box.SetFlag(Settings::FlagColourCycle, true);
    box.SetInt32(BlockCOP, Copper::BackgroundColour, 0xB49B9B);
    StartDriver();
    SetupTexturedQuads();
    ASSERT_EQ(driverState.texturedQuadsReady, 1);
    SetupColourCycle();
    const struct {
        int index;
        uint32_t colour;
    } entries[] = {{0, 0x009B9B},   {255, 0xB49B9B}, {256, 0xB49B9B}, {500, 0xB4009B}, {501, 0xB4009B},
                   {755, 0x00009B}, {756, 0x00009B}, {1000, 0x009B9B}, {1001, 0}};
    for (const auto& e : entries) EXPECT_EQ(FX_ColourTableEntry(e.index), e.colour) << e.index;
}

// A whole run, ended after `frames` frames; returns every frame as 0x00BBGGRR colours.
struct Frames {
    int width = 0, height = 0;
    std::vector<std::vector<uint32_t>> pixels;
};

void Capture(const Surface& frame, int, void* user) {
    Frames& f = *static_cast<Frames*>(user);
    f.width = frame.width;
    f.height = frame.height;
    std::vector<uint32_t> colours(static_cast<size_t>(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) colours[static_cast<size_t>(y) * frame.width + x] = ColourAt(frame, x, y);
    f.pixels.push_back(std::move(colours));
}

Frames RunFrames(const RawContainer& box, int frames) {
    Frames captured;
    HeadlessSetFrameHook(Capture, &captured);
    HeadlessPressButtonAfterFrames(frames);
    EXPECT_EQ(RunIntro(box.bytes.data(), box.bytes.size()), 0);
    HeadlessSetFrameHook(nullptr, nullptr);
    return captured;
}

TEST_F(BackgroundsDriverTest, FailedQuadsSwitchOffTheirEffectsWithoutSeeding) {
    // The generator's next number after a run that touches it nowhere.
    box.SetFlag(Settings::FlagColourCycle, false);
    RunFrames(box, 1);
    const int32_t untouched = RandomInt(1 << 30);
    box.SetInt32(BlockCOP, Copper::BackgroundColour, 0xB49B9B);

    struct Case {
        bool failQuads, colourCycle, bobs;
        int logoMode;
        int ready;
        bool tableFilled;
    };
    const Case cases[] = {
        {true, true, true, 3, 0, false},
        {true, true, false, 0, 0, false},
        {false, true, false, 0, 1, true},  // the background alone asks for quads
        {false, false, false, 0, 0, false},
        {true, false, false, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fail " << c.failQuads << " cycle " << c.colourCycle << " bobs "
                                        << c.bobs << " logo " << c.logoMode);
        HeadlessReset();
        HeadlessFailQuadInit(c.failQuads);
        box.SetFlag(Settings::FlagColourCycle, c.colourCycle);
        box.SetFlag(Settings::FlagBobs, c.bobs);
        box.SetInt32(BlockLG0, Logo::Mode, c.logoMode);
        const Frames frames = RunFrames(box, 2);
        EXPECT_EQ(driverState.texturedQuadsReady, c.ready);
        if (c.failQuads) {
            EXPECT_FALSE(FlagOn(Settings::FlagColourCycle));
            EXPECT_FALSE(FlagOn(Settings::FlagBobs));
            EXPECT_EQ(driverState.logoMode, 0);
        }
        EXPECT_EQ(FX_ColourTableEntry(0) != 0, c.tableFilled);
        EXPECT_EQ(RandomInt(1 << 30) == untouched, !c.tableFilled);
        bool anyLit = false;
        for (const auto& frame : frames.pixels)
            for (const uint32_t p : frame) anyLit |= p != 0;
        EXPECT_EQ(anyLit, c.tableFilled);
    }
}

// All four effects on, each in colours of its own so that every pixel tells who drew it: border
// bar red, moving bars yellow, background colours without red (base colour R 0, G 200, B 200),
// stars grey. Every class must appear, and only inside its rows.
struct WholeRunCase {
    int mode, width, height, kind;
};

class WholeRunTest : public BackgroundsDriverTest, public ::testing::WithParamInterface<WholeRunCase> {};

TEST_P(WholeRunTest, EveryEffectDrawsInsideItsRows) {
    const WholeRunCase& c = GetParam();
    box.SetScreen(c.mode, c.width, c.height, 15);
    for (const uint32_t flag : {Settings::FlagStarfield, Settings::FlagBorderBars, Settings::FlagMovingBars,
                                Settings::FlagColourCycle})
        box.SetFlag(flag, true);
    box.SetInt32(BlockSTA, Starfield::Count, 1000);
    box.SetInt32(BlockSTA, Starfield::LayersOrSpeed, 10);
    box.SetInt32(BlockSTA, Starfield::Kind, c.kind);
    box.SetFloat(BlockSTA, Starfield::PerFrame, 2.56f);
    for (const uint32_t axis : {Starfield::RotateX, Starfield::RotateY, Starfield::RotateZ}) box.SetInt32(BlockSTA, axis, 1);
    box.SetInt32(BlockRAS, 0, 0x0000FF);
    box.SetInt32(BlockCOP, Copper::BarCount, 8);
    box.SetInt32(BlockCOP, Copper::BarSpeed, 3);
    box.SetInt32(BlockCOP, Copper::BarHeight, 16);
    box.SetInt32(BlockCOP, Copper::BarColour, 0x00FFFF);
    box.SetInt32(BlockCOP, Copper::BackgroundColour, 0xC8C800);
    const Frames frames = RunFrames(box, 6);
    ASSERT_EQ(frames.pixels.size(), 6u);

    const DriverState& s = driverState;
    ASSERT_EQ(frames.width, s.displayWidth);
    const int b = s.borderSize, h = s.displayHeight, amplitude = (s.barCentreY + 50) / 2;
    // 3D stars are centred inside the area; their circles reach 3 rows beyond it.
    const int starTop = c.kind >= 2 ? b - 3 : b, starBottom = c.kind >= 2 ? h - b + 2 : h - b;
    const uint32_t red = AsStored(0x0000FF, BackBuffer().format);

    for (size_t f = 0; f < frames.pixels.size(); ++f) {
        SCOPED_TRACE(f);
        // The driver's start phases can lie past 720 (860..916 at 720 rows, 1220..1276 at 1080), where
        // mode 2 has not yet wrapped them: for up to two frames a bar may swing below the centre row.
        // From the third frame on every phase is in 360..720 and the bars bounce above it.
        const int barTop = s.barCentreY - 8 - amplitude;
        const int barBottom = f < 2 ? s.barCentreY + 7 + amplitude : s.barCentreY + 7;
        int background = 0, yellow = 0, grey = 0;
        for (int y = 0; y < frames.height; ++y) {
            for (int x = 0; x < frames.width; ++x) {
                const uint32_t p = frames.pixels[f][static_cast<size_t>(y) * frames.width + x];
                if (p == 0) continue;
                ASSERT_TRUE((y >= b - 8 && y < h - b + 7) || (y >= barTop && y <= barBottom))
                    << "lit outside the effects at " << x << "," << y;
                const uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, bl = p >> 16;
                // RGB565 can drop the red of a very dark bar row and leave its green; such pixels
                // tell nothing about who drew them.
                if (r < 16 && g < 16 && bl < 16) continue;
                if (r == 0) {
                    ASSERT_TRUE(y >= b && y < h - b) << "background at " << x << "," << y;
                    background += y < barTop;
                } else if (g == 0 && bl == 0) {
                    ASSERT_TRUE(y < b || y >= h - b - 1) << "border bar at " << x << "," << y;
                } else if (bl == 0) {
                    ASSERT_TRUE(y >= barTop && y <= barBottom) << "moving bar at " << x << "," << y;
                    ++yellow;
                } else {
                    ASSERT_GT(g, 0u);
                    ASSERT_TRUE(y >= starTop && y <= starBottom) << "star at " << x << "," << y;
                    ++grey;
                }
            }
        }
        for (const int x : {0, frames.width / 2, frames.width - 1}) {
            EXPECT_EQ(frames.pixels[f][static_cast<size_t>(b - 4) * frames.width + x], red);
            EXPECT_EQ(frames.pixels[f][static_cast<size_t>(h - b + 3) * frames.width + x], red);
        }
        EXPECT_GT(background, (barTop - b) * frames.width / 2);
        EXPECT_GT(yellow, frames.width);
        EXPECT_GT(grey, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, WholeRunTest,
                         ::testing::Values(WholeRunCase{2, 1280, 720, 0}, WholeRunCase{0, 1280, 720, 1},
                                           WholeRunCase{2, 1920, 1080, 2}));

}  // namespace
