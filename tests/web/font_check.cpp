// The font code built for the browser, run under node: makes one font image from a font file as
// `introtool font` does (production/font.cpp on the wasm FreeType of scripts/build-deps.sh), so a
// test can compare the two byte for byte. Files are the host's own (NODERAWFS).
//
//   node font-check.js FONT CELL OUT.png [pixel] [gradient=C1,C2...] [outline=C] [shadow=C]
//
// Colours as `introtool font` takes them (#RRGGBB or 0x00BBGGRR).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "production/font.hpp"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "font-check: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Fail("usage: font-check FONT CELL OUT.png [pixel] [gradient=C,C...] [outline=C] [shadow=C]");
    const std::string font = argv[1], out = argv[3];
    const int cell = std::atoi(argv[2]);
    FontStyle style;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        uint32_t colour = 0;
        if (arg == "pixel") {
            style.pixel = true;
        } else if (key == "gradient") {
            for (size_t start = 0; start <= value.size();) {
                const size_t comma = std::min(value.find(',', start), value.size());
                if (!ParseFontColour(value.substr(start, comma - start), &colour)) return Fail(arg + ": not a list of colours");
                style.gradient.push_back(colour);
                start = comma + 1;
            }
        } else if (key == "outline" && ParseFontColour(value, &colour)) {
            style.outline = true, style.outlineColour = colour;
        } else if (key == "shadow" && ParseFontColour(value, &colour)) {
            style.shadow = true, style.shadowColour = colour;
        } else {
            return Fail(arg + ": not a style (pixel, gradient=, outline=, shadow=)");
        }
    }
    std::vector<uint8_t> bytes, png;
    std::string error;
    FontGrid grid;
    // The bytes as a page receives a dropped file: whole, in memory.
    FILE* f = std::fopen(font.c_str(), "rb");
    if (f == nullptr) return Fail(font + ": " + std::strerror(errno));
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
    if (!RenderFontGridFromBytes(bytes, font, cell, style, &grid, &error) || !EncodeFontImage(grid, style, &png, &error))
        return Fail(error);
    f = std::fopen(out.c_str(), "wb");
    if (f == nullptr) return Fail(out + ": " + std::strerror(errno));
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (std::fclose(f) != 0 || !written) return Fail(out + ": cannot write it");
    std::printf("%s: %d x %d, glyphs at %.2f pixels\n", out.c_str(), grid.width, grid.height, grid.pixelSize);
    return 0;
}
