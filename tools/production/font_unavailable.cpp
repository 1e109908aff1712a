// The font commands where introtool is built without FreeType (introtool.exe): fonts named in a
// manifest and `introtool font` say plainly why they cannot be made there, and `introtool preview`,
// which needs a desktop window of the Linux build's presenter, says the same.
#ifdef _WIN32
#include "tools/introtool/commands.hpp"
#include "tools/production/font.hpp"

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

void RegisterFontCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("font", "Make the player's font images (needs the Linux introtool)");
    cmd->allow_extras();
    cmd->callback([] { Fail(kNoFreeType); });
}

void RegisterPreviewCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("preview", "Show a production live in a window (needs the Linux introtool)");
    cmd->allow_extras();
    cmd->callback([] { Fail("the live preview runs in the Linux introtool; this one renders with `render` and `wav`"); });
}
#endif
