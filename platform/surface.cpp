// Surfaces: pixel formats, colour conversion and the raw surface memory.
//
// A surface is a block of rows; pitch is width x bytes per pixel rounded up to 4 bytes. Every
// surface of the layer (back buffer, sprites) comes from AllocSurface, so its memory is zeroed,
// which is black and the colour key in both formats.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/internal.hpp"

int BytesPerPixel(PixelFormat format) { return format == PixelFormat::Rgb565 ? 2 : 4; }

uint32_t ConvertColour(uint32_t colourBgr, PixelFormat format) {
    uint32_t r = colourBgr & 0xFF;
    uint32_t g = (colourBgr >> 8) & 0xFF;
    uint32_t b = (colourBgr >> 16) & 0xFF;
    if (format == PixelFormat::Rgb565) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    return (r << 16) | (g << 8) | b;
}

uint32_t PixelToColour(uint32_t pixel, PixelFormat format) {
    if (format == PixelFormat::Rgb565) {
        uint32_t r5 = (pixel >> 11) & 0x1F;
        uint32_t g6 = (pixel >> 5) & 0x3F;
        uint32_t b5 = pixel & 0x1F;
        // Widen by repeating the top bits, so 0x1F becomes 0xFF and 0 stays 0.
        uint32_t r = (r5 << 3) | (r5 >> 2);
        uint32_t g = (g6 << 2) | (g6 >> 4);
        uint32_t b = (b5 << 3) | (b5 >> 2);
        return r | (g << 8) | (b << 16);
    }
    return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

uint32_t ReadPixel(const Surface& surface, int x, int y) {
    const uint8_t* row = surface.pixels + size_t(y) * size_t(surface.pitch);
    if (surface.format == PixelFormat::Rgb565) {
        uint16_t v;
        std::memcpy(&v, row + size_t(x) * 2, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v;
}

void WritePixel(Surface& surface, int x, int y, uint32_t pixel) {
    uint8_t* row = surface.pixels + size_t(y) * size_t(surface.pitch);
    if (surface.format == PixelFormat::Rgb565) {
        uint16_t v = uint16_t(pixel);
        std::memcpy(row + size_t(x) * 2, &v, 2);
    } else {
        std::memcpy(row + size_t(x) * 4, &pixel, 4);
    }
}

// Pixels start on a cache line: a glyph or a vector pair of a row whose pitch is a multiple of 64
// bytes then lies in one line instead of straddling two (calloc gives 16 bytes, which doubles the
// lines a keyed copy of 32 RGB565 pixels reads and writes). The block is calloc's, a line longer,
// so it stays zeroed without being touched; the block's own address is kept in the 8 bytes below
// the pixels (calloc's 16-byte alignment leaves at least 16 there) for FreeSurface.
namespace {

constexpr uintptr_t kPixelAlignment = 64;

uint8_t* AllocPixels(size_t bytes) {
    auto* block = static_cast<uint8_t*>(std::calloc(bytes + kPixelAlignment, 1));
    if (block == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    uint8_t* pixels = block + ((start + kPixelAlignment) & ~(kPixelAlignment - 1)) - start;
    std::memcpy(pixels - sizeof(block), &block, sizeof(block));
    return pixels;
}

void FreePixels(uint8_t* pixels) {
    if (pixels == nullptr) return;
    uint8_t* block;
    std::memcpy(&block, pixels - sizeof(block), sizeof(block));
    std::free(block);
}

}  // namespace

bool AllocSurface(Surface* surface, int width, int height, PixelFormat format) {
    *surface = Surface{};
    surface->format = format;
    if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return false;
    if (int64_t(width) * height > kMaxSurfacePixels) return false;
    int pitch = (width * BytesPerPixel(format) + 3) & ~3;
    uint8_t* pixels = AllocPixels(size_t(pitch) * size_t(height));
    if (pixels == nullptr) return false;
    surface->pixels = pixels;
    surface->width = width;
    surface->height = height;
    surface->pitch = pitch;
    return true;
}

void FreeSurface(Surface* surface) {
    FreePixels(surface->pixels);
    PixelFormat format = surface->format;
    *surface = Surface{};
    surface->format = format;
}

void FillSurface(Surface& surface, uint32_t pixel) {
    if (SurfaceEmpty(surface)) return;
    const int bytesPerPixel = BytesPerPixel(surface.format);
    const size_t rowBytes = size_t(surface.width) * size_t(bytesPerPixel);
    // A value whose bytes are all equal (black above all, the frame's clear) is a memset, over the
    // whole block when the rows have no gaps. Any other value is built up in a row once and copied.
    const uint32_t value = surface.format == PixelFormat::Rgb565 ? (pixel & 0xFFFF) * 0x10001u : pixel;
    const bool sameBytes = value == (value & 0xFF) * 0x01010101u;
    if (sameBytes && rowBytes == size_t(surface.pitch)) {
        std::memset(surface.pixels, int(value & 0xFF), rowBytes * size_t(surface.height));
        return;
    }
    for (int y = 0; y < surface.height; ++y) {
        uint8_t* row = surface.pixels + size_t(y) * size_t(surface.pitch);
        if (sameBytes) {
            std::memset(row, int(value & 0xFF), rowBytes);
        } else if (y > 0) {
            std::memcpy(row, surface.pixels, rowBytes);
        } else if (surface.format == PixelFormat::Rgb565) {
            auto* p = reinterpret_cast<uint16_t*>(row);
            std::fill(p, p + surface.width, uint16_t(pixel));
        } else {
            auto* p = reinterpret_cast<uint32_t*>(row);
            std::fill(p, p + surface.width, pixel);
        }
    }
}
