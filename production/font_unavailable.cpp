// The font code where the production library is built without FreeType (introtool.exe): a font
// named in a manifest says plainly why it cannot be made there. The `font` and `preview` verbs of
// that build say the same from introtool itself (tools/introtool/cmd_unavailable.cpp).
#include "production/font.hpp"

namespace {
const char kNoFreeType[] = "fonts are made from font files by FreeType, which this introtool is built without; "
                           "use the Linux introtool (or give the font as a PNG grid)";
}  // namespace

bool RenderFontGrid(const std::string& fontPath, int, const FontStyle&, FontGrid*, std::string* error) {
    *error = fontPath + ": " + kNoFreeType;
    return false;
}

bool RenderFontGridFromBytes(const std::vector<uint8_t>&, const std::string& name, int, const FontStyle&, FontGrid*,
                             std::string* error) {
    *error = name + ": " + kNoFreeType;
    return false;
}

bool EncodeFontImage(const FontGrid&, const FontStyle&, std::vector<uint8_t>*, std::string* error) {
    *error = kNoFreeType;
    return false;
}

std::vector<uint8_t> FontSheetRgb(const FontGrid&, int* width, int* height) {
    *width = *height = 0;
    return {};
}

bool ParseFontColour(std::string_view, uint32_t*) { return false; }
