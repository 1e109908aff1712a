// Small images and containers made in memory for the logo and vector-bob tests: PNG bytes encoded
// with libpng from 0x00BBGGRR pixels, and a zeroed default-size container with fields set by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/layout.hpp"

namespace image_fixtures {

// PNG bytes (8-bit RGB) of a width x height image; colours[y * width + x] is 0x00BBGGRR.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint32_t>& colours);
std::vector<uint8_t> SolidPng(int width, int height, uint32_t colour);

// A zeroed container of the default music area, with helpers that write little-endian fields at a
// block's contents offset. Point the driver at it with SetContainer(bytes.data(), bytes.size()).
struct Container {
    Container();
    void SetInt32(BlockId block, uint32_t offset, int32_t value);
    void SetFloat(BlockId block, uint32_t offset, float value);
    void SetBytes(BlockId block, uint32_t offset, const void* data, size_t size);
    // Full-screen (mode 2) or windowed (mode 0) settings of the given size, border 0.
    void SetScreen(int mode, int width, int height);
    ContainerLayout layout;
    std::vector<uint8_t> bytes;
};

}  // namespace image_fixtures
