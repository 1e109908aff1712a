// The logo: centring, slicing, the four wobble modes, the phase, and what a missing image or missing
// textured quads leave on the screen. Most tests run the logo's set-up and drawing directly over a
// container made in the test; the last ones run the whole driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "driver/effects.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tests/support/image_fixtures.hpp"
#include "production/production.hpp"

namespace {

// Row r of the test logo is green (4r + 4): every row keeps its own colour in RGB565 too.
uint32_t RowColour(int row) { return uint32_t(4 * row + 4) << 8; }

// Encodes a PNG in which every pixel of row y has RowColour(y), so any pixel on screen tells which
// logo row it came from.
std::vector<uint8_t> RowCodedLogo(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) std::fill_n(pixels.begin() + y * width, width, RowColour(y));
    return image_fixtures::EncodePng(width, height, pixels);
}

// Writes the mode into the logo block and, when image is non-empty, stores it in the "logo"
// payload slot plain or packed; an empty image leaves the slot as NewContainer made it, which the
// tests use as the empty case.
ContainerImage LogoContainer(int mode, const std::vector<uint8_t>& image, PackMode pack = PackMode::Plain) {
    ContainerImage c = NewContainer(kDefaultMusicArea);
    SetInt32(c, BlockLG0, Logo::Mode, mode);
    std::string error;
    if (!image.empty()) {
        EXPECT_TRUE(WritePayload(c, *FindPayloadSlot("logo"), image, pack, &error)) << error;
    }
    return c;
}

