// The headless back end: the display log, the virtual clock, the scripted button, the presented
// frames and the audio sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio_output.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

// Queries, WindowExists, Flip and SleepMs add nothing to the log; only the calls that change the
// display do, and they appear in call order, closing with "end" from PlatformEnd.
TEST(Headless, LogsAWindowedRunInOrder) {
    HeadlessReset();
    PlatformInit();
    int w = 0, h = 0;
    QueryScreenModeSize(&w, &h);
    // Packs both sizes into one number so that one comparison checks the default mode of 1920 x
    // 1080.
    EXPECT_EQ(w * 10000 + h, 1920 * 10000 + 1080);
    ASSERT_TRUE(OpenWindow(1280, 720, "Demo", 0x10C00001));
    EXPECT_TRUE(BackBuffer().pixels == nullptr);  // no back buffer before the embedded display
    ASSERT_TRUE(OpenEmbeddedDisplay(640, 480));
    SetWindowClientSize(1280, 720);
    SetFrameRateCap(100);
    EXPECT_TRUE(WindowExists());
    ActivateWindow();
    ShowMainWindow();
    Flip();
    SleepMs(250);
    CloseDisplay();
    PlatformEnd();
    const std::vector<std::string> expected = {
        "window 1280x720 style=0x10C00001 title=Demo",
        "embedded 640x480 depth=32",
        "client 1280x720",
        "cap 100",
        "activate",
        "show",
        "close",
        "end",
    };
    EXPECT_EQ(HeadlessLog(), expected);
    // A cap of 100 makes the single Flip advance the clock by 1000 / 100 = 10 ms, and the sleep
    // adds 250.
    EXPECT_EQ(Ticks(), 10u + 250u);
}

TEST(Headless, FullScreenSizeDepthAndModeQuery) {
    HeadlessReset();
    PlatformInit();
    // The mode query reports the desktop size until a full-screen mode is opened, and afterwards
    // reports that mode's size.
    HeadlessSetDesktopSize(1024, 768);
    int w = 0, h = 0;
    QueryScreenModeSize(&w, &h);
    EXPECT_EQ(w, 1024);
    ASSERT_TRUE(OpenFullScreen(1280, 720, "Full"));
    EXPECT_EQ(HeadlessLog().back(), "fullscreen 1280x720 depth=16 title=Full");
    EXPECT_EQ(BackBuffer().format, PixelFormat::Rgb565);
    EXPECT_EQ(BackBuffer().width, 1280);
    EXPECT_FALSE(WindowExists());
    QueryScreenModeSize(&w, &h);
    EXPECT_EQ(w * 10000 + h, 1280 * 10000 + 720);
    // Widths of 0 and 16385 are refused.
    EXPECT_FALSE(OpenFullScreen(0, 720, "x"));
    EXPECT_FALSE(OpenFullScreen(16385, 720, "x"));
    PlatformEnd();
    HeadlessReset();
    // After this, every attempt to open a display fails, whether full screen or windowed.
    HeadlessFailDisplay(true);
    EXPECT_FALSE(OpenFullScreen(640, 480, "x"));
    EXPECT_FALSE(OpenWindow(640, 480, "x", 1));
}

TEST(Headless, ClockAdvancesByTheExactFramePeriod) {
    struct Case {
        int cap, flips;
        uint32_t ms;
    };
    // Three flips at 60 give 50 ms, not 3 * 16 = 48, so the clock counts exact 1000 / 60 periods
    // and truncates only the total. A cap of 0 gives the same times as 60.
    const Case cases[] = {{60, 1, 16}, {60, 3, 50}, {60, 60, 1000}, {100, 7, 70}, {0, 60, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap * 1000 + c.flips);
        HeadlessReset();
        SetFrameRateCap(c.cap);
        for (int i = 0; i < c.flips; ++i) Flip();
        EXPECT_EQ(Ticks(), c.ms);
        EXPECT_EQ(HeadlessFrameCount(), c.flips);
    }
}

TEST(Headless, ButtonFollowsTheScript) {
    HeadlessReset();
    EXPECT_FALSE(LeftButtonPressed());
    // The press shows up after the second Flip from here, and a count of 0 shows it at once.
    // Pressing the button does not ask the program to stop.
    HeadlessPressButtonAfterFrames(2);
    EXPECT_FALSE(LeftButtonPressed());
    Flip();
    EXPECT_FALSE(LeftButtonPressed());
    Flip();
    EXPECT_TRUE(LeftButtonPressed());
    HeadlessReset();
    HeadlessPressButtonAfterFrames(0);
    EXPECT_TRUE(LeftButtonPressed());
    EXPECT_FALSE(StopRequested());
}

// Filled through the hook's user pointer: one index and one top-left pixel per presented frame.
struct Seen {
    std::vector<int> indices;
    std::vector<uint32_t> firstPixels;
};

TEST(Headless, FramesArePresentedCopies) {
    HeadlessReset();
    PlatformInit();
    ASSERT_TRUE(OpenFullScreen(4, 2, "f"));
    Seen seen;
    HeadlessSetFrameHook(
        [](const Surface& frame, int index, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->indices.push_back(index);
            s->firstPixels.push_back(ReadPixel(frame, 0, 0));
        },
        &seen);
    // Colours put red in the low byte, so on the 565 surface 0x0000FF becomes 0xF800 and 0x00FF00
    // becomes 0x07E0.
    ClearBackBuffer(0x0000FF);
    Flip();
    ClearBackBuffer(0x00FF00);  // drawing after the flip leaves the presented frame alone
    EXPECT_EQ(ReadPixel(HeadlessLastFrame(), 3, 1), 0xF800u);
    Flip();
    EXPECT_EQ(seen.indices, (std::vector<int>{0, 1}));
    EXPECT_EQ(seen.firstPixels, (std::vector<uint32_t>{0xF800u, 0x07E0u}));
    PlatformEnd();
}

TEST(Headless, AudioIsRenderedOnRequest) {
    HeadlessReset();
    int16_t buffer[8] = {};
    // Before an output is opened no frames are rendered. Afterwards the callback fills frames * 2
    // interleaved samples, so 4 frames end with buffer[7] = 8.
    EXPECT_EQ(HeadlessRenderAudio(buffer, 4), 0);
    int calls = 0;
    ASSERT_TRUE(OpenAudioOutput(44100,
                                [](int16_t* stereo, int frames, void* user) {
                                    ++*static_cast<int*>(user);
                                    for (int i = 0; i < frames * 2; ++i) stereo[i] = int16_t(i + 1);
                                },
                                &calls));
    EXPECT_EQ(HeadlessRenderAudio(buffer, 4), 4);
    EXPECT_EQ(buffer[7], 8);
    EXPECT_EQ(calls, 1);
    CloseAudioOutput();
    EXPECT_EQ(HeadlessRenderAudio(buffer, 4), 0);
}

}  // namespace
