// PNG writing for previews: the image is encoded in memory by the platform's PNG encoder, then
// written through a new file that is renamed into place.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/production/production.hpp"
#include "tools/production/preview.hpp"

// The whole PNG is encoded in memory before any file is opened, so a failed encoding leaves
// whatever already sits at path untouched; error is written only on failure.
bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::string* error) {
    std::vector<uint8_t> png;
    if (!EncodePngRgb(rgb, width, height, &png)) {
        *error = path + ": PNG encoding failed";
        return false;
    }
    // The finished PNG reaches its final name only through RenameOver, so path never holds a
    // half-written image.
    const std::string temp = path + ".partial";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) {
        *error = path + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose runs even after a short fwrite, so the handle is always closed; its result counts as
    // well, since buffered bytes can fail only when they are flushed.
    ok = std::fclose(f) == 0 && ok;
    ok = ok && RenameOver(temp, path);
    if (!ok) {
        // Any failure after the open removes the partial file rather than leaving it beside the
        // target.
        std::remove(temp.c_str());
        *error = path + ": cannot be written";
    }
    return ok;
}

std::vector<uint8_t> SurfaceToRgb(const Surface& s) {
    // Three bytes per pixel, rows packed with no padding: pixel (x, y) starts at byte (y * width +
    // x) * 3.
    std::vector<uint8_t> rgb(size_t(s.width) * s.height * 3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint32_t c = PixelToColour(ReadPixel(s, x, y), s.format);
            uint8_t* p = &rgb[(size_t(y) * s.width + x) * 3];
            // The colour is 0x00BBGGRR, so the low byte is red and the bytes come out in R, G, B
            // order.
            p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
        }
    return rgb;
}
