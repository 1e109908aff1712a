// The fast blit and quad loops against their per-pixel references, over widths 0..9, positions
// off every edge and both pixel formats.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/blit.hpp"
#include "platform/internal.hpp"
#include "platform/platform.hpp"
#include "platform/spans.hpp"

namespace {

// A surface with a guard band of sentinel bytes after its last row, owned by the test.
struct TestSurface {
    // Fills the whole buffer with the sentinel 0xA5 and then zeroes only the w * bpp visible bytes
    // of each row, so the 8-byte gap after every row and the 64 bytes after the last row keep
    // 0xA5. Tests compare whole `bytes` vectors, so a stray write into a gap or past the end shows
    // up as a mismatch. Example: 20 wide Xrgb8888 gives a pitch of 88 with 80 visible bytes per
    // row.
    TestSurface(int w, int h, PixelFormat f) {
        int bpp = f == PixelFormat::Rgb565 ? 2 : 4;
        surface.width = w;
        surface.height = h;
        surface.format = f;
        surface.pitch = w * bpp + 8;  // a gap at the end of every row, checked too
        bytes.assign(size_t(surface.pitch) * h + 64, 0xA5);
        surface.pixels = bytes.data();
        for (int y = 0; y < h; ++y) std::memset(bytes.data() + size_t(y) * surface.pitch, 0, size_t(w) * bpp);
    }
    // Fills the visible pixels with a pattern in which every tenth pixel is the key 0.
    void Pattern(uint32_t seed) {
        // Each pixel is a hash of x, y and seed. Where (x + 3y) % 10 is 0 the pixel is the key 0,
        // for example (0, 0) and (1, 3). Every other pixel is cut to the format's width with bit 0
        // set, so it can never be 0 by accident.
        for (int y = 0; y < surface.height; ++y)
            for (int x = 0; x < surface.width; ++x) {
                uint32_t v = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ seed;
                if ((x + 3 * y) % 10 == 0) v = 0;
                else if (surface.format == PixelFormat::Rgb565) v = (v & 0xFFFF) | 1;
                else v = (v & 0xFFFFFF) | 1;
                WritePixel(surface, x, y, v);
            }
    }
    // Points into `bytes`, so copying a TestSurface would leave the copy drawing into the
    // original's storage; the tests only build fresh ones.
    Surface surface;
    std::vector<uint8_t> bytes;
};

// Every test here runs once per format, because 565 and 8888 pixels take different code paths and
// byte widths.
const PixelFormat kFormats[] = {PixelFormat::Rgb565, PixelFormat::Xrgb8888};

// Every instruction-set level the processor runs, the best one last (and left in use).
std::vector<SimdLevel> Levels() {
    // Counts up from 0 by casting ints to SimdLevel, so it relies on the levels being numbered
    // contiguously. Because SetSimdLevel is global state, whichever level a loop sets last stays
    // active for later tests.
    std::vector<SimdLevel> levels;
    for (int l = 0; l <= int(BestSimdLevel()); ++l) levels.push_back(SimdLevel(l));
    return levels;
}

// The source is 11 x 9 and sx takes -2, 0 and 3, so w up to 9 is clipped on the source's left and
// right too. The positions put the destination rectangle wholly off, partly off and inside the 20
// x 17 surface on each side.
TEST(Blit, FastMatchesReferenceAtEveryEdge) {
    const int positions[] = {-12, -9, -3, -1, 0, 1, 5, 14, 16, 19, 20, 25};
    for (SimdLevel level : Levels())
    for (PixelFormat format : kFormats) {
        SetSimdLevel(level);
        TestSurface src(11, 9, format);
        src.Pattern(7);
        for (bool keyed : {false, true})
            for (int w = 0; w <= 9; ++w)
                for (int sx : {-2, 0, 3})
                    for (int dx : positions)
                        for (int dy : positions) {
                            // The height varies with the width so that tall and flat shapes both
                            // occur: w = 0 gives 3 rows, w = 5 gives 2 and w = 7 gives 4.
                            int h = w == 0 ? 3 : (w % 4) + 1;
                            TestSurface fast(20, 17, format), slow(20, 17, format);
                            fast.Pattern(99);
                            slow.Pattern(99);
                            // sy is fixed at 1, so the source rows used are 1 to h, which stays
                            // inside its 9 rows.
                            BlitRect(src.surface, sx, 1, w, h, fast.surface, dx, dy, keyed);
                            ReferenceBlitRect(src.surface, sx, 1, w, h, slow.surface, dx, dy, keyed);
                            // Whole-buffer equality also covers the guard bytes. The early return
                            // reports only the first failing combination instead of thousands.
                            if (fast.bytes != slow.bytes) {
                                ADD_FAILURE() << "level " << int(level) << " format " << int(format) << " keyed " << keyed << " w " << w
                                              << " sx " << sx << " at " << dx << "," << dy;
                                return;
                            }
                        }
    }
}

// Source pixel (x, y) holds 0x100 + 4y + x. At dx = -1 source column 0 falls off the left. At dy =
// 1 destination row 0 keeps its zeroes, rows 1 and 2 get source rows 0 and 1 from column 1
// (0x101..0x103, 0x105..0x107), and source rows 2 and 3 fall below the 3-row destination.
TEST(Blit, ReferenceWritesOnlyTheClippedRectangle) {
    TestSurface src(4, 4, PixelFormat::Xrgb8888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) WritePixel(src.surface, x, y, 0x100 + uint32_t(y * 4 + x));
    TestSurface dst(3, 3, PixelFormat::Xrgb8888);
    ReferenceBlitRect(src.surface, 0, 0, 4, 4, dst.surface, -1, 1, false);
    const uint32_t expected[3][3] = {{0, 0, 0}, {0x101, 0x102, 0x103}, {0x105, 0x106, 0x107}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(ReadPixel(dst.surface, x, y), expected[y][x]) << x << "," << y;
}

// The reference copies from a separate surface, so `expected` shows the result of reading the
// whole source before any write. Moving the rectangle down by 2 means a copy done row by row from
// the top would read source row 3 after it had already been overwritten.
TEST(Blit, OverlappingCopyWithinOneSurfaceReadsTheSourceFirst) {
    for (PixelFormat format : kFormats) {
        TestSurface s(8, 8, format), copy(8, 8, format);
        s.Pattern(3);
        copy.Pattern(3);
        TestSurface expected(8, 8, format);
        expected.Pattern(3);
        ReferenceBlitRect(copy.surface, 1, 1, 5, 5, expected.surface, 2, 3, false);
        BlitRect(s.surface, 1, 1, 5, 5, s.surface, 2, 3, false);
        EXPECT_EQ(s.bytes, expected.bytes);
    }
}

TEST(Blend, QuadBlendMatchesPlainDivisionForEveryChannelPairAndAlpha) {
    // A 256 x 1 texture zoomed to 256 x 256 puts texel x over destination row y at pixel (x, y):
    // every source channel value meets every destination channel value, for every alpha.
    for (PixelFormat format : kFormats) {
        SCOPED_TRACE(int(format));
        TestSurface tex(256, 1, format), dst(256, 256, format);
        // Each channel takes a different function of v (red v, green 255 - v, blue v xor a
        // constant), so a mix-up between channels would change the result.
        auto colour = [](int v) { return uint32_t(v) | (uint32_t(255 - v) << 8) | (uint32_t(v ^ 0x5A) << 16); };
        for (int x = 0; x < 256; ++x) WritePixel(tex.surface, x, 0, ConvertColour(colour(x), format));
        for (int a = 0; a < 256; ++a) {
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) WritePixel(dst.surface, x, y, ConvertColour(colour(y), format));
            DrawQuadPixels(dst.surface, tex.surface, 0, 0, 256, 256, a);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    uint32_t sp = ReadPixel(tex.surface, x, 0), dp = ConvertColour(colour(y), format);
                    // A texel of 0 is skipped, alpha 0 leaves the destination as it was, alpha 255
                    // copies the texel, and only alphas in between go through BlendPixel.
                    // ASSERT_EQ ends the test at the first bad pixel rather than reporting up to
                    // 16 million.
                    uint32_t want = sp == 0 || a == 0 ? dp : a == 255 ? sp : BlendPixel(sp, dp, uint32_t(a), format);
                    ASSERT_EQ(ReadPixel(dst.surface, x, y), want) << "alpha " << a << " at " << x << "," << y;
                }
        }
    }
}

