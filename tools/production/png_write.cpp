// PNG writing for previews and generated assets: 8-bit RGB rows through libpng.
#include <png.h>

#include <cstring>
#include <vector>

#include "tools/production/production.hpp"
#include "tools/production/preview.hpp"

namespace {

// libpng reports through these: no line of its own on standard error, a jump back to our caller.
void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

// The PNG file's bytes, made in memory so that writing them is one safe write (files.hpp).
bool EncodePngRgb(int width, int height, const uint8_t* rgb, std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendPngBytes, FlushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<uint8_t*>(rgb + size_t(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!EncodePngRgb(width, height, rgb, &bytes)) {
        *error = path + ": the " + std::to_string(width) + " x " + std::to_string(height) +
                 " picture could not be encoded as PNG; nothing was written";
        return false;
    }
    return WriteFileAtomically(path, bytes, 0644, error);
}

std::vector<uint8_t> SurfaceToRgb(const Surface& s) {
    std::vector<uint8_t> rgb(size_t(s.width) * s.height * 3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint32_t c = PixelToColour(ReadPixel(s, x, y), s.format);
            uint8_t* p = &rgb[(size_t(y) * s.width + x) * 3];
            p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
        }
    return rgb;
}
