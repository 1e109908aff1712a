// Colour table gradients and the colour-cycling background, seen on the screen.
//
// The background here covers a 256 x 256 area at (10, 20), so its quad (438 x 256, drawn at x -91
// in the target) maps target row Y to texture row Y and target column 217 to texture column 180.
// With the row wave off the texture equals the wave image, whose pixel (i, r) is colour-strip row
// c + r - (w - 256), c the rounded offset and w the column's wave shift. Every table entry gets its
// own colour, never black: red = entry & 255, green = entry >> 8, blue 0x80.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fx/fx.hpp"
#include "tests/support/headless_screen.hpp"

namespace {

using headless_screen::AsStored;
using headless_screen::ColourAt;

constexpr int kAreaX = 10, kAreaY = 20, kArea = 256;

uint32_t EntryColour(int entry) { return static_cast<uint32_t>(entry & 0xFF) | (entry >> 8) << 8 | 0x800000u; }

void FillDistinctTable() {
    for (int i = 0; i < kColourTableSize; ++i) FX_SetColourGradient(i, i, EntryColour(i), 0);
}

// A fresh screen of the format, quads ready, the background created over the test area.
void StartBackground(PixelFormat format) {
    ASSERT_TRUE(headless_screen::Open(format, 640, 480));
    ASSERT_TRUE(InitQuads());
}

std::vector<uint32_t> AreaPixels() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kArea; ++y)
        for (int x = 0; x < kArea; ++x) pixels.push_back(ReadPixel(BackBuffer(), kAreaX + x, kAreaY + y));
    return pixels;
}

class ColourCycleTest : public ::testing::Test {
protected:
    void TearDown() override { PlatformEnd(); }
};