TEST(Blend, FormulaRoundsToNearest) {
    // (200 * 128 + 100 * 127 + 127) / 255 = 150; 565 channels blend on their own scale.
    EXPECT_EQ(BlendPixel(0xC8C8C8, 0x646464, 128, PixelFormat::Xrgb8888), 0x969696u);
    // Pure 565 white is 31, 63 and 31. With alpha 128 over black, red and blue become (31*128 +
    // 127) / 255 = 16 and green (63*128 + 127) / 255 = 32.
    EXPECT_EQ(BlendPixel(0xFFFF, 0x0000, 128, PixelFormat::Rgb565), (16u << 11) | (32u << 5) | 16u);
}

TEST(Blit, WideKeyedSpansMatchReference) {
    // Glyph lines and scroller buffers: spans longer than every vector width, clipped at both ends.
    for (SimdLevel level : Levels())
        for (PixelFormat format : kFormats) {
            SetSimdLevel(level);
            // At 75 wide the source is wider than the 70-pixel destination. dx = -40 cuts the span
            // on the left, and dx = 29 with w = 33 or 75 runs it past the right edge.
            TestSurface src(75, 4, format);
            src.Pattern(21);
            for (int dx : {-40, -1, 0, 3, 29})
                for (int w : {16, 17, 33, 75}) {
                    TestSurface fast(70, 6, format), slow(70, 6, format);
                    fast.Pattern(8);
                    slow.Pattern(8);
                    BlitRect(src.surface, 0, 0, w, 4, fast.surface, dx, 1, true);
                    ReferenceBlitRect(src.surface, 0, 0, w, 4, slow.surface, dx, 1, true);
                    ASSERT_EQ(fast.bytes, slow.bytes) << "level " << int(level) << " format " << int(format) << " w " << w
                                                      << " at " << dx;
                }
        }
}

