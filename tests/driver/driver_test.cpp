// The driver's order of life on the headless back end: container layout, the settings phase's
// derived values, and whole runs ended by the scripted mouse button.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "platform/headless/headless.hpp"
#include "production/production.hpp"

namespace {

// Starts from a default container and writes only the four screen values into the settings block;
// every other setting, the flags included, stays as NewContainer left it.
ContainerImage ScreenSettings(int mode, int width, int height, int percent) {
    ContainerImage image = NewContainer(kDefaultMusicArea);
    SetInt32(image, BlockDAT, Settings::ScreenMode, mode);
    SetInt32(image, BlockDAT, Settings::Width, width);
    SetInt32(image, BlockDAT, Settings::Height, height);
    SetInt32(image, BlockDAT, Settings::BorderPercent, percent);
    return image;
}

// Resets the headless back end first so that the log, frame count and scripted click of an earlier
// run do not carry over, then returns RunIntro's exit code.
int RunProduction(const ContainerImage& image, int pressAfterFrames) {
    HeadlessReset();
    HeadlessPressButtonAfterFrames(pressAfterFrames);
    return RunIntro(image.bytes.data(), image.bytes.size());
}

// Matches whole log lines only, so "cap 60" is not found inside a longer line that merely contains
// it.
bool LogHas(const std::string& line) {
    for (const std::string& l : HeadlessLog())
        if (l == line) return true;
    return false;
}

}  // namespace

// An off-by-one here would break every production written by a tool that patches by label.
TEST(Container, LabelsAndSizesStandWhereTheFormatPutsThem) {
    // The shipped data's music area of 2,008 bytes puts the first group's blocks at these places.
    const ContainerLayout shipped = MakeLayout(2008);
    // Each block is an 8-byte label followed by its content, packed end to end: 0 + 8 + 96 = 104,
    // 104 + 8 + 28 = 140, and so on up to the last, empty block at 1,032,976.
    const uint32_t expectedLabels[BlockCount] = {0,    104,  140,  152,  180,     220,     2240,
                                                 264392, 526544, 788700, 792804, 885000, 1032976};
    const uint32_t expectedSizes[BlockCount] = {96,     28,   4,     20,    32,     2012, 262144,
                                                262144, 262148, 4096, 92188, 147968, 0};
    for (int b = 0; b < BlockCount; ++b) {
        SCOPED_TRACE(kBlockKinds[b]);
        EXPECT_EQ(shipped.labelOffset[b], expectedLabels[b]);
        EXPECT_EQ(shipped.contentSize[b], expectedSizes[b]);
    }
    // The total is the last label plus its 8 bytes: 1,032,976 + 8 = 1,032,984.
    EXPECT_EQ(shipped.totalSize, 1032984u);

    const ContainerImage image = NewContainer(kDefaultMusicArea);
    for (int b = 0; b < BlockCount; ++b) {
        const uint8_t* label = image.bytes.data() + image.layout.labelOffset[b];
        // A label is "KLUV", the block's kind and a NUL in exactly eight bytes, so each kind name
        // must be three characters for the strings to compare equal.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(label), 8), std::string("KLUV") + kBlockKinds[b] + '\0');
    }
    ContainerLayout recovered;
    // The layout is rebuilt from the image length alone, and the music area read back must be the
    // one the image was made with.
    ASSERT_TRUE(LayoutFromSize(image.bytes.size(), &recovered));
    EXPECT_EQ(recovered.musicArea, kDefaultMusicArea);
}

TEST(Reader, TextsStopAtTheirFieldAndFieldsAtTheirBlock) {
    // A music area of 16 keeps the image small.
    ContainerImage image = NewContainer(16);
    // A title without NUL reads as its 31 characters; a text slot without NUL as 1,023.
    std::memset(image.bytes.data() + image.layout.contentOffset[BlockDAT] + Settings::Title, 'T', 32);
    std::memset(image.bytes.data() + image.layout.contentOffset[BlockTXT], 'x', 1024);
    // Bytes after a NUL (left from a longer earlier text) are ignored.
    std::memcpy(image.bytes.data() + image.layout.contentOffset[BlockTXT] + 1024, "hi\0old text", 11);
    // ReadText and ReadInt32 below take no image, so they read whatever container was last made
    // current here.
    ASSERT_TRUE(SetContainer(image.bytes.data(), image.bytes.size()));
    EXPECT_EQ(ReadText(BlockDAT, Settings::Title, Settings::TitleBytes), std::string(31, 'T'));
    EXPECT_EQ(ReadText(BlockTXT, 0, 1024), std::string(1023, 'x'));
    EXPECT_EQ(ReadText(BlockTXT, 1024, 1024), "hi");
    EXPECT_EQ(ReadInt32(BlockRAS, 2), 0);  // would cross the block's end
    // A length that matches no layout is refused; 100 bytes is less than the first block's label
    // and content (8 + 96 = 104) in the layout checked above.
    EXPECT_FALSE(SetContainer(image.bytes.data(), 100));
}

