// PNG writing for previews and generated assets: 8-bit RGB rows through libpng.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "tools/production/production.hpp"
#include "tools/production/preview.hpp"

bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::string* error) {
    const std::string temp = path + ".partial";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) {
        *error = path + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(temp.c_str());
        *error = path + ": PNG encoding failed";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<uint8_t*>(rgb + size_t(y) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    const bool ok = std::fclose(f) == 0 && RenameOver(temp, path);
    if (!ok) {
        std::remove(temp.c_str());
        *error = path + ": cannot be written";
    }
    return ok;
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
