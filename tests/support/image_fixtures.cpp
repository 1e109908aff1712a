// libpng writes into a growing vector through its write callback; no file is touched.
#include "tests/support/image_fixtures.hpp"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace image_fixtures {
namespace {

// libpng hands over each chunk of encoded bytes here; the io pointer is the vector that EncodePng
// registers, so chunks are appended in the order libpng produces them.
void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Every byte goes straight into the vector, so a flush has nothing left to push.
void FlushNothing(png_structp) {}

}  // namespace

// Throws before any libpng call when the pixel count differs from width times height.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& colours) {
    if (width < 1 || height < 1 || colours.size() != size_t(width) * size_t(height))
        throw std::invalid_argument("EncodePng: size and pixels differ");
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point; the structs are freed and a C++
    // exception is thrown in their place.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("EncodePng: libpng failed");
    }
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colours[size_t(y) * size_t(width) + size_t(x)];
            // A 0x00BBGGRR value is stored low byte first as R, G, B; 0x00332211 becomes the row
            // bytes 11 22 33.
            row[size_t(x) * 3 + 0] = uint8_t(c);
            row[size_t(x) * 3 + 1] = uint8_t(c >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(c >> 16);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> SolidPng(int width, int height, uint32_t colour) {
    return EncodePng(width, height, std::vector<uint32_t>(size_t(width) * size_t(height), colour));
}

}  // namespace image_fixtures
