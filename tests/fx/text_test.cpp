// Texts, fonts and scrollers: glyph lookup, composing, text alignment, scroller timing and the wave
// display. Screens are headless windows (XRGB8888, exact colours). Font images are made here: every
// G x G cell of the grid is filled with a colour naming its column and row, except its top-left
// pixel, which is black (so an opaque copy and a keyed one can be told apart).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tests/support/image_fixtures.hpp"

namespace {

constexpr uint32_t kMarker = 0x00C0FFEE;  // what a target held before drawing

// The colour of cell (column, row) of a test font image.
uint32_t CellColour(int column, int row) { return 0x800000u | uint32_t(row + 1) << 8 | uint32_t(column + 1); }

std::vector<uint8_t> GridFont(int cell, int width, int height) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = (x % cell == 0 && y % cell == 0) ? 0 : CellColour(x / cell, y / cell);
    return image_fixtures::EncodePng(width, height, pixels);
}

uint32_t ColourAt(const Surface& s, int x, int y) { return PixelToColour(ReadPixel(s, x, y), s.format); }
uint32_t BackAt(int x, int y) { return ColourAt(BackBuffer(), x, y); }
uint32_t SpriteAt(int sprite, int x, int y) { return ColourAt(*SpriteSurface(sprite), x, y); }

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        HeadlessSetDesktopSize(640, 480);
        PlatformInit();
        ASSERT_TRUE(OpenWindow(640, 480, "text", 0x10000001));
        ASSERT_TRUE(OpenEmbeddedDisplay(640, 480));
        FX_Init();
    }
    void TearDown() override { PlatformEnd(); }

    // Loads the shipped-size test fonts (320 x 48 and 320 x 192) as font 0 of each family.
    void LoadFonts() {
        font16_ = GridFont(16, 320, 48);
        font32_ = GridFont(32, 320, 192);
        FX_LoadFont16(0, font16_.data(), font16_.size());
        FX_LoadFont32(0, font32_.data(), font32_.size());
        ASSERT_NE(FX_FontSprite16(0), 0);
        ASSERT_NE(FX_FontSprite32(0), 0);
    }

    std::vector<uint8_t> font16_, font32_;
};

TEST_F(TextTest, StoredTextsEndWithOneSpace) {
    FX_SetText(3, "");
    FX_SetText(4, "abc");
    FX_SetText(101, "ignored");
    EXPECT_EQ(FX_GetText(3), " ");
    EXPECT_EQ(FX_GetText(4), "abc ");
    EXPECT_EQ(FX_GetText(7), "");
    EXPECT_EQ(FX_GetText(101), "");
    EXPECT_EQ(FX_GetText(-1), "");
    FX_SetText(4, std::string("a\0b", 3));
    EXPECT_EQ(FX_GetText(4), std::string("a\0b ", 4));
}