// Frames are cleared to 0 before drawing, so any non-zero pixel is logo.
bool Drawn(int x, int y) { return ReadPixel(BackBuffer(), x, y) != 0; }
// Converts the row's colour to the back buffer's format first, so the same check works in RGB565
// and XRGB8888.
bool HasRow(int x, int y, int row) {
    const Surface& s = BackBuffer();
    return ReadPixel(s, x, y) == ConvertColour(RowColour(row), s.format);
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << ", " << r.y << ") " << r.width << " x " << r.height;
}
// Bounding box of the non-zero pixels; with none, x1 stays -1 and the all-zero Rect comes back,
// which the tests compare against for a black screen.
Rect DrawnRect(const Surface& s) {
    int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (ReadPixel(s, x, y) != 0) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Runs the logo's set-up and drawing without the driver: the display, the quads and the
// DriverState fields the logo reads are set by hand.
class LogoTest : public ::testing::Test {
protected:
    // Full screen (RGB565) or a window (XRGB8888, which shows alpha exactly).
    void Start(const ContainerImage& c, int width, int height, float phase = 0.0f, bool windowed = false) {
        // The copy lives in the fixture, so the bytes given to SetContainer stay alive after the
        // caller's temporary container is gone.
        container_ = c;
        ASSERT_TRUE(SetContainer(container_.bytes.data(), container_.bytes.size()));
        HeadlessReset();
        PlatformInit();
        if (windowed) {
            ASSERT_TRUE(OpenWindow(width, height, "logo", 0x10000001) && OpenEmbeddedDisplay(width, height));
        } else {
            ASSERT_TRUE(OpenFullScreen(width, height, "logo"));
        }
        ASSERT_TRUE(InitQuads());
        driverState = DriverState{};
        driverState.displayWidth = width;
        driverState.displayHeight = height;
        // Quads are marked ready so that SetupLogo takes the path of a run whose quads started;
        // LogoRun below shows the still logo that follows when they do not.
        driverState.texturedQuadsReady = 1;
        driverState.logoMode = ReadInt32(BlockLG0, Logo::Mode);
        driverState.logoPhase = phase;
        // SetupLogo comes last because it reads the mode and phase just stored; the tests below
        // expect sprite 1 freed after it in modes 2, 5, -1 and 1000 and kept in mode 0.
        SetupLogo();
    }
    void DrawFrame() {
        ClearBackBuffer(0);
        BeginQuads();
        DrawLogo(false);
        EndQuads();
    }
    // Ends in the reverse order of Start; tests that call Start several times free the logo and
    // end the platform themselves between cases, leaving only the last case to this.
    void TearDown() override {
        FreeLogo();
        CloseDisplay();
        PlatformEnd();
    }
    ContainerImage container_;
};

TEST_F(LogoTest, ModeZeroShowsTheLogoCentredAndStill) {
    // A 200 x 50 logo on 1280 x 720 is centred at ((1280 − 200) / 2, (720 − 50) / 2) = (540, 335),
    // so its last pixel is at (739, 384).
    Start(LogoContainer(0, RowCodedLogo(200, 50)), 1280, 720);
    DrawFrame();
    EXPECT_EQ(DrawnRect(BackBuffer()), (Rect{540, 335, 200, 50}));
    EXPECT_TRUE(HasRow(540, 335, 0));
    EXPECT_TRUE(HasRow(739, 384, 49));
    // Mode 0 keeps the logo whole as sprite 1 instead of slicing it.
    EXPECT_TRUE(IsSpriteValid(1));
}

TEST_F(LogoTest, WobbleModesCutRowsOneToHeightMinusOne) {
    // Mode 2, first frame: every slice keeps its own row; row 0 is never cut.
    Start(LogoContainer(2, RowCodedLogo(200, 50)), 1280, 720);
    EXPECT_FALSE(IsSpriteValid(1)) << "the logo sprite is freed once sliced";
    DrawFrame();
    std::set<int> rows;
    // Only the leftmost drawn pixel of each screen row is checked, in columns 500..799, wide
    // enough for the sideways shift; screen row y must hold logo row y − 335.
    for (int y = 0; y < 720; ++y)
        for (int x = 500; x < 800; ++x)
            if (Drawn(x, y)) {
                rows.insert(y);
                EXPECT_TRUE(HasRow(x, y, y - 335)) << x << ", " << y;
                break;
            }
    // Rows 1..49 of the 50 give 49 screen rows, 336 to 384; row 0, which would stand at 335, is
    // not drawn.
    ASSERT_EQ(rows.size(), 49u);
    EXPECT_EQ(*rows.begin(), 336);
    EXPECT_EQ(*rows.rbegin(), 384);
}

TEST_F(LogoTest, SliceOneLandsWhereItsModeSays) {
    struct Case {
        const char* name;
        int mode, height;
        float phase;  // before the frame
        int x, y;     // where slice 1 starts
        bool opaque;
    };
    const Case cases[] = {
        // a = 3.0: 20 x SinDeg(3.0) = 1.05.
        {"mode 2, first frame", 2, 720, 0.0f, 541, 336, true},
        // phase 358.5 and a = 360.0: CosDeg is 1, the slice 20 rows below its own.
        {"mode 1 at cos 1", 1, 720, 357.0f, 540, 356, true},
        // 40 x SinDeg(3.0) = 2.09; mode 3 adds 721 / 2.0, mode 4 adds 721 / 2 = 360.
        {"mode 3, odd height", 3, 721, 0.0f, 540, 363, false},
        {"mode 4, odd height", 4, 721, 0.0f, 540, 362, true},
        {"mode 4, even height", 4, 720, 0.0f, 540, 362, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(LogoContainer(c.mode, RowCodedLogo(200, 50)), 1280, c.height, c.phase);
        DrawFrame();
        // The slice must start exactly at (x, y) and span 200 columns, with nothing just left of
        // it, right of it or above its first pixel; mode 3 blends, so its colour differs from the
        // row's even where it is drawn.
        EXPECT_TRUE(Drawn(c.x, c.y));
        EXPECT_EQ(HasRow(c.x, c.y, 1), c.opaque);
        EXPECT_TRUE(Drawn(c.x + 199, c.y));
        EXPECT_FALSE(Drawn(c.x - 1, c.y));
        EXPECT_FALSE(Drawn(c.x + 200, c.y));
        EXPECT_FALSE(Drawn(c.x, c.y - 1));
        FreeLogo();
        PlatformEnd();
    }
}

TEST_F(LogoTest, ModeThreeAlphaStaysWithinFiftyAndTwoHundredFifty) {
    // One white slice over black in 32 bits: each channel shows its alpha exactly. A whole phase
    // cycle (241 frames) sweeps the sine through both ends.
    Start(LogoContainer(3, image_fixtures::SolidPng(20, 2, 0xFFFFFF)), 640, 480, 0.0f, true);
    int lowest = 255, highest = 0;
    // The phase steps 1.5 per frame, so 240 frames cover 240 × 1.5 = 360 degrees.
    for (int frame = 0; frame < 241; ++frame) {
        DrawFrame();
        int seen = 0;
        for (int y = 0; y < 480; ++y)
            if (Drawn(320, y)) {
                const int red = int(PixelToColour(ReadPixel(BackBuffer(), 320, y), PixelFormat::Xrgb8888) & 0xFF);
                lowest = std::min(lowest, red);
                highest = std::max(highest, red);
                ++seen;
            }
        ASSERT_EQ(seen, 1) << "frame " << frame;
    }
    EXPECT_EQ(lowest, 50);
    EXPECT_EQ(highest, 250);
}

TEST_F(LogoTest, PhaseAdvancesAndIsSetBackAfter360) {
    struct Case {
        int mode;
        float before, after;
    };
    // Modes 1, 2 and 5 add 1.5 per frame and mode 0 leaves the phase alone; 358.5 + 1.5 = 360 is
    // kept, while 359 + 1.5 = 360.5 and 360 + 1.5 = 361.5 go back to exactly 0, not to 0.5 or 1.5.
    const Case cases[] = {{2, 0.0f, 1.5f}, {2, 358.5f, 360.0f}, {2, 359.0f, 0.0f}, {1, 360.0f, 0.0f},
                          {5, 10.0f, 11.5f}, {0, 10.0f, 10.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " from " << c.before);
        Start(LogoContainer(c.mode, RowCodedLogo(20, 4)), 320, 240, c.before);
        DrawFrame();
        EXPECT_EQ(driverState.logoPhase, c.after);
        FreeLogo();
        PlatformEnd();
    }
}

TEST_F(LogoTest, ModesOutsideOneToFourAreSlicedAndNeverDrawn) {
    // Such modes still slice the logo and free sprite 1, yet three frames leave the screen black.
    for (int mode : {5, -1, 1000}) {
        SCOPED_TRACE(mode);
        Start(LogoContainer(mode, RowCodedLogo(200, 50)), 1280, 720);
        EXPECT_FALSE(IsSpriteValid(1));
        for (int frame = 0; frame < 3; ++frame) DrawFrame();
        EXPECT_EQ(DrawnRect(BackBuffer()), Rect{});
        PlatformEnd();
    }
}

TEST_F(LogoTest, AnEmptyOrDamagedSlotDrawsNothing) {
    // Cutting the PNG in half leaves a payload that cannot be decoded; the null pointer case below
    // leaves the slot empty instead.
    const std::vector<uint8_t> damaged = [] {
        std::vector<uint8_t> png = RowCodedLogo(200, 50);
        png.resize(png.size() / 2);
        return png;
    }();
    for (int mode : {0, 2}) {
        for (const std::vector<uint8_t>* image : {&damaged, static_cast<const std::vector<uint8_t>*>(nullptr)}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (image ? " damaged" : " empty"));
            Start(LogoContainer(mode, image ? *image : std::vector<uint8_t>{}), 1280, 720);
            // Neither mode 0 nor mode 2 gets a sprite from such a slot, and the frame stays black.
            EXPECT_FALSE(IsSpriteValid(1));
            DrawFrame();
            EXPECT_EQ(DrawnRect(BackBuffer()), Rect{});
            FreeLogo();
            PlatformEnd();
        }
    }
}

TEST_F(LogoTest, PackedLogoShowsTheSameAsPlain) {
    Start(LogoContainer(2, RowCodedLogo(200, 50), PackMode::Plain), 1280, 720);
    DrawFrame();
    // The plain frame is copied out before the second Start reuses the back end.
    const std::vector<uint8_t> plain(BackBuffer().pixels, BackBuffer().pixels + BackBuffer().pitch * 720);
    PlatformEnd();
    Start(LogoContainer(2, RowCodedLogo(200, 50), PackMode::Packed), 1280, 720);
    // The packed payload begins with the four bytes "KLUV", which shows it really went in packed
    // before the two frames are compared byte for byte.
    ASSERT_EQ(LoadU32(BlockContents(BlockLG0) + Logo::Image), LoadU32(reinterpret_cast<const uint8_t*>("KLUV")));
    DrawFrame();
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), BackBuffer().pixels));
}

