// A fresh headless platform with a display open and the effects library initialised, for effect
// tests: full screen is RGB565, a window holds an XRGB8888 back buffer of the given size (and the
// library's screen size is then the desktop's, set to the same size here).
#pragma once

#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace headless_screen {

inline bool Open(PixelFormat format, int width, int height) {
    HeadlessReset();
    PlatformInit();
    bool open;
    if (format == PixelFormat::Rgb565) {
        open = OpenFullScreen(width, height, "test");
    } else {
        HeadlessSetDesktopSize(width, height);
        open = OpenWindow(width, height, "test", 0x10000001) && OpenEmbeddedDisplay(width, height);
    }
    FX_Init();
    return open;
}

// The 0x00BBGGRR colour at (x, y) of a surface.
inline uint32_t ColourAt(const Surface& surface, int x, int y) {
    return PixelToColour(ReadPixel(surface, x, y), surface.format);
}

// A colour as it comes back from a surface of the given format (RGB565 drops low bits).
inline uint32_t AsStored(uint32_t colour, PixelFormat format) {
    return PixelToColour(ConvertColour(colour, format), format);
}

// Fills a sprite with glyph-like pixels that differ by seed: every fourth is the key (black).
inline void PaintKeyedPattern(int sprite, uint32_t seed) {
    BeginDraw(sprite);
    for (int y = 0; y < SpriteHeight(sprite); ++y)
        for (int x = 0; x < SpriteWidth(sprite); ++x)
            PlotPixel(x, y, (x + 2 * y) % 4 == 0 ? 0 : ((uint32_t(x * 37 + y * 91) ^ seed) * 2654435761u) >> 8 | 0x080808);
    EndDraw();
}

}  // namespace headless_screen