// Each character composed alone into a G x G sprite that held the marker: either the expected
// cell arrives, opaque (its black corner included), or the sprite keeps the marker.
TEST_F(TextTest, GlyphLookup) {
    struct Case {
        int glyph;
        int imageWidth, imageHeight;
        uint8_t character;
        int column, row;  // -1: no glyph
    };
    const Case cases[] = {
        {16, 320, 48, ' ', 0, 0},
        {16, 320, 48, 'A', 13, 1},
        {16, 320, 48, 'a', 13, 1},  // lower case shows as capitals
        {16, 320, 48, 'z', 18, 2},
        {16, 320, 48, '[', 19, 2},  // code 91, the last cell of the shipped image
        {16, 320, 48, '\\', -1, -1},  // row 3 is below a 48-pixel image
        {16, 320, 48, '_', -1, -1},
        {16, 320, 48, '{', -1, -1},
        {16, 320, 48, 0x01, -1, -1},
        {16, 320, 48, 0xE1, -1, -1},
        // A wider, taller image shows that the last row does not wrap: its column keeps growing.
        {16, 640, 64, '\\', 0, 3},
        {16, 640, 64, '{', 31, 3},
        {16, 640, 64, 0x7F, 35, 3},
        {16, 640, 64, 0xE1, -1, -1},  // 0xC1: column 101
        {16, 2160, 64, 0xE1, 101, 3},  // bytes 0xE0..0xFF upper-case to 0xC0..0xDF
        {16, 2160, 64, 0xC1, 101, 3},
        {16, 2160, 64, 0xFF, 131, 3},
        {32, 320, 192, 'A', 3, 3},
        {32, 320, 192, 'a', 3, 3},
        {32, 320, 192, '0', 6, 1},
        {32, 320, 192, 'z', 8, 5},
        {32, 320, 192, '[', 9, 5},
        {32, 320, 192, '\\', -1, -1},  // column 10 is past 320 pixels
        {32, 320, 192, '}', -1, -1},
        {32, 640, 192, '\\', 10, 5},
        {32, 640, 192, '`', 14, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "G " << c.glyph << ", image " << c.imageWidth << "x" << c.imageHeight
                                        << ", code " << int(c.character));
        const std::vector<uint8_t> image = GridFont(c.glyph, c.imageWidth, c.imageHeight);
        const bool sixteen = c.glyph == 16;
        sixteen ? FX_LoadFont16(5, image.data(), image.size()) : FX_LoadFont32(5, image.data(), image.size());
        const int target = CreateSprite(c.glyph, c.glyph, SpriteKind::Plain);
        SetDrawBuffer(target);
        ClearDrawBuffer(kMarker);
        const std::string text(1, char(c.character));
        sixteen ? FX_DrawGlyphs16(5, 0, text) : FX_DrawGlyphs32(5, 0, text);
        SetDrawBuffer(0);
        if (c.column < 0) {
            EXPECT_EQ(SpriteAt(target, 0, 0), kMarker);
            EXPECT_EQ(SpriteAt(target, c.glyph / 2, c.glyph / 2), kMarker);
        } else {
            EXPECT_EQ(SpriteAt(target, 0, 0), 0u);
            EXPECT_EQ(SpriteAt(target, c.glyph / 2, c.glyph / 2), CellColour(c.column, c.row));
            EXPECT_EQ(SpriteAt(target, c.glyph - 1, c.glyph - 1), CellColour(c.column, c.row));
        }
        FreeSprite(target);
    }
}

