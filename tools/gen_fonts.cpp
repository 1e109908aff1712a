// gen_fonts: renders a TrueType font into the player's two bitmap-font images, with the same code
// as `introtool font` (production/font.cpp).
//
//   gen_fonts [font.ttf] [output folder]
//   (defaults: DejaVu Sans Bold from fonts-dejavu-core, and assets/)
//
// Writes font16.png (320 x 48, 16 x 16 cells) and font32.png (320 x 192, 32 x 32 cells): the
// glyphs of codes 32 to 91, cell n holding code 32 + n. Each image is a 4-bit palette PNG of 16
// greys whose entry 0 is black and transparent. Output is deterministic, so a rerun reproduces the
// committed files.
#include <cstdio>
#include <string>

#include "production/font.hpp"
#include "production/production.hpp"

int main(int argc, char** argv) {
    const std::string fontPath = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    const std::string outFolder = argc > 2 ? argv[2] : "assets";
    for (int cell : {16, 32}) {
        FontGrid grid;
        std::vector<uint8_t> png;
        std::string error;
        const std::string path = outFolder + "/font" + std::to_string(cell) + ".png";
        if (!RenderFontGrid(fontPath, cell, FontStyle{}, &grid, &error) || !EncodeFontImage(grid, FontStyle{}, &png, &error) ||
            !WriteFileAtomically(path, png, 0644, &error)) {
            std::fprintf(stderr, "gen_fonts: %s\n", error.c_str());
            return 1;
        }
        std::printf("gen_fonts: wrote %s\n", path.c_str());
    }
    return 0;
}
