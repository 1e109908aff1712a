// The driver's text effects in whole headless runs: where the scrollers and lines go, which fonts
// are loaded, and the still lines drawn centred with our own fonts stored packed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "production/production.hpp"

namespace {

std::vector<uint8_t> Asset(const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ReadWholeFileBytes(std::string(INTRO_SOURCE_DIR) + "/assets/" + name, &bytes, &error)) << error;
    return bytes;
}

// Full screen 1280 x 720, border 15 %, only the text effects asked for; both fonts stored packed.
ContainerImage TextProduction(bool main16, bool main32, bool top, bool bottom, bool topScrolls, bool bottomScrolls) {
    ContainerImage image = NewContainer(kDefaultMusicArea);
    SetInt32(image, BlockDAT, Settings::ScreenMode, 2);
    SetInt32(image, BlockDAT, Settings::Width, 1280);
    SetInt32(image, BlockDAT, Settings::Height, 720);
    SetInt32(image, BlockDAT, Settings::BorderPercent, 15);
    SetInt32(image, BlockDAT, Settings::FlagScroller16, main16);
    SetInt32(image, BlockDAT, Settings::FlagScroller32, main32);
    SetInt32(image, BlockDAT, Settings::FlagTopLine, top);
    SetInt32(image, BlockDAT, Settings::FlagBottomLine, bottom);
    SetInt32(image, BlockTGI, TextLines::TopScrolls, topScrolls);
    SetInt32(image, BlockTGI, TextLines::TopSpeed, -5);
    SetInt32(image, BlockTGI, TextLines::BottomScrolls, bottomScrolls);
    SetInt32(image, BlockTGI, TextLines::BottomSpeed, 2);
    SetInt32(image, BlockTGI, TextLines::Wave16Amplitude, 50);
    SetInt32(image, BlockTGI, TextLines::Wave16Speed, 7);
    SetInt32(image, BlockTGI, TextLines::Wave32Amplitude, 70);
    SetInt32(image, BlockTGI, TextLines::Wave32Speed, 8);
    std::string error;
    EXPECT_TRUE(SetTextSlot(image, 1, "AB", &error)) << error;
    EXPECT_TRUE(SetTextSlot(image, 2, "main scroller", &error)) << error;
    EXPECT_TRUE(SetTextSlot(image, 3, "big scroller", &error)) << error;
    EXPECT_TRUE(SetTextSlot(image, 4, "CD", &error)) << error;
    EXPECT_TRUE(WritePayload(image, *FindPayloadSlot("font16"), Asset("font16.png"), PackMode::Packed, &error)) << error;
    EXPECT_TRUE(WritePayload(image, *FindPayloadSlot("font32"), Asset("font32.png"), PackMode::Packed, &error)) << error;
    return image;
}

// What the first frame's hook saw of the text effects.
struct FirstFrame {
    bool seen = false;
    Scroller main16, main32, bottom, top;
    int font16 = 0, font32 = 0;
    std::string text3;
    // Leftmost and rightmost columns with any lit pixel in a band of rows, or -1.
    int inkLeft[2] = {-1, -1}, inkRight[2] = {-1, -1};
};

struct Band {
    int y, height;
};
constexpr Band kBands[2] = {{36, 32}, {662, 16}};  // top line, bottom line at 1280 x 720