// ---- Whole runs --------------------------------------------------------------------------------

struct Capture {
    std::vector<Rect> rects;
};
// Records each frame's drawn bounding box through the headless frame hook.
void Record(const Surface& frame, int, void* user) { static_cast<Capture*>(user)->rects.push_back(DrawnRect(frame)); }

// failQuads makes the headless back end fail the quads' set-up, so the driver runs without them;
// the hook is removed afterwards so later runs do not write into this call's local Capture.
std::vector<Rect> RunFrames(const ContainerImage& c, int frames, bool failQuads) {
    Capture capture;
    HeadlessReset();
    HeadlessFailQuadInit(failQuads);
    HeadlessPressButtonAfterFrames(frames);
    HeadlessSetFrameHook(&Record, &capture);
    EXPECT_EQ(RunIntro(c.bytes.data(), c.bytes.size()), 0);
    HeadlessSetFrameHook(nullptr, nullptr);
    return capture.rects;
}

// Turns the logo on in a full screen 1280 x 720 production, the size the fixture tests use, so the
// same coordinates apply.
ContainerImage FullScreenLogo(int mode, const std::vector<uint8_t>& image) {
    ContainerImage c = LogoContainer(mode, image);
    SetInt32(c, BlockDAT, Settings::ScreenMode, 2);
    SetInt32(c, BlockDAT, Settings::Width, 1280);
    SetInt32(c, BlockDAT, Settings::Height, 720);
    SetInt32(c, BlockDAT, Settings::FlagLogo, 1);
    return c;
}

