// font: any TrueType/OpenType or bitmap font into the player's font images, with optional styles
// and a checking sheet.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "tools/introtool/commands.hpp"
#include "production/files.hpp"
#include "production/font.hpp"
#include "production/preview.hpp"
#include "production/production.hpp"

namespace {

// Turns one colour option into a value; a text ParseFontColour refuses is a usage error naming the
// option and the text.
uint32_t ColourOption(const std::string& option, const std::string& text) {
    uint32_t colour = 0;
    if (!ParseFontColour(text, &colour)) UsageFail(option + " " + text + ": not a colour (#RRGGBB or 0x00BBGGRR)");
    return colour;
}

// With one size the sheet path is used as given. With both, the extension of the last path part is
// replaced by "-16.png" or "-32.png": "out/check.png" gives "out/check-16.png". In "out.d/check"
// the dot lies before the last '/', so the whole path is the stem: "out.d/check-32.png". With no
// '/', npos + 1 wraps to 0, so any dot counts: "sheet.png" gives "sheet-16.png".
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
    // The comma delimiter lets "--gradient #000000,#FFFFFF" give two colours. With none given, the
    // style keeps no gradient.
    cmd->add_option("--gradient", gradient, "two or more colours from top to bottom (#RRGGBB or 0x00BBGGRR)")
        ->delimiter(',');
    cmd->add_option("--outline", outline, "a 1-pixel outline in this colour");
    cmd->add_option("--shadow", shadow, "a drop shadow in this colour");
    cmd->add_flag("--pixel", pixel, "hard edges, no anti-aliasing (for bitmap fonts)");
    cmd->add_option("--sheet", sheet, "also write an enlarged sheet with the codes, for checking (PNG)");
    cmd->callback([] {
        FontStyle style;
        if (gradient.size() == 1) UsageFail("--gradient takes two or more colours (one colour: give it twice)");
        for (const std::string& c : gradient) style.gradient.push_back(ColourOption("--gradient", c));
        // The comma operator sets both the style switch and its colour in one statement.
        if (!outline.empty()) style.outline = true, style.outlineColour = ColourOption("--outline", outline);
        if (!shadow.empty()) style.shadow = true, style.shadowColour = ColourOption("--shadow", shadow);
        style.pixel = pixel;
        // Every file this run writes is named and checked first; all are written together at the end.
        const bool both = size == "both";
        std::vector<int> cells;
        // Cells come in the order 16, then 32, and the outputs, the rendering and the report all
        // follow it.
        for (int cell : {16, 32})
            if (both || std::to_string(cell) == size) cells.push_back(cell);
        std::vector<std::string> outputs;
        for (int cell : cells) {
            outputs.push_back(outDir + "/font" + std::to_string(cell) + ".png");
            if (!sheet.empty()) outputs.push_back(SheetPath(sheet, cell, both));
        }
        std::string error;
        struct stat st;
        // A failed stat is taken to mean the folder does not exist, so it is made. madeFolder then
        // tells the fail lambda to remove it again. std::filesystem::remove removes only an empty
        // folder, and its error is ignored.
        const bool madeFolder = stat(outDir.c_str(), &st) != 0;
        if (!madeFolder && !S_ISDIR(st.st_mode)) Fail(outDir + ": is not a folder");
        if (madeFolder && !MakeFolder(outDir)) Fail(outDir + ": cannot create the folder");
        auto fail = [&](const std::string& message) {
            std::error_code ignored;
            if (madeFolder) std::filesystem::remove(outDir, ignored);
            Fail(message);
        };
        // The font is named as the input so that no output path can overwrite it.
        if (!CheckOutputs({font}, outputs, &error)) fail(error);
        std::vector<uint8_t> fontBytes;
        // The font is read once and rendered for each cell size.
        if (!ReadInputFile(font, InputKind::Font, &fontBytes, &error)) fail(error);
        std::vector<OutputFile> files;
        std::vector<std::string> report;
        for (int cell : cells) {
            FontGrid grid;
            std::vector<uint8_t> png;
            if (!RenderFontGridFromBytes(fontBytes, font, cell, style, &grid, &error)) fail(error);
            if (!EncodeFontImage(grid, style, &png, &error)) fail(error);
            const std::string path = outDir + "/font" + std::to_string(cell) + ".png";
            files.push_back({path, std::move(png)});
            char line[300];
            std::snprintf(line, sizeof line, "%s: %d x %d, %d-pixel cells, glyphs at %.2f pixels", path.c_str(),
                          grid.width, grid.height, cell, grid.pixelSize);
            report.push_back(line);
            // Prints the codes as their characters, separated by spaces: the codes 65 and 90 give
            // "A Z".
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
                std::vector<uint8_t> sheetPng;
                if (!PngFromRgb(sheetPath, w, h, rgb.data(), &sheetPng, &error)) fail(error);
                files.push_back({sheetPath, std::move(sheetPng)});
                report.push_back(sheetPath + ": sheet of the " + std::to_string(cell) + "-pixel font");
            }
        }
        // Nothing has been written until here, so a failure while rendering or encoding leaves no
        // font images behind. The report is printed only once the write succeeds.
        if (!WriteFilesTogether(files, &error)) fail(error);
        for (const std::string& line : report) std::printf("%s\n", line.c_str());
    });
}
