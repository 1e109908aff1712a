// PNG encoding into a byte vector through libpng, at compression level 9 with libpng's default
// filters and no time chunk, so the same pixels always give the same bytes (generated assets are
// committed and must come out the same on every run).
#include "platform/png_encode.hpp"

#include <png.h>

namespace {

// Write callback for libpng: the I/O pointer is the vector that Encode registers with
// png_set_write_fn, so each chunk libpng emits is appended to the end of it in order.
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Flush callback for libpng: every byte is already in the vector by the time AppendBytes returns,
// so there is nothing more to push out.
void FlushNothing(png_structp) {}

// Runs one encode: header from `setUp`, rows from `row(y)`.
template <typename SetUp, typename Row>
bool Encode(int width, int height, std::vector<uint8_t>* out, SetUp setUp, Row row) {
    // The vector is cleared before anything else, so a rejected size or a failed encode leaves it
    // empty.
    out->clear();
    if (width <= 0 || height <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by longjmp back to this setjmp. The same branch also handles failing
    // to create either struct: it destroys what exists, drops any partial bytes and returns false.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out->clear();
        return false;
    }
    png_set_write_fn(png, out, &AppendBytes, &FlushNothing);
    png_set_compression_level(png, 9);
    // setUp must set the IHDR (and any PLTE or tRNS) before png_write_info writes the header
    // chunks.
    setUp(png, info);
    png_write_info(png, info);
    // row(y) is called once per row, top to bottom. Its pointer only has to stay valid until
    // png_write_row returns.
    for (int y = 0; y < height; ++y) png_write_row(png, row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool EncodePngRgb(int width, int height, const uint8_t* rgb, std::vector<uint8_t>* out) {
    return Encode(
        width, height, out,
        [&](png_structp png, png_infop info) {
            png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        },
        [&](int y) { return const_cast<png_bytep>(rgb + size_t(y) * size_t(width) * 3); });
}

bool EncodePngPalette4(int width, int height, const uint8_t* indices, const uint32_t* paletteRgb, int entries,
                       bool transparentZero, std::vector<uint8_t>* out) {
    // This check returns before Encode runs, so out keeps whatever it held.
    if (entries < 1 || entries > 16) return false;
    // The buffer holds two pixels per byte, rounded up (width 5 needs 3 bytes). It is reused for
    // every row.
    std::vector<png_byte> packed((size_t(width) + 1) / 2);
    return Encode(
        width, height, out,
        [&](png_structp png, png_infop info) {
            png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 4, PNG_COLOR_TYPE_PALETTE,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_color palette[16];
            for (int i = 0; i < entries; ++i)
                palette[i] = {png_byte(paletteRgb[i] >> 16), png_byte(paletteRgb[i] >> 8), png_byte(paletteRgb[i])};
            png_set_PLTE(png, info, palette, entries);
            if (transparentZero) {
                png_byte transparency[1] = {0};
                // One alpha value of 0 makes palette index 0 fully transparent; entries past the
                // tRNS list stay opaque.
                png_set_tRNS(png, info, transparency, 1, nullptr);
            }
        },
        [&](int y) {
            const uint8_t* row = indices + size_t(y) * size_t(width);
            for (int x = 0; x < width; x += 2) {
                // The left pixel goes in the high nibble, and each index is masked to 4 bits.
                // Indices 3 and 10 pack as 0x3A. For an odd width, the last byte's low nibble is
                // 0.
                const int high = row[x] & 15, low = x + 1 < width ? row[x + 1] & 15 : 0;
                packed[size_t(x / 2)] = png_byte(high << 4 | low);
            }
            return packed.data();
        });
}