TEST(LogoRun, WithoutTexturedQuadsTheLogoIsShownStill) {
    const ContainerImage c = FullScreenLogo(2, RowCodedLogo(200, 50));
    // Without quads mode 2 shows the whole logo centred as mode 0 does, and it does not move
    // between frames.
    const std::vector<Rect> still = RunFrames(c, 2, true);
    ASSERT_EQ(still.size(), 2u);
    EXPECT_EQ(still[0], (Rect{540, 335, 200, 50}));
    EXPECT_EQ(still[1], still[0]);
    // With quads the same production wobbles: row 0 is gone and the rows move sideways.
    const std::vector<Rect> wobbling = RunFrames(c, 2, false);
    ASSERT_EQ(wobbling.size(), 2u);
    // With quads row 0 is not drawn, so the top is 336, and the two frames differ as the phase
    // moves.
    EXPECT_EQ(wobbling[0].y, 336);
    EXPECT_NE(wobbling[0], wobbling[1]);
}

TEST(LogoRun, AnAllZeroLogoBlockDrawsNothing) {
    // Mode 0 and no image written leave the logo block all zero; the logo flag is still on, yet
    // each of the three frames is black.
    for (int frame = 0; const Rect& r : RunFrames(FullScreenLogo(0, {}), 3, false)) {
        SCOPED_TRACE(frame++);
        EXPECT_EQ(r, Rect{});
    }
}

}  // namespace
