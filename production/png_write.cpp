// PNG writing for previews: the image is encoded in memory by the platform's PNG encoder, then
// written as one safe write (files.hpp): a failure leaves nothing half-written and is told in our
// words, never as a line of libpng's.
#include <cstring>
#include <vector>

#include "platform/png_encode.hpp"
#include "production/production.hpp"
#include "production/preview.hpp"

bool PngFromRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::vector<uint8_t>* png,
                std::string* error) {
    if (EncodePngRgb(width, height, rgb, png)) return true;
    *error = path + ": the " + std::to_string(width) + " x " + std::to_string(height) +
             " picture could not be encoded as PNG; nothing was written";
    return false;
}

bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::string* error) {
    std::vector<uint8_t> png;
    return PngFromRgb(path, width, height, rgb, &png, error) && WriteFileAtomically(path, png, 0644, error);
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