TEST(SettingsPhase, DerivedValues) {
    struct Case {
        int mode, width, height, percent;
        int displayWidth, displayHeight, border, top, bottom, barCentre;
    };
    // Modes 2 and 5 keep the asked size while 0, 1 and -1 fall back to 640 x 480; the border is
    // display height × percent / 100 (720 × 15 / 100 = 108, 480 × 15 / 100 = 72); the top line is
    // border / 2 − 18, never below 0 (108 → 36, 162 → 63); the bar centre is height / 2 + 99
    // whatever the border.
    const Case cases[] = {
        {2, 1280, 720, 15, 1280, 720, 108, 36, 662, 459},
        {2, 1920, 1080, 15, 1920, 1080, 162, 63, 995, 639},
        {5, 1280, 720, 15, 1280, 720, 108, 36, 662, 459},
        {0, 1280, 720, 15, 640, 480, 72, 18, 440, 339},
        {1, 1280, 720, 15, 640, 480, 72, 18, 440, 339},
        {-1, 1280, 720, 15, 640, 480, 72, 18, 440, 339},
        {2, 1280, 720, 0, 1280, 720, 0, 0, 704, 459},
        // Percentages beyond 0..100 are held there (a border larger than the screen, or an
        // overflowing conversion, would follow otherwise).
        {2, 1280, 720, 2000000000, 1280, 720, 720, 342, 356, 459},
        {2, 1280, 720, -50, 1280, 720, 0, 0, 704, 459},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.width << "x" << c.height << " " << c.percent << "%");
        const ContainerImage image = ScreenSettings(c.mode, c.width, c.height, c.percent);
        // The percentage is never put into DriverState below, so ComputeLayoutValues has to take
        // it from the container made current here.
        ASSERT_TRUE(SetContainer(image.bytes.data(), image.bytes.size()));
        DriverState s{};
        s.screenMode = c.mode, s.settingsWidth = c.width, s.settingsHeight = c.height;
        ComputeLayoutValues(&s);
        EXPECT_EQ(s.displayWidth, c.displayWidth);
        EXPECT_EQ(s.displayHeight, c.displayHeight);
        EXPECT_EQ(s.borderSize, c.border);
        EXPECT_EQ(s.topLineY, c.top);
        EXPECT_EQ(s.bottomLineY, c.bottom);
        EXPECT_EQ(s.barCentreY, c.barCentre);
    }
}

TEST(Run, AllFlagsOffGivesBlackFramesUntilTheClick) {
    const ContainerImage image = ScreenSettings(2, 320, 200, 15);
    // The click comes after five frames, so exactly five are drawn, and with every flag off each
    // pixel of the last one is 0.
    ASSERT_EQ(RunProduction(image, 5), 0);
    EXPECT_EQ(HeadlessFrameCount(), 5);
    const Surface& frame = HeadlessLastFrame();
    ASSERT_EQ(frame.width, 320);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) ASSERT_EQ(ReadPixel(frame, x, y), 0u) << x << "," << y;
    // With both main scroller flags off the cap is 60, and "end" is the log's last line once the
    // run has shut down.
    EXPECT_TRUE(LogHas("cap 60"));
    EXPECT_EQ(HeadlessLog().back(), "end");
}

TEST(Run, ButtonHeldAtStartShowsExactlyOneFrame) {
    // Even with the button down before the first frame, one frame is drawn before the click is
    // seen.
    ASSERT_EQ(RunProduction(ScreenSettings(2, 320, 200, 15), 0), 0);
    EXPECT_EQ(HeadlessFrameCount(), 1);
}

