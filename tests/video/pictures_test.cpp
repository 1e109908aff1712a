// Video pictures: nearest-neighbour maps, frame conversion into bgr0 rows with the picture placed
// and enlarged, and the GIF palette keeping every colour of a picture with at most 256 of them.
#include "tools/video/pictures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace {

// Each target pixel t takes the source pixel under its centre, floor((t + 0.5) * source / target);
// for 640 -> 960, t = 2 gives floor(2.5 * 640 / 960) = floor(1.67) = 1.
TEST(VideoPictures, NearestMapTakesThePixelUnderEachCentre) {
    struct Case {
        int source, target;
    };
    // The cases cover identity, whole enlargements, fractional ones and reductions such as 7 -> 5
    // and 960 -> 640.
    const Case cases[] = {{1, 1}, {3, 3}, {4, 8}, {640, 1280}, {640, 960}, {480, 540}, {7, 5}, {960, 640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " -> " + std::to_string(c.target));
        const std::vector<int32_t> map = NearestMap(c.source, c.target);
        ASSERT_EQ(map.size(), size_t(c.target));
        for (int t = 0; t < c.target; ++t) {
            const int expected = int(std::floor((t + 0.5) * c.source / c.target));
            ASSERT_EQ(map[size_t(t)], expected) << "t=" << t;
            // No index may reach the source width, or a row read would run past the picture.
            ASSERT_LT(map[size_t(t)], c.source);
        }
        // Whole factors repeat each source pixel exactly k times.
        if (c.target % c.source == 0) {
            // For 4 -> 8 the factor is 2, so t = 5 maps to 2, the same as floor(5.5 * 4 / 8) =
            // floor(2.75).
            for (int t = 0; t < c.target; ++t) ASSERT_EQ(map[size_t(t)], t / (c.target / c.source));
        }
    }
}

TEST(VideoPictures, ConvertFramePlacesAndEnlargesThePicture) {
    struct Case {
        PixelFormat format;
        int k;
    };
    const Case cases[] = {{PixelFormat::Rgb565, 1}, {PixelFormat::Rgb565, 2}, {PixelFormat::Rgb565, 3},
                          {PixelFormat::Xrgb8888, 1}, {PixelFormat::Xrgb8888, 2}};
    // The placed area is w * k by h * k at (3, 1); with k = 3 it is 15 x 9 and ends at column 18
    // and row 10, inside the 20 x 12 output.
    const int w = 5, h = 3, outW = 20, outH = 12, areaX = 3, areaY = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.format == PixelFormat::Rgb565 ? 16 : 32) + " k " + std::to_string(c.k));
        const int bytes = c.format == PixelFormat::Rgb565 ? 2 : 4;
        // The padding keeps 0xAB, so any read of bytes past a row's picture would show up as wrong
        // pixels.
        const int pitch = w * bytes + 8;  // rows wider than the picture, as a back buffer's may be
        std::vector<uint8_t> pixels(size_t(pitch) * h, 0xAB);
        Surface frame{pixels.data(), w, h, pitch, c.format};
        // A fixed seed gives the same pixels on every run, so a failure repeats.
        std::srand(7);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = pixels.data() + y * pitch + x * bytes;
                const uint32_t v = uint32_t(std::rand()) * 2654435761u;
                // XRGB8888 pixels carry junk in their top byte, which the conversion drops.
                if (bytes == 2) p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
                else p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = 0xFF;
            }
        VideoGeometry g;
        g.outWidth = outW, g.outHeight = outH;
        g.areaX = areaX, g.areaY = areaY, g.areaWidth = w * c.k, g.areaHeight = h * c.k;
        // MapGeometry runs after the area is set and before ConvertFrame, which reads the filled
        // geometry.
        MapGeometry(g, w, h);
        // The sentinel must survive everywhere outside the area: the conversion may not write
        // there.
        std::vector<uint32_t> out(size_t(outW) * outH, 0xDEADBEEF);
        ConvertFrame(frame, g, reinterpret_cast<uint8_t*>(out.data()), outW * 4);
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x) {
                const bool inside = x >= areaX && x < areaX + w * c.k && y >= areaY && y < areaY + h * c.k;
                uint32_t expected = 0xDEADBEEF;
                if (inside) {
                    // Integer division picks the enlarged source pixel; with k = 3, x = 7 reads
                    // source column (7 - 3) / 3 = 1.
                    const uint32_t bgr = PixelToColour(ReadPixel(frame, (x - areaX) / c.k, (y - areaY) / c.k), c.format);
                    // Swapping the lowest and third bytes of the colour gives the byte order the
                    // output rows hold.
                    expected = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
                }
                ASSERT_EQ(out[size_t(y) * outW + x], expected) << "x=" << x << " y=" << y;
            }
    }
}

// 0x00RRGGBB of an RGB565 value, widened by bit replication.
uint32_t Widen565(uint32_t p) {
    const uint32_t c = PixelToColour(p, PixelFormat::Rgb565);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TEST(VideoPictures, PaletteKeepsUpTo256ColoursExactlyAndStaysCloseBeyond) {
    for (const int distinct : {1, 2, 37, 256, 2000}) {
        SCOPED_TRACE("colours " + std::to_string(distinct));
        std::set<uint32_t> chosen;
        std::srand(unsigned(distinct));
        while (int(chosen.size()) < distinct) chosen.insert(Widen565(uint32_t(std::rand()) & 0xFFFF));
        std::vector<uint32_t> image(chosen.begin(), chosen.end());
        GifPalette palette;
        // The colours go in as one row of image.size() pixels, its pitch four bytes each.
        CountColours(palette, reinterpret_cast<const uint8_t*>(image.data()), ptrdiff_t(image.size() * 4),
                     int(image.size()), 1);
        MakePalette(palette);
        int worst = 0;
        for (const uint32_t colour : image) {
            // A colour's cell leads to its palette entry, which the test takes as the colour shown
            // for it.
            const uint32_t shown = palette.colours[palette.cellIndex[CellOf(colour)]];
            // Each palette entry carries 0xFF in its top byte.
            ASSERT_EQ(shown >> 24, 0xFFu);
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(int((shown >> shift) & 0xFF) - int((colour >> shift) & 0xFF)));
            if (distinct <= 256) {
                ASSERT_EQ(shown & 0xFFFFFF, colour);
            }
        }
        // 2000 colours spread over the whole cube share 256 boxes: about 40 levels a box side.
        EXPECT_LE(worst, 64);
    }
}

}  // namespace