void Capture(const Surface& frame, int frameIndex, void* user) {
    auto* seen = static_cast<FirstFrame*>(user);
    if (frameIndex != 0) return;
    seen->seen = true;
    seen->main16 = FX_GetScroller16(0);
    seen->main32 = FX_GetScroller32(0);
    seen->bottom = FX_GetScroller16(1);
    seen->top = FX_GetScroller32(1);
    seen->font16 = FX_FontSprite16(0);
    seen->font32 = FX_FontSprite32(0);
    seen->text3 = FX_GetText(3);
    for (int b = 0; b < 2; ++b)
        for (int y = kBands[b].y; y < kBands[b].y + kBands[b].height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (ReadPixel(frame, x, y) != 0) {
                    if (seen->inkLeft[b] < 0 || x < seen->inkLeft[b]) seen->inkLeft[b] = x;
                    seen->inkRight[b] = std::max(seen->inkRight[b], x);
                }
}

FirstFrame RunOneFrame(const ContainerImage& image) {
    FirstFrame seen;
    HeadlessReset();
    HeadlessPressButtonAfterFrames(1);
    HeadlessSetFrameHook(Capture, &seen);
    EXPECT_EQ(RunIntro(image.bytes.data(), image.bytes.size()), 0);
    HeadlessSetFrameHook(nullptr, nullptr);
    EXPECT_TRUE(seen.seen);
    return seen;
}

TEST(DriverTexts, ScrollersAndLinesStandOnTheirRows) {
    const FirstFrame f = RunOneFrame(TextProduction(true, true, true, true, true, true));
    EXPECT_EQ(f.main16.y, 352);
    EXPECT_EQ(f.main32.y, 344);
    EXPECT_EQ(f.top.y, 36);
    EXPECT_EQ(f.bottom.y, 662);
    EXPECT_EQ(f.main16.textNumber, 2);
    EXPECT_EQ(f.main32.textNumber, 3);
    EXPECT_EQ(f.bottom.textNumber, 4);
    EXPECT_EQ(f.top.textNumber, 1);
    for (const Scroller* s : {&f.main16, &f.main32, &f.bottom, &f.top}) {
        EXPECT_EQ(s->x, 0);
        EXPECT_EQ(s->fontNumber, 0);
    }
    EXPECT_EQ(f.main16.bufferWidth, 1280 + 32);
    EXPECT_EQ(f.main32.bufferWidth, 1280 + 64);
    // Main scrollers: one-pixel strips, phase step 1; the 16-pixel phase speed is negated.
    EXPECT_EQ(f.main16.waveOn, 1);
    EXPECT_EQ(f.main16.amplitude, 50);
    EXPECT_EQ(f.main16.phaseShift, -7.0f);
    EXPECT_EQ(f.main16.stripWidth, 1);
    EXPECT_EQ(f.main16.phaseStep, 1.0f);
    EXPECT_EQ(f.main32.amplitude, 70);
    EXPECT_EQ(f.main32.phaseShift, 8.0f);
    // The lines scroll flat at their speeds (the absolute value).
    EXPECT_EQ(f.bottom.waveOn, 0);
    EXPECT_EQ(f.bottom.speed, 2);
    EXPECT_EQ(f.top.speed, 5);
    // Both fonts decoded from their packed payloads.
    EXPECT_NE(f.font16, 0);
    EXPECT_NE(f.font32, 0);
    // Shutdown freed the main scrollers and the fonts.
    EXPECT_EQ(FX_GetScroller16(0).buffer, 0);
    EXPECT_EQ(FX_GetScroller32(0).buffer, 0);
    EXPECT_EQ(FX_FontSprite16(0), 0);
    EXPECT_EQ(FX_FontSprite32(0), 0);
}

TEST(DriverTexts, FontsAreLoadedOnlyForTheEffectsThatUseThem) {
    struct Case {
        bool main16, main32, top, bottom;
        bool font16, font32;
    };
    const Case cases[] = {
        {false, false, false, false, false, false},
        {true, false, false, false, true, false},
        {false, false, false, true, true, false},
        {false, true, false, false, false, true},
        {false, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.main16 << c.main32 << c.top << c.bottom);
        const FirstFrame f = RunOneFrame(TextProduction(c.main16, c.main32, c.top, c.bottom, false, false));
        EXPECT_EQ(f.font16 != 0, c.font16);
        EXPECT_EQ(f.font32 != 0, c.font32);
        EXPECT_EQ(f.text3, "big scroller ");  // texts are stored whatever the flags say
    }
}

// Still lines: "AB " in the 32-pixel font centred on 640 + 16 puts A and B in columns 608..671 of
// rows 36..67; "CD " in the 16-pixel font on 640 + 8 puts C and D in 624..655 of rows 662..677.
// The fonts' glyphs are centred in their cells, so the ink stands inside those columns and about
// evenly around column 640.
TEST(DriverTexts, StillLinesAreCentredOnTheScreen) {
    const FirstFrame f = RunOneFrame(TextProduction(false, false, true, true, false, false));
    EXPECT_EQ(f.top.buffer, 0);  // no scroller made for a still line
    EXPECT_EQ(f.bottom.buffer, 0);
    const int left[2] = {608, 624}, right[2] = {671, 655};
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b == 0 ? "top line" : "bottom line");
        ASSERT_GE(f.inkLeft[b], 0);
        EXPECT_GE(f.inkLeft[b], left[b]);
        EXPECT_LE(f.inkRight[b], right[b]);
        EXPECT_NEAR((f.inkLeft[b] + f.inkRight[b]) / 2.0, 640.0, 4.0);
    }
}

}  // namespace