// Characters without a glyph still take their cell, which keeps what the target held.
TEST_F(TextTest, CharactersWithoutAGlyphLeaveTheirCellUntouched) {
    LoadFonts();
    const int target = CreateSprite(6 * 16, 16, SpriteKind::Plain);
    SetDrawBuffer(target);
    ClearDrawBuffer(kMarker);
    FX_DrawGlyphs16(0, 0, "a_{\x01\xE9z");
    SetDrawBuffer(0);
    const uint32_t expected[] = {CellColour(13, 1), kMarker, kMarker, kMarker, kMarker, CellColour(18, 2)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(SpriteAt(target, i * 16 + 8, 8), expected[i]) << "cell " << i;
}

TEST_F(TextTest, DrawTextAlignsAndKeysBlack) {
    LoadFonts();
    struct Case {
        int alignment;
        int firstX;
    };
    const Case cases[] = {{1, 60}, {2, 20}, {0, 100}, {7, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        ClearBackBuffer(kMarker);
        FX_DrawText16(0, 100, 200, "ABCDE", c.alignment);
        EXPECT_EQ(BackAt(c.firstX - 1, 208), kMarker);
        EXPECT_EQ(BackAt(c.firstX, 200), kMarker);  // the glyph's black corner is transparent
        EXPECT_EQ(BackAt(c.firstX + 1, 208), CellColour(13, 1));        // A
        EXPECT_EQ(BackAt(c.firstX + 4 * 16 + 15, 215), CellColour(17, 1));  // E
        EXPECT_EQ(BackAt(c.firstX + 5 * 16, 208), kMarker);
    }
    // The 32-pixel family centres on half of length x 32.
    ClearBackBuffer(kMarker);
    FX_DrawText32(0, 320, 100, "AB ", 1);
    EXPECT_EQ(BackAt(320 - 48 + 1, 110), CellColour(3, 3));
    EXPECT_EQ(BackAt(320 - 48 - 1, 110), kMarker);
}

TEST_F(TextTest, CreatingAScrollerSetsItsRecordAndReplacesItsBuffer) {
    FX_SetText(2, "HELLO");
    FX_CreateScroller16(0, 2, 0, 352, 4, 1280);
    FX_SetScrollerWave16(0, 2, 1.5f, 50, -7.0f);
    FX_SetScrollerSpeed16(0, -3);
    const Scroller first = FX_GetScroller16(0);
    EXPECT_EQ(first.bufferWidth, 1312);
    EXPECT_EQ(first.offset, 1280);
    EXPECT_EQ(first.charIndex, 1);
    EXPECT_EQ(first.textLength, 6);
    EXPECT_EQ(first.speed, 3);
    EXPECT_EQ(first.waveOn, 1);
    EXPECT_EQ(first.x, 4);
    EXPECT_EQ(first.y, 352);
    EXPECT_EQ(SpriteWidth(first.buffer), 1312);
    EXPECT_EQ(SpriteHeight(first.buffer), 16);

    FX_CreateScroller32(0, 2, 0, 344, 0, 640);
    EXPECT_EQ(SpriteHeight(FX_GetScroller32(0).buffer), 32);
    EXPECT_EQ(FX_GetScroller32(0).bufferWidth, 704);

    // Again: the old buffer is freed (its number may be handed out anew) and a fresh black one
    // made; speed 1 and flat, while the old wave values stay in the record.
    SetDrawBuffer(first.buffer);
    ClearDrawBuffer(kMarker);
    SetDrawBuffer(0);
    FX_CreateScroller16(0, 2, 0, 352, 4, 1280);
    const Scroller again = FX_GetScroller16(0);
    EXPECT_TRUE(again.buffer == first.buffer || !IsSpriteValid(first.buffer));
    ASSERT_TRUE(IsSpriteValid(again.buffer));
    EXPECT_EQ(SpriteAt(again.buffer, 5, 5), 0u);
    EXPECT_EQ(again.speed, 1);
    EXPECT_EQ(again.waveOn, 0);
    EXPECT_EQ(again.amplitude, 50);
    EXPECT_EQ(again.stripWidth, 2);
    EXPECT_EQ(again.phaseShift, -7.0f);

    // A wave with no amplitude or no phase step stays flat.
    FX_SetScrollerWave16(0, 1, 1.0f, 0, 1.0f);
    EXPECT_EQ(FX_GetScroller16(0).waveOn, 0);
    FX_SetScrollerWave16(0, 1, 0.0f, 10, 1.0f);
    EXPECT_EQ(FX_GetScroller16(0).waveOn, 0);

    FX_FreeScroller16(0);
    EXPECT_FALSE(IsSpriteValid(again.buffer));
    const Scroller freed = FX_GetScroller16(0);
    EXPECT_EQ(freed.buffer, 0);
    EXPECT_EQ(freed.bufferWidth, 0);
    EXPECT_EQ(freed.phaseShift, 0.0f);
}

TEST_F(TextTest, HandlesOutsideTheTablesAreIgnored) {
    LoadFonts();
    FX_SetText(1, "X");
    for (int handle : {-1, 101, 1 << 30}) {
        FX_CreateScroller16(handle, 1, 0, 0, 0, 64);
        FX_SetScrollerWave16(handle, 1, 1.0f, 5, 1.0f);
        FX_SetScrollerSpeed32(handle, 4);
        FX_DrawScroller16(handle);
        FX_DrawScroller32(handle);
        FX_FreeScroller16(handle);
        FX_LoadFont16(handle, font16_.data(), font16_.size());
        FX_FreeFont32(handle);
        FX_DrawText16(handle, 0, 0, "X", 0);
        EXPECT_EQ(FX_GetScroller16(handle).buffer, 0);
        EXPECT_EQ(FX_FontSprite16(handle), 0);
    }
}

TEST_F(TextTest, FirstFrameComposesThreeCharactersAtTheWidth) {
    LoadFonts();
    FX_SetText(2, "ABCDEFG");
    FX_CreateScroller16(0, 2, 0, 100, 0, 1280);
    const int buffer = FX_GetScroller16(0).buffer;
    FX_DrawScroller16(0);
    EXPECT_EQ(SpriteAt(buffer, 1279, 8), 0u);
    EXPECT_EQ(SpriteAt(buffer, 1281, 8), CellColour(13, 1));  // A at 1280
    EXPECT_EQ(SpriteAt(buffer, 1297, 8), CellColour(14, 1));  // B at 1296; C at 1312 lies outside
    EXPECT_EQ(FX_GetScroller16(0).offset, 1279);
    EXPECT_EQ(FX_GetScroller16(0).charIndex, 1);
}

TEST_F(TextTest, FirstCharacterDropsAfter1297Frames) {
    FX_SetText(2, "ABCDEFG");
    FX_CreateScroller16(0, 2, 0, 100, 0, 1280);
    for (int frame = 0; frame < 1296; ++frame) FX_DrawScroller16(0);
    EXPECT_EQ(FX_GetScroller16(0).charIndex, 1);
    EXPECT_EQ(FX_GetScroller16(0).offset, -16);
    FX_DrawScroller16(0);
    EXPECT_EQ(FX_GetScroller16(0).charIndex, 2);
    EXPECT_EQ(FX_GetScroller16(0).offset, -1);
    for (int frame = 0; frame < 16; ++frame) FX_DrawScroller16(0);
    EXPECT_EQ(FX_GetScroller16(0).charIndex, 3);
    EXPECT_EQ(FX_GetScroller16(0).offset, -1);
}

// "AB" is stored as "AB " (3 bytes). The pass ends when the trailing space has left the strip;
// the next one begins one glyph to the right of the visible width.
TEST_F(TextTest, RestartBeginsAtWidthPlusOneGlyph) {
    LoadFonts();
    FX_SetText(1, "AB");
    struct Case {
        int glyph;
        int restartFrame;
    };
    for (const Case& c : {Case{16, 64 + 17 + 2 * 16}, Case{32, 64 + 33 + 2 * 32}}) {
        SCOPED_TRACE(c.glyph);
        auto draw = [&] { c.glyph == 16 ? FX_DrawScroller16(3) : FX_DrawScroller32(3); };
        auto record = [&] { return c.glyph == 16 ? FX_GetScroller16(3) : FX_GetScroller32(3); };
        c.glyph == 16 ? FX_CreateScroller16(3, 1, 0, 0, 0, 64) : FX_CreateScroller32(3, 1, 0, 0, 0, 64);
        int frame = 0;
        int previousIndex = 1;
        while (frame < 1000) {
            draw();
            ++frame;
            if (record().charIndex == 1 && previousIndex != 1) break;
            previousIndex = record().charIndex;
        }
        EXPECT_EQ(frame, c.restartFrame);
        EXPECT_EQ(record().offset, 64 + c.glyph);
        draw();
        const uint32_t a = c.glyph == 16 ? CellColour(13, 1) : CellColour(3, 3);
        EXPECT_EQ(SpriteAt(record().buffer, 64 + c.glyph + 1, c.glyph / 2), a);
    }
}

// At 20 pixels a frame the offset falls faster than one glyph is dropped, so it drifts below -16
// and more characters are composed; the text itself still moves exactly 20 pixels a frame.
TEST_F(TextTest, FastScrollerDriftsAndStillRestarts) {
    LoadFonts();
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    FX_SetText(1, text);
    FX_CreateScroller16(0, 1, 0, 0, 0, 64);
    FX_SetScrollerSpeed16(0, 20);
    const int buffer = FX_GetScroller16(0).buffer;
    const int offsets[] = {44, 24, 4, -16, -20, -24, -28, -32};
    for (int frame = 1; frame <= 8; ++frame) {
        FX_DrawScroller16(0);
        const Scroller s = FX_GetScroller16(0);
        EXPECT_EQ(s.offset, offsets[frame - 1]) << "frame " << frame;
        EXPECT_EQ(s.offset - (s.charIndex - 1) * 16, 64 - 20 * frame) << "frame " << frame;
    }
    // The eighth compose put the text at 64 - 7 x 20 = -76: F (the sixth) starts at column 4.
    EXPECT_EQ(SpriteAt(buffer, 5, 8), CellColour(18, 1));
    EXPECT_EQ(SpriteAt(buffer, 21, 8), CellColour(19, 1));
    int frames = 8;
    while (FX_GetScroller16(0).charIndex != 1 && frames < 1000) {
        FX_DrawScroller16(0);
        ++frames;
    }
    EXPECT_EQ(FX_GetScroller16(0).offset, 80);
    EXPECT_LT(frames, 1000);
}

// Text "AB" composed at offset 32 of a 64-pixel buffer (width 32) and shown at x = 100 in strips;
// a phase step of 360 keeps every strip on row y. The strip at sx shows buffer columns from
// sx + stripWidth, so the text appears stripWidth columns left of the flat position (132).
TEST_F(TextTest, WaveStripsComeFromOneStripWidthToTheRight) {
    LoadFonts();
    FX_SetText(1, "AB");
    struct Case {
        int stripWidth;
        int firstA;      // first screen column showing A
        int lastColumn;  // last screen column drawn (the last strip starts at sx = 48; at width 16
                         // its source lies wholly past the buffer)
    };
    const Case cases[] = {{1, 131, 148}, {2, 130, 149}, {3, 129, 150}, {16, 116, 147}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stripWidth);
        ClearBackBuffer(0);
        FX_CreateScroller16(0, 1, 0, 200, 100, 32);
        FX_SetScrollerWave16(0, c.stripWidth, 360.0f, 10, 0.0f);
        FX_DrawScroller16(0);
        EXPECT_EQ(BackAt(c.firstA - 1, 208), 0u);
        EXPECT_EQ(BackAt(c.firstA, 208), CellColour(13, 1));
        EXPECT_EQ(BackAt(c.firstA + 16, 208), CellColour(14, 1));
        EXPECT_EQ(BackAt(c.lastColumn, 208), CellColour(14, 1));
        EXPECT_EQ(BackAt(c.lastColumn + 1, 208), 0u);
    }
}

// Width 0: the strip buffer is 32 pixels, A composed at 0; strips sx = 0..16, each one pixel wide
// and sampling the wave at phase + sx x phaseStep. The top row of each strip is y + dy rounded to
// the nearest integer, halves to even.
TEST_F(TextTest, WaveRowsFollowTheSineStripByStrip) {
    LoadFonts();
    FX_SetText(1, "A");
    struct Case {
        float phaseStep;
        int amplitude;
        int y;
        std::vector<int> rows;  // top row of strips 0, 1, 2, ...
    };
    const Case cases[] = {
        {90.0f, 10, 200, {200, 207, 210, 207, 200, 193, 190, 193, 200}},
        {-90.0f, 10, 200, {200, 193, 190, 193, 200}},
        {60.0f, 1, 200, {200, 200}},  // dy 0.5: 200.5 goes to 200
        {60.0f, 1, 201, {201, 202}},  // 201.5 goes to 202
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.phaseStep << " " << c.amplitude << " " << c.y);
        ClearBackBuffer(0);
        FX_CreateScroller16(0, 1, 0, c.y, 300, 0);
        FX_SetScrollerWave16(0, 1, c.phaseStep, c.amplitude, 0.0f);
        FX_DrawScroller16(0);
        for (size_t strip = 0; strip < c.rows.size(); ++strip) {
            int top = -1;
            for (int row = 150; row < 250 && top < 0; ++row)
                if (BackAt(300 + int(strip), row) != 0) top = row;
            EXPECT_EQ(top, c.rows[strip]) << "strip " << strip;
        }
    }
}