TEST_F(ColourCycleTest, GradientsRoundHalvesToEvenAndStayInsideTheTable) {
    ASSERT_TRUE(headless_screen::Open(PixelFormat::Xrgb8888, 640, 480));
    FX_SetColourGradient(0, 255, 0x000000, 0xFFFFFF);
    for (int i = 0; i <= 255; ++i) ASSERT_EQ(FX_ColourTableEntry(i), static_cast<uint32_t>(i * 0x010101)) << i;

    struct Case {
        int first, last;
        uint32_t from, to;
        std::vector<std::pair<int, uint32_t>> entries;  // index, colour after the call
    };
    const Case cases[] = {
        {300, 302, 0x000000, 0x000001, {{300, 0}, {301, 0}, {302, 1}}},  // 0, 0.5 -> 0, 1
        {400, 400, 0x0000AA, 0x00BB00, {{399, 0}, {400, 0xAA}, {401, 0}}},
        {500, 499, 0x0000AA, 0x00BB00, {{499, 0}, {500, 0}}},
        {900, 1001, 0x000000, 0x660000, {{900, 0}, {1000, 0x650000}, {1001, 0x660000}}},
        {-1, 5, 0xFFFFFF, 0xFFFFFF, {{0, 0}, {5, 0x050505}}},       // reaches outside: ignored
        {1000, 1002, 0xFFFFFF, 0xFFFFFF, {{1000, 0x650000}, {1001, 0x660000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        FX_SetColourGradient(c.first, c.last, c.from, c.to);
        for (const auto& [index, colour] : c.entries) EXPECT_EQ(FX_ColourTableEntry(index), colour) << index;
    }
    EXPECT_EQ(FX_ColourTableEntry(1002), 0u);
    EXPECT_EQ(FX_ColourTableEntry(-1), 0u);
}

// The colour strip is seen through the whole pipeline: column 180 of the wave image with amplitude
// 256 and step 1 (or 3) has w = 256 (or -256); with amplitude 0 every column has w = 0.
TEST_F(ColourCycleTest, StripRowsHoldTheTableCyclically) {
    struct Case {
        int amplitude, step;
        float speed;  // -256 gives c = 0; 744 gives c = 1000, which is not wrapped
        int x, row;
        int entry;  // -1: the slice does not reach this row and the target stays black
    };
    const Case cases[] = {
        {256, 1, -256.0f, 217, 0, 744},   // strip row 0
        {256, 1, -256.0f, 217, 255, 999}, // strip row 255
        {0, 0, -256.0f, 100, 0, 0},       // strip row 256
        {256, 1, 744.0f, 217, 255, 999},  // strip row 1255
        {0, 0, 744.0f, 100, 0, 0},        // strip row 1256
        {0, 0, 744.0f, 100, 255, 255},    // strip row 1511
        {256, 3, -256.0f, 217, 0, 256},   // w = -256: strip row 512
        {256, 3, 744.0f, 217, 0, -1},     // the slice from row 1000 is cut at the strip's end
        {256, 3, 744.0f, 217, 255, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "amplitude " << c.amplitude << " step " << c.step << " speed "
                                        << c.speed << " pixel " << c.x << "," << c.row);
        StartBackground(PixelFormat::Xrgb8888);
        FillDistinctTable();
        FX_CreateColourCycle(kAreaX, kAreaY, kArea, kArea);
        FX_SetColourCycleWaves(c.amplitude, c.step, 0, 0, c.speed);
        FX_DrawColourCycle();
        EXPECT_EQ(ColourAt(BackBuffer(), kAreaX + c.x, kAreaY + c.row), c.entry < 0 ? 0 : EntryColour(c.entry));
        PlatformEnd();
    }
}

TEST_F(ColourCycleTest, RowAmplitudeIsLimitedTo29) {
    auto framesWith = [](int rowAmplitude) {
        StartBackground(PixelFormat::Xrgb8888);
        FillDistinctTable();
        FX_CreateColourCycle(kAreaX, kAreaY, kArea, kArea);
        FX_SetColourCycleWaves(220, 1, rowAmplitude, 2, 3.0f);
        std::vector<uint32_t> frames;
        for (int i = 0; i < 3; ++i) {
            FX_DrawColourCycle();
            const std::vector<uint32_t> area = AreaPixels();
            frames.insert(frames.end(), area.begin(), area.end());
        }
        PlatformEnd();
        return frames;
    };
    const std::vector<uint32_t> at29 = framesWith(29);
    EXPECT_EQ(framesWith(135), at29);
    EXPECT_NE(framesWith(28), at29);
}

// An infinite speed makes the offset infinite: every slice starts at strip row 0 and the colours
// stop cycling (the driver passes 1 / 0 when its random divisor is 0).
TEST_F(ColourCycleTest, InfiniteSpeedStopsTheCycle) {
    StartBackground(PixelFormat::Xrgb8888);
    FillDistinctTable();
    FX_CreateColourCycle(kAreaX, kAreaY, kArea, kArea);
    FX_SetColourCycleWaves(0, 0, 0, 0, std::numeric_limits<float>::infinity());
    FX_DrawColourCycle();
    const std::vector<uint32_t> first = AreaPixels();
    EXPECT_EQ(ColourAt(BackBuffer(), kAreaX + 100, kAreaY), EntryColour(0));  // strip row 256
    for (int i = 0; i < 3; ++i) FX_DrawColourCycle();
    EXPECT_EQ(AreaPixels(), first);
}

// Entries 0..499 white, 500..999 a dark grey that RGB565 turns into 0. With the waves off and speed
// 100, texture row v shows entry c + v: row 100 is white in frame 1 (c 356) and dark in frame 2
// (c 456); row 200 is dark in both. A texel of pixel value 0 is skipped, so in 16 bits the target
// keeps what it had (white, or its first black); in 32 bits the dark grey is drawn.
TEST_F(ColourCycleTest, TexelsThatConvertToZeroAreTransparent) {
    struct Case {
        PixelFormat format;
        uint32_t row100Frame2, row200;
    };
    const Case cases[] = {
        {PixelFormat::Rgb565, 0xFFFFFF, 0x000000},
        {PixelFormat::Xrgb8888, 0x030303, 0x030303},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        StartBackground(c.format);
        ASSERT_EQ(ConvertColour(0x030303, PixelFormat::Rgb565), 0u);
        FX_SetColourGradient(0, 499, 0xFFFFFF, 0xFFFFFF);
        FX_SetColourGradient(500, 999, 0x030303, 0x030303);
        FX_CreateColourCycle(kAreaX, kAreaY, kArea, kArea);
        FX_SetColourCycleWaves(0, 0, 0, 0, 100.0f);
        FX_DrawColourCycle();
        EXPECT_EQ(ColourAt(BackBuffer(), kAreaX + 50, kAreaY + 100), AsStored(0xFFFFFF, c.format));
        FX_DrawColourCycle();
        EXPECT_EQ(ColourAt(BackBuffer(), kAreaX + 50, kAreaY + 100), AsStored(c.row100Frame2, c.format));
        EXPECT_EQ(ColourAt(BackBuffer(), kAreaX + 50, kAreaY + 200), AsStored(c.row200, c.format));
        PlatformEnd();
    }
}

TEST_F(ColourCycleTest, AreaIsLimitedToTheScreenAndEmptyAreasDrawNothing) {
    StartBackground(PixelFormat::Xrgb8888);
    FillDistinctTable();
    for (const int size : {0, -40}) {
        FX_CreateColourCycle(0, 0, size, 100);
        FX_SetColourCycleWaves(220, 1, 135, 2, 1.0f);
        FX_DrawColourCycle();
        FX_CreateColourCycle(0, 0, 100, size);
        FX_SetColourCycleWaves(220, 1, 135, 2, 1.0f);
        FX_DrawColourCycle();
    }
    for (int y = 0; y < 480; ++y) ASSERT_EQ(ReadPixel(BackBuffer(), 5, y), 0u) << y;
    // Wider and taller than the screen: the area is cut to 640 x 480 and fills it.
    FX_CreateColourCycle(0, 0, 5000, 5000);
    FX_SetColourCycleWaves(0, 0, 0, 0, 1.0f);
    FX_DrawColourCycle();
    EXPECT_NE(ReadPixel(BackBuffer(), 639, 479), 0u);
    EXPECT_NE(ReadPixel(BackBuffer(), 0, 0), 0u);
}

}  // namespace
