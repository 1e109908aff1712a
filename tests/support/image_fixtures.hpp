// Small images made in memory for the logo and vector-bob tests: PNG bytes encoded with libpng
// from 0x00BBGGRR pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace image_fixtures {

// PNG bytes (8-bit RGB) of a width x height image; colours[y * width + x] is 0x00BBGGRR.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& colours);
std::vector<uint8_t> SolidPng(int width, int height, uint32_t colour);

}  // namespace image_fixtures
