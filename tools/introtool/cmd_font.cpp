// font: any TrueType/OpenType or bitmap font into the player's font images, with optional styles
// and a checking sheet.
#include <sys/stat.h>

#include <cstdio>

#include "tools/introtool/commands.hpp"
#include "tools/production/font.hpp"
#include "tools/production/preview.hpp"
#include "tools/production/production.hpp"

namespace {

uint32_t ColourOption(const std::string& option, const std::string& text) {
    uint32_t colour = 0;
    if (!ParseFontColour(text, &colour)) Fail(option + " " + text + ": not a colour (#RRGGBB or 0x00BBGGRR)");
    return colour;
}

std::string SheetPath(const std::string& sheet, int cell, bool both) {
    if (!both) return sheet;
    const size_t dot = sheet.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot < sheet.find_last_of('/') + 1 ? sheet : sheet.substr(0, dot);
    return stem + "-" + std::to_string(cell) + ".png";
}

}  // namespace

void RegisterFontCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("font", "Make the player's font images (font16.png, font32.png) from a TrueType, OpenType or bitmap font");
    static std::string font, outDir = ".", size = "both", outline, shadow, sheet;
    static std::vector<std::string> gradient;
    static bool pixel = false;
    cmd->add_option("font", font, "font file (TTF, OTF, OTB, PCF)")->required();
    cmd->add_option("-o,--output", outDir, "folder for font16.png and font32.png")->required();
    cmd->add_option("--size", size, "16, 32 or both")->check(CLI::IsMember({"16", "32", "both"}));
    cmd->add_option("--gradient", gradient, "two or more colours from top to bottom (#RRGGBB or 0x00BBGGRR)")
        ->delimiter(',');
    cmd->add_option("--outline", outline, "a 1-pixel outline in this colour");
    cmd->add_option("--shadow", shadow, "a drop shadow in this colour");
    cmd->add_flag("--pixel", pixel, "hard edges, no anti-aliasing (for bitmap fonts)");
    cmd->add_option("--sheet", sheet, "also write an enlarged sheet with the codes, for checking (PNG)");
    cmd->callback([] {
        FontStyle style;
        if (gradient.size() == 1) Fail("--gradient takes two or more colours (one colour: give it twice)");
        for (const std::string& c : gradient) style.gradient.push_back(ColourOption("--gradient", c));
        if (!outline.empty()) style.outline = true, style.outlineColour = ColourOption("--outline", outline);
        if (!shadow.empty()) style.shadow = true, style.shadowColour = ColourOption("--shadow", shadow);
        style.pixel = pixel;
        struct stat st;
        if (stat(outDir.c_str(), &st) != 0 && mkdir(outDir.c_str(), 0755) != 0) Fail(outDir + ": cannot create the folder");
        std::vector<uint8_t> fontBytes;
        std::string error;
        if (!ReadWholeFileBytes(font, &fontBytes, &error)) Fail(error);
        const bool both = size == "both";
        for (int cell : {16, 32}) {
            if (!both && std::to_string(cell) != size) continue;
            FontGrid grid;
            std::vector<uint8_t> png;
            if (!RenderFontGridFromBytes(fontBytes, font, cell, style, &grid, &error)) Fail(error);
            if (!EncodeFontImage(grid, style, &png, &error)) Fail(error);
            const std::string path = outDir + "/font" + std::to_string(cell) + ".png";
            if (!WriteFileAtomically(path, png, 0644, &error)) Fail(error);
            std::printf("%s: %d x %d, %d-pixel cells, glyphs at %.2f pixels\n", path.c_str(), grid.width, grid.height,
                        cell, grid.pixelSize);
            const auto warnCodes = [](const std::vector<int>& list, const char* what) {
                if (list.empty()) return;
                std::string codes;
                for (int c : list) codes += (codes.empty() ? "" : " ") + std::string(1, char(c));
                std::fprintf(stderr, "introtool: warning: %s %s %zu of the codes 32..91: %s\n", font.c_str(), what,
                             list.size(), codes.c_str());
            };
            warnCodes(grid.missingCodes, "has no glyph for");
            warnCodes(grid.blankCodes, "has an empty or damaged glyph (it draws nothing) for");
            if (!sheet.empty()) {
                int w = 0, h = 0;
                const std::vector<uint8_t> rgb = FontSheetRgb(grid, &w, &h);
                const std::string sheetPath = SheetPath(sheet, cell, both);
                if (!WritePngRgb(sheetPath, w, h, rgb.data(), &error)) Fail(error);
                std::printf("%s: sheet of the %d-pixel font\n", sheetPath.c_str(), cell);
            }
        }
    });
}
