// Bitmap-font images for the player, made from any font FreeType reads (TrueType, OpenType, and
// bitmap fonts in OTB or PCF form): the glyphs of codes 32 to 91 in cells of 16 or 32 pixels,
// cell n holding code 32 + n, left to right and top to bottom in a 320-pixel-wide image.
//
// Plain fonts come out as 4-bit palette PNGs of 16 greys whose entry 0 (black) is transparent;
// styled fonts (gradient, outline, shadow) as 8-bit RGB PNGs. In both, black is the colour the
// player leaves out, so glyph edges fade towards transparent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FontStyle {
    std::vector<uint32_t> gradient;  // 0x00BBGGRR colours from the cell's top to its bottom; empty: white
    bool outline = false;
    uint32_t outlineColour = 0;      // a 1-pixel ring around every glyph
    bool shadow = false;
    uint32_t shadowColour = 0;       // the glyph again, 1 pixel (16) or 2 pixels (32) right and down
    bool pixel = false;              // hard edges: no anti-aliasing
    bool Styled() const { return !gradient.empty() || outline || shadow; }
};

struct FontGrid {
    int cell = 0;                    // 16 or 32
    int width = 0, height = 0;       // 320 x (rows * cell)
    std::vector<uint8_t> coverage;   // glyph ink 0..255, width * height
    std::vector<uint8_t> rgb;        // the finished picture, width * height * 3
    std::vector<int> missingCodes;   // codes the font has no glyph for (their cells stay empty)
    std::vector<int> blankCodes;     // codes whose glyph loads but draws no ink (empty or damaged)
    double pixelSize = 0;            // the size the glyphs were rendered at
};

// Renders the font file's glyphs into a grid of `cell`-pixel cells. Scalable fonts get the largest
// size at which every glyph's height fits the cell; bitmap fonts their largest strike that fits.
// False, with a message naming the file, when FreeType cannot read it or no glyph but the space
// draws anything (the images would be blank).
bool RenderFontGrid(const std::string& fontPath, int cell, const FontStyle& style, FontGrid* out, std::string* error);
// The same from font bytes already in memory (name is used in messages).
bool RenderFontGridFromBytes(const std::vector<uint8_t>& fontBytes, const std::string& name, int cell,
                             const FontStyle& style, FontGrid* out, std::string* error);
// The image the player reads (palette PNG when unstyled, RGB PNG when styled).
bool EncodeFontImage(const FontGrid& grid, const FontStyle& style, std::vector<uint8_t>* png, std::string* error);
// A checking sheet: the grid enlarged, each cell over a dark backdrop with its code above it.
std::vector<uint8_t> FontSheetRgb(const FontGrid& grid, int* width, int* height);

// "#RRGGBB" (as web pages write colours) or "0x00BBGGRR" (the data blocks' order).
bool ParseFontColour(std::string_view text, uint32_t* colourBgr);
