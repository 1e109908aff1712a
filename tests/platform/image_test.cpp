// Image decoding: every PNG colour type and depth gives the same RGB rows, BMP variants, bounds
// and damaged bytes. The PNG fixtures are written with libpng here; the BMPs byte by byte.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kW = 9, kH = 7;  // odd sizes so every Adam7 pass has leftovers

// Reference colour of pixel (x, y); a handful of distinct colours so a palette can hold them.
void RefRgb(int x, int y, uint8_t rgb[3]) {
    // The pixel at (x, y) takes colour (7x + 3y) % 6, so all six colours appear.
    static const uint8_t colours[6][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {12, 34, 56}, {200, 100, 50}, {255, 255, 255}};
    std::memcpy(rgb, colours[(x * 7 + y * 3) % 6], 3);
}
// Gives multiples of 17 from 0 to 255, so a 4-bit sample v stands for v * 17. For example (2, 0)
// gives 10 * 17 = 170.
uint8_t RefGrey(int x, int y) { return uint8_t(((x * 5 + y * 11) % 16) * 17); }  // exact in 4 bits

struct PngSpec {
    const char* name;
    int colourType;
    int bitDepth;
    bool interlaced;
    bool grey;  // compares with RefGrey instead of RefRgb
};

// Writes the reference image in the given colour type and depth; alpha and tRNS vary by pixel.
Bytes WritePng(const PngSpec& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. The struct is freed and an empty result
    // returned, which the callers reject with ASSERT_FALSE(png.empty()).
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, kW, kH, spec.bitDepth, spec.colourType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Same six colours and order as RefRgb, so each reference colour finds its palette index by
    // comparison below.
    static const uint8_t paletteRgb[6][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {12, 34, 56}, {200, 100, 50}, {255, 255, 255}};
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[6];
        for (int i = 0; i < 6; ++i) palette[i] = {paletteRgb[i][0], paletteRgb[i][1], paletteRgb[i][2]};
        png_set_PLTE(png, info, palette, 6);
        png_byte trans[1] = {0};  // entry 0 fully transparent: the colour must still come through
        png_set_tRNS(png, info, trans, 1, nullptr);
    }
    png_write_info(png, info);
    // The rows below hold one sample per byte; packing tells libpng to pack them into 4-bit
    // fields.
    if (spec.bitDepth < 8) png_set_packing(png);
    if (spec.bitDepth == 16) png_set_swap(png);  // rows below are little-endian 16-bit samples
    // Samples per pixel for the colour type; grey and palette images have one.
    int channels = spec.colourType == PNG_COLOR_TYPE_RGB ? 3 : spec.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                   : spec.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    int bytesPerSample = spec.bitDepth == 16 ? 2 : 1;
    std::vector<Bytes> rows(kH, Bytes(size_t(kW * channels * bytesPerSample)));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t rgb[3];
            RefRgb(x, y, rgb);
            uint8_t grey = RefGrey(x, y);
            uint8_t alpha = uint8_t((x * 40 + y) & 255);
            std::vector<uint8_t> samples;
            switch (spec.colourType) {
                case PNG_COLOR_TYPE_RGB: samples = {rgb[0], rgb[1], rgb[2]}; break;
                case PNG_COLOR_TYPE_RGB_ALPHA: samples = {rgb[0], rgb[1], rgb[2], alpha}; break;
                // 4-bit grey is written as grey / 17 and must come back as grey. Alpha samples are
                // written but never reach the expected rows.
                case PNG_COLOR_TYPE_GRAY: samples = {uint8_t(spec.bitDepth == 4 ? grey / 17 : grey)}; break;
                case PNG_COLOR_TYPE_GRAY_ALPHA: samples = {grey, alpha}; break;
                default:
                    for (uint8_t i = 0; i < 6; ++i)
                        if (std::memcmp(paletteRgb[i], rgb, 3) == 0) samples = {i};
            }
            for (size_t c = 0; c < samples.size(); ++c) {
                // Byte offset of sample c of pixel x: pixels are channels samples wide, and each
                // sample is bytesPerSample bytes.
                uint8_t* at = &rows[size_t(y)][(size_t(x) * size_t(channels) + c) * size_t(bytesPerSample)];
                if (bytesPerSample == 2) {
                    at[0] = 0x5A;  // low byte: noise that reduction to 8 bits must drop
                    at[1] = samples[c];
                } else {
                    at[0] = samples[c];
                }
            }
        }
    std::vector<png_bytep> pointers;
    for (Bytes& r : rows) pointers.push_back(r.data());
    // libpng does the Adam7 passes itself when interlacing, from these full rows.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Row-major RGB triplets, the layout compared with image.rgb. A grey image repeats its grey value