TEST(Quad, FastMatchesReferenceForBobSizes) {
    // A 32 x 32 ball texture stretched and shrunk to bob sizes up to 191, partly and wholly clipped.
    for (SimdLevel level : Levels())
        for (PixelFormat format : kFormats) {
            SetSimdLevel(level);
            TestSurface tex(32, 32, format);
            tex.Pattern(17);
            for (int size : {5, 31, 32, 33, 100, 191})
                for (int alpha : {1, 128, 255})
                    for (int x : {-250, -95, 0, 150})
                        for (int y : {-95, 17, 100}) {
                            // With size 191, x = -250 puts the quad wholly off the left (it ends
                            // at -59), while x = 150 and y = 100 clip it on the right and bottom.
                            TestSurface fast(180, 120, format), slow(180, 120, format);
                            fast.Pattern(5);
                            slow.Pattern(5);
                            DrawQuadPixels(fast.surface, tex.surface, x, y, size, size, alpha);
                            ReferenceQuadPixels(slow.surface, tex.surface, x, y, size, size, alpha);
                            ASSERT_EQ(fast.bytes, slow.bytes) << "level " << int(level) << " format " << int(format)
                                                              << " size " << size << " alpha " << alpha << " at " << x
                                                              << "," << y;
                        }
        }
}

TEST(Quad, FastMatchesReferenceForZoomsPositionsAndAlphas) {
    const int positions[] = {-40, -7, -1, 0, 3, 18, 23, 31};
    for (SimdLevel level : Levels())
    for (PixelFormat format : kFormats) {
        SetSimdLevel(level);
        TestSurface tex(5, 3, format);
        tex.Pattern(11);
        // Widths 1 to 4 shrink the 5-texel row, 0 draws nothing, and 57 stretches it. Alphas 0 and
        // 333 check that both loops treat values at and past the ends of 0..255 the same way.
        for (int qw = 0; qw <= 9; ++qw)
            for (int qh : {1, 2, 7, 40})
                for (int alpha : {0, 1, 128, 255, 256 + 77})
                    for (int x : positions)
                        for (int y : positions) {
                            TestSurface fast(24, 20, format), slow(24, 20, format);
                            fast.Pattern(5);
                            slow.Pattern(5);
                            // Reuses the last loop value for a large width, so the loop runs over
                            // ten widths without listing them.
                            int w = qw == 9 ? 57 : qw;  // one minifying and one big magnifying width
                            DrawQuadPixels(fast.surface, tex.surface, x, y, w, qh, alpha);
                            ReferenceQuadPixels(slow.surface, tex.surface, x, y, w, qh, alpha);
                            if (fast.bytes != slow.bytes) {
                                ADD_FAILURE() << "level " << int(level) << " format " << int(format) << " size " << w << "x" << qh
                                              << " alpha " << alpha << " at " << x << "," << y;
                                return;
                            }
                        }
    }
}

TEST(Quad, SamplesDestinationPixelCentres) {
    // A 2 x 2 texture with texels 1..4: zoomed to 4 x 4 every texel covers a 2 x 2 block; at 3 x 3
    // centres 0.5, 1.5, 2.5 map to u = 0, 1, 1 (1.5 * 2 / 3 = 1.0).
    TestSurface tex(2, 2, PixelFormat::Xrgb8888);
    WritePixel(tex.surface, 0, 0, 1);
    WritePixel(tex.surface, 1, 0, 2);
    WritePixel(tex.surface, 0, 1, 3);
    WritePixel(tex.surface, 1, 1, 4);
    struct Case {
        int size;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {4, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
        {3, {1, 2, 2, 3, 4, 4, 3, 4, 4}},
        {1, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TestSurface dst(c.size, c.size, PixelFormat::Xrgb8888);
        // Alpha 255 copies the texels exactly, and since no texel is 0 none is treated as the key.
        DrawQuadPixels(dst.surface, tex.surface, 0, 0, c.size, c.size, 255);
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x)
                EXPECT_EQ(ReadPixel(dst.surface, x, y), c.expected[size_t(y * c.size + x)]) << x << "," << y;
    }
}

}  // namespace