// Each frame the phase moves on by phaseShift x phaseStep, whatever the number of strips.
TEST_F(TextTest, WavePhaseMovesByShiftTimesStepPerFrame) {
    FX_SetText(1, "WAVE");
    struct Case {
        int width, stripWidth;
        float phaseStep, phaseShift;
        float phases[3];  // after frames 1, 2, 3
    };
    const Case cases[] = {
        {1280, 1, 1.0f, -7.0f, {-7.0f, -14.0f, -21.0f}},
        {1280, 1, 1.0f, 8.0f, {8.0f, 16.0f, 24.0f}},
        {100, 3, 0.5f, 2.0f, {1.0f, 2.0f, 3.0f}},
        {100, 7, 2.0f, 0.0f, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.stripWidth << " " << c.phaseStep);
        FX_CreateScroller32(0, 1, 0, 100, 0, c.width);
        FX_SetScrollerWave32(0, c.stripWidth, c.phaseStep, 20, c.phaseShift);
        EXPECT_EQ(FX_GetScroller32(0).phase, 0.0f);
        for (float expected : c.phases) {
            FX_DrawScroller32(0);
            EXPECT_EQ(FX_GetScroller32(0).phase, expected);
        }
    }
}

TEST_F(TextTest, MissingFontOrScrollerDrawsNothing) {
    const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    FX_LoadFont16(0, garbage, sizeof garbage);
    EXPECT_EQ(FX_FontSprite16(0), 0);
    FX_SetText(1, "ABC");
    FX_CreateScroller16(0, 1, 0, 100, 0, 0);
    ClearBackBuffer(kMarker);
    FX_DrawScroller16(0);   // a blank (black, keyed) strip
    FX_DrawScroller16(42);  // never created
    FX_DrawText16(0, 320, 100, "ABC", 1);
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(BackAt(x, 108), kMarker) << x;
    EXPECT_EQ(CurrentDrawBuffer(), 0);
}

}  // namespace