// in all three channels.
std::basic_string<uint8_t> Expected(bool grey) {
    std::basic_string<uint8_t> rgb;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t p[3];
            RefRgb(x, y, p);
            if (grey) p[0] = p[1] = p[2] = RefGrey(x, y);
            rgb.append(p, 3);
        }
    return rgb;
}

// Whatever the colour type or depth, the decoder must give 8-bit RGB. Alpha and tRNS are dropped
// without blending, 16-bit samples lose their low byte and grey is repeated across the three
// channels.
TEST(Image, EveryPngColourTypeGivesTheSameRows) {
    const PngSpec specs[] = {
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
        {"rgb 8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"rgb 16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"rgb interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"palette interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, false},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, true},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, true},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, true},
        {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, true},
        {"grey alpha 16 interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, true},
    };
    for (const PngSpec& spec : specs) {
        SCOPED_TRACE(spec.name);
        Bytes png = WritePng(spec);
        ASSERT_FALSE(png.empty());
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(png.data(), png.size(), &image));
        EXPECT_EQ(image.width, kW);
        EXPECT_EQ(image.height, kH);
        EXPECT_TRUE(image.rgb == Expected(spec.grey));
    }
}

// A BMP of the reference image: bits 8 (palette), 24 or 32; rows bottom-up unless topDown.
Bytes WriteBmp(int bits, bool topDown) {
    static const uint8_t palette[6][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {12, 34, 56}, {200, 100, 50}, {255, 255, 255}};
    // An 8-bit BMP carries a full 256-entry table of 4-byte entries, of which only the first six
    // are filled.
    int paletteBytes = bits == 8 ? 256 * 4 : 0;
    // Rows are padded to a multiple of 4 bytes. With kW = 9 that gives 12 bytes at 8 bits, 28 at
    // 24 and 36 at 32.
    int stride = ((kW * bits + 31) / 32) * 4;
    int offset = 14 + 40 + paletteBytes;
    Bytes b(size_t(offset + stride * kH), 0);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i)); };
    b[0] = 'B';
    b[1] = 'M';
    // BITMAPINFOHEADER fields, little-endian: file size, pixel data offset, header size 40, width,
    // height (negative for top-down), one plane and bits per pixel. Compression stays 0.
    put32(2, uint32_t(b.size()));
    put32(10, uint32_t(offset));
    put32(14, 40);
    put32(18, kW);
    put32(22, topDown ? uint32_t(-kH) : uint32_t(kH));
    b[26] = 1;
    b[28] = uint8_t(bits);
    for (int i = 0; i < 6 && bits == 8; ++i) {
        b[54 + size_t(i) * 4 + 0] = palette[i][2];
        b[54 + size_t(i) * 4 + 1] = palette[i][1];
        b[54 + size_t(i) * 4 + 2] = palette[i][0];
    }
    for (int y = 0; y < kH; ++y) {
        // In a bottom-up file image row y is stored at row kH - 1 - y.
        size_t row = size_t(offset + stride * (topDown ? y : kH - 1 - y));
        for (int x = 0; x < kW; ++x) {
            uint8_t rgb[3];
            RefRgb(x, y, rgb);
            if (bits == 8) {
                for (uint8_t i = 0; i < 6; ++i)
                    if (std::memcmp(palette[i], rgb, 3) == 0) b[row + size_t(x)] = i;
            } else {
                size_t at = row + size_t(x) * size_t(bits / 8);
                // BMP pixels are stored blue, green, red. At 32 bits the fourth byte stays 0.
                b[at] = rgb[2];
                b[at + 1] = rgb[1];
                b[at + 2] = rgb[0];
            }
        }
    }
    return b;
}