TEST(Run, DisplayOpensAsTheSettingsSay) {
    const std::string title31 = "Thirty-one characters of title!";
    ASSERT_EQ(title31.size(), 31u);
    struct Case {
        int mode, width, height;
        uint32_t style;
        std::vector<std::string> lines;
    };
    // Full screen opens at the settings' size in 16-bit depth; a window opens at the settings'
    // size with the stored style 0x40000 combined with the bits 0x10000001, then an embedded 640 x
    // 480 32-bit display, then it is activated and shown.
    const Case cases[] = {
        {2, 1280, 720, 0, {"fullscreen 1280x720 depth=16 title=" + title31}},
        {0, 800, 600, 0x40000,
         {"window 800x600 style=0x10040001 title=" + title31, "embedded 640x480 depth=32", "client 800x600",
          "activate", "show"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ContainerImage image = ScreenSettings(c.mode, c.width, c.height, 15);
        std::string error;
        // The title goes through the manifest field named "title"; 31 characters is the longest
        // that fits with its NUL.
        ASSERT_TRUE(SetFieldFromText(image, *FindField("title"), title31, &error)) << error;
        SetInt32(image, BlockDAT, Settings::WindowStyle, static_cast<int32_t>(c.style));
        ASSERT_EQ(RunProduction(image, 1), 0);
        // Each expected line must appear somewhere in the log; their order is not checked.
        for (const std::string& line : c.lines) EXPECT_TRUE(LogHas(line)) << line;
    }
}

TEST(Run, FrameRateCapFollowsTheMainScrollers) {
    struct Case {
        int flag16, flag32, cap;
    };
    // A flag counts as on whatever its non-zero value; 1 and -1 do not cancel out.
    for (const Case c : {Case{0, 0, 60}, Case{1, 0, 100}, Case{0, 7, 100}, Case{1, -1, 100}}) {
        // The cap is 100 when either main scroller is on and 60 when neither is.
        SCOPED_TRACE(testing::Message() << c.flag16 << " " << c.flag32);
        ContainerImage image = ScreenSettings(2, 64, 64, 0);
        SetInt32(image, BlockDAT, Settings::FlagScroller16, c.flag16);
        SetInt32(image, BlockDAT, Settings::FlagScroller32, c.flag32);
        ASSERT_EQ(RunProduction(image, 1), 0);
        EXPECT_TRUE(LogHas("cap " + std::to_string(c.cap)));
    }
}

TEST(Run, ImpossibleDisplaysEndWithExitCodeOne) {
    struct Case {
        int mode, width, height;
    };
    // A negative or zero size, a size too large to open and a window of width INT32_MIN each end
    // the run with 1; in mode 0 the window still takes the settings' width although the embedded
    // display is 640 x 480.
    for (const Case c : {Case{2, -5, 720}, Case{2, 1280, 0}, Case{2, 100000, 100000}, Case{0, INT32_MIN, 5}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.width << "x" << c.height);
        EXPECT_EQ(RunProduction(ScreenSettings(c.mode, c.width, c.height, 15), 1), 1);
    }
}

TEST(Run, AnySettingsBytesRunOrExitCleanly) {
    // Every flag on over an otherwise empty production, with odd values in the settings record.
    ContainerImage image = ScreenSettings(2, 333, 77, 99);
    // The flags are the first FlagCount 32-bit words of the settings block; -1 and 7 here both
    // count as on.
    for (int i = 0; i < Settings::FlagCount; ++i) SetInt32(image, BlockDAT, 4 * i, i % 2 ? 7 : -1);
    // A title of 32 0xFF bytes has no NUL, so the reader stops at the field's 31-character limit.
    std::memset(image.bytes.data() + image.layout.contentOffset[BlockDAT] + Settings::Title, 0xFF, 32);
    std::memset(image.bytes.data() + image.layout.contentOffset[BlockSTA], 0xFF, 28);
    std::memset(image.bytes.data() + image.layout.contentOffset[BlockCOP], 0x7F, 20);
    // Exit code 0 after the click at frame three is all that is asked: the odd bytes must neither
    // stop the display opening nor break the run.
    EXPECT_EQ(RunProduction(image, 3), 0);
}