namespace {

// Font images of odd sizes, every byte value, and extreme scroller arguments: nothing may be read
// or written outside a surface (the sanitizer build watches), and what can be said is checked.
TEST_F(TextTest, OddFontsAndHostileArgumentsStayInBounds) {
    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes.push_back(char(b));
    FX_SetText(1, allBytes);
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1, 1}, Size{15, 15}, Size{16, 16}, Size{319, 47}, Size{321, 49}, Size{33, 200}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const std::vector<uint8_t> image = GridFont(16, size.width, size.height);
        FX_LoadFont16(0, image.data(), image.size());
        FX_LoadFont32(0, image.data(), image.size());
        ClearBackBuffer(0);
        FX_DrawText16(0, -3, -5, allBytes, 0);
        FX_DrawText32(0, 630, 470, allBytes, 2);
        FX_DrawText16(0, INT32_MAX, INT32_MIN, allBytes, 1);
        // A 1 x 1 or 15 x 15 image holds no whole glyph: nothing is drawn.
        if (size.width < 16) {
            EXPECT_EQ(BackAt(0, 0), 0u);
        }
    }
    const std::vector<uint8_t> font = GridFont(16, 320, 48);
    FX_LoadFont16(0, font.data(), font.size());
    struct Wave {
        int width, stripWidth;
        float phaseStep;
        int amplitude, speed;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Wave waves[] = {
        {-100, 1, 1.0f, 50, 1},
        {0, 0, 1.0f, 50, 1},
        {64, -5, 1.0f, 50, 1},
        {64, INT32_MAX, 1.0f, 50, 1},
        {64, 1, 1.0f, INT32_MAX, 1},
        {64, 1, std::numeric_limits<float>::quiet_NaN(), 10, 1},
        {64, 1, inf, 10, INT32_MIN},
        {64, 1, 1e30f, INT32_MIN, INT32_MAX},
        {INT32_MAX, 1, 1.0f, 10, 7},
    };
    for (const Wave& w : waves) {
        SCOPED_TRACE(testing::Message() << w.width << " " << w.stripWidth << " " << w.phaseStep << " " << w.amplitude);
        FX_CreateScroller16(0, 1, 0, 100, 10, w.width);
        FX_SetScrollerWave16(0, w.stripWidth, w.phaseStep, w.amplitude, 3.0f);
        FX_SetScrollerSpeed16(0, w.speed);
        for (int frame = 0; frame < 40; ++frame) FX_DrawScroller16(0);
        EXPECT_GE(FX_GetScroller16(0).speed, 0);
        FX_FreeScroller16(0);
    }
    // Strips of width 0 or less show nothing, though the phase still walks strip by strip.
    ClearBackBuffer(0);
    FX_CreateScroller16(0, 1, 0, 100, 10, 64);
    FX_SetScrollerWave16(0, 0, 1.0f, 5, 2.0f);
    FX_DrawScroller16(0);
    for (int x = 0; x < 200; ++x) ASSERT_EQ(BackAt(x, 108), 0u) << x;
    EXPECT_EQ(FX_GetScroller16(0).phase, 2.0f);
}

}  // namespace