TEST(Image, BmpVariantsGiveTheSameRows) {
    struct Case {
        int bits;
        bool topDown;
    };
    const Case cases[] = {{24, false}, {24, true}, {32, false}, {8, false}, {8, true}};
    for (const Case& c : cases) {
        // Labels the failure with bits * 10 + topDown, so 241 means 24-bit top-down.
        SCOPED_TRACE(c.bits * 10 + c.topDown);
        Bytes bmp = WriteBmp(c.bits, c.topDown);
        DecodedImage image;
        ASSERT_TRUE(DecodeImage(bmp.data(), bmp.size(), &image));
        EXPECT_EQ(image.width, kW);
        EXPECT_EQ(image.height, kH);
        EXPECT_TRUE(image.rgb == Expected(false));
    }
}

TEST(Image, DamagedOrShortBytesGiveNoImageAndNoSprite) {
    HeadlessReset();
    PlatformInit();
    Bytes png = WritePng({"rgb", PNG_COLOR_TYPE_RGB, 8, false, false});
    Bytes bmp = WriteBmp(24, false);
    DecodedImage image;
    // The whole file is there in memory, but the bound says less: nothing past it may be read.
    for (size_t cut : {size_t(0), size_t(7), size_t(8), size_t(33), png.size() / 2, png.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(DecodeImage(png.data(), cut, &image));
        EXPECT_EQ(LoadSprite(5, png.data(), cut, SpriteKind::Plain), 0);
    }
    EXPECT_FALSE(DecodeImage(bmp.data(), bmp.size() - 1, &image));
    Bytes flipped = png;
    // Flips one bit in the middle of the file so that decoding fails.
    flipped[png.size() / 2] ^= 0x40;  // inside the compressed data: CRC and inflate fail
    // The player fails silently: libpng's own messages must not reach the terminal either.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DecodeImage(flipped.data(), flipped.size(), &image));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Bytes wide = bmp;
    wide[19] = 0x50;  // width 0x5009: above 16384
    EXPECT_FALSE(DecodeImage(wide.data(), wide.size(), &image));
    const uint8_t text[] = "not an image at all";
    EXPECT_FALSE(DecodeImage(text, sizeof text, &image));
    // No failed load created sprite 5.
    EXPECT_FALSE(IsSpriteValid(5));
    PlatformEnd();
}

TEST(Image, LoadSpriteConvertsIntoTheDisplayFormat) {
    HeadlessReset();
    PlatformInit();
    // A 16 x 16 full screen is a 565 display, so loaded sprites are converted to Rgb565.
    ASSERT_TRUE(OpenFullScreen(16, 16, "i"));
    Bytes png = WritePng({"rgb", PNG_COLOR_TYPE_RGB, 8, false, false});
    // A positive id loads into that slot and returns it. Id 0 asks for a free id, which is at
    // least kFirstDynamicSprite.
    EXPECT_EQ(LoadSprite(7, png.data(), png.size(), SpriteKind::Plain), 7);
    int dynamic = LoadSprite(0, png.data(), png.size(), SpriteKind::Texture);
    EXPECT_GE(dynamic, kFirstDynamicSprite);
    const Surface& s = *SpriteSurface(7);
    EXPECT_EQ(s.format, PixelFormat::Rgb565);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t p[3];
            RefRgb(x, y, p);
            // Packs the reference RGB with red in the low byte, as ConvertColour expects.
            uint32_t colour = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            EXPECT_EQ(ReadPixel(s, x, y), ConvertColour(colour, PixelFormat::Rgb565));
        }
    // An id at or above kFirstDynamicSprite cannot be chosen by the caller, so the load returns 0.
    EXPECT_EQ(LoadSprite(kFirstDynamicSprite, png.data(), png.size(), SpriteKind::Plain), 0);
    PlatformEnd();
}

}  // namespace
