// Pictures for video export: where the player's picture lands in the video picture and how it is
// enlarged (nearest neighbour), its conversion into 32-bit bgr0 rows, and the one palette of an
// animated GIF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.hpp"

// Where the player's picture lands in the output picture, and which source pixel each output pixel
// of that area shows (nearest neighbour; whole factors repeat pixels exactly).
struct VideoGeometry {
    int outWidth = 0, outHeight = 0;
    int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
    std::vector<int32_t> xMap, yMap;
    bool xIdentity = false;
};

// For each of `target` output pixels, the source pixel under its centre: floor((t + 0.5) * source /
// target).
std::vector<int32_t> NearestMap(int source, int target);
// Fills the maps for a picture of sourceWidth x sourceHeight placed as g's area says.
void MapGeometry(VideoGeometry& g, int sourceWidth, int sourceHeight);

// Writes the picture area of a bgr0 image (dst, dstPitch bytes per row; pixels 0x00RRGGBB) from a
// frame, RGB565 channels widened as the previews widen them. Pixels outside the area are left as
// they are.
void ConvertFrame(const Surface& frame, const VideoGeometry& g, uint8_t* dst, ptrdiff_t dstPitch);

// One palette for a whole animation. Colours are counted in 5-6-5 cells; a median cut over the
// counted cells gives at most 256 colours, and every cell maps to its nearest palette colour, so a
// picture of at most 256 RGB565 colours keeps every one of them exactly.
struct GifPalette {
    std::vector<uint64_t> counts = std::vector<uint64_t>(65536, 0);
    std::array<uint32_t, 256> colours{};  // 0xFFRRGGBB, as libavcodec's PAL8 wants
    std::vector<uint8_t> cellIndex = std::vector<uint8_t>(65536, 0);
};

// The 5-6-5 cell of a 0x00RRGGBB colour.
inline uint32_t CellOf(uint32_t rgb) {
    return ((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x1F);
}
void CountColours(GifPalette& p, const uint8_t* image, ptrdiff_t pitch, int width, int height);
void MakePalette(GifPalette& p);
