// check: the preflight of a manifest or a built player, with its budget table. The same report is
// printed by build (which stops on errors); the helpers here are shared with build and preview.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tools/introtool/commands.hpp"
#include "production/check.hpp"
#include "production/production.hpp"
#include "production/zip.hpp"

std::string OpenIfArchive(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error, manifest;
    // What cannot be read as an archive is left to the command's own reading to name.
    if (!ReadInputFile(path, InputKind::Archive, &bytes, &error) || !LooksLikeZip(bytes)) return path;
    if (!OpenProductionZip(path, bytes, &manifest, &error)) Fail(error);
    return manifest;
}

bool IsPlayerFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadInputFile(path, InputKind::Player, &bytes, &error)) Fail(error);
    if (bytes.empty()) Fail(path + ": is empty: not a player, a web page or a manifest");
    if (LooksLikePlayer(bytes)) return true;
    if (bytes.size() > InputLimit(InputKind::Manifest) || std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
        Fail(path + ": not a player, a web page or a manifest (no intro data blocks, and not TOML text)");
    size_t first = 0;
    while (first < bytes.size() && std::isspace(bytes[first])) ++first;
    if (first < bytes.size() && bytes[first] == '<')
        Fail(path + ": a web page or other markup that introtool did not write: not a player, a web page made by "
                    "`introtool web` or a manifest");
    // Other text is a manifest when it is named as one, comes on standard input or a pipe, or
    // parses as one; else it was meant as a player, and reading it as one says what is wrong.
    struct stat st;
    const bool named = path.size() > 5 && path.compare(path.size() - 5, 5, ".toml") == 0;
    const bool streamed = path == "-" || (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
    return !(named || streamed || LooksLikeManifest(bytes));
}

BasePlayer ReadBasePlayer(const std::string& playerOption) {
    BasePlayer base;
    base.path = playerOption.empty() ? ToolFolder() + "intro" : playerOption;
    PlayerFile file;
    std::string error;
    if (ReadPlayerFile(base.path, &file, &error)) {
        base.container = file.container;
        base.codeBytes = PlayerCodeBytes(file);
        base.kind = file.kind;
        return base;
    }
    if (!playerOption.empty()) Fail(error);
    // No player beside introtool (a tool built on its own): an empty container of the default
    // capacity, so manifests can still be checked and previewed.
    base.path.clear();
    base.container = NewContainer(kDefaultMusicArea);
    return base;
}

bool PrintCheckReport(const CheckReport& report, bool strict, bool quietWhenClean) {
    for (const std::string& note : report.notes)
        if (!quietWhenClean) std::printf("%s\n", note.c_str());
    for (const CheckMessage& m : report.messages)
        std::fprintf(stderr, "%s: %s\n", m.error ? "error" : "warning", m.text.c_str());
    const int errors = report.Errors(), warnings = report.Warnings();
    if (!quietWhenClean || errors + warnings > 0)
        std::fprintf(errors + warnings > 0 ? stderr : stdout, "check: %d error%s, %d warning%s\n", errors,
                     errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
    return errors == 0 && (!strict || warnings == 0);
}

uint64_t BudgetFromText(const std::string& text) {
    uint64_t bytes = 0;
    if (!text.empty() && !ParseByteSize(text, &bytes))
        UsageFail("--budget " + text + ": not a size (for example 65536, 64k, 1.44M)");
    return bytes;
}

void RegisterCheckCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("check", "Check a manifest or a built player: texts, fonts, payloads, music, size budget");
    static std::string file, player, budget, soundLibrary = "own";
    static bool strict = false, upper = false;
    cmd->add_option("file", file, "production manifest (TOML) or intro executable")->required();
    cmd->add_option("--player", player, "player a manifest is built on (default: the intro beside introtool)");
    cmd->add_option("--budget", budget, "largest player size allowed, code and packed data (65536, 64k, 1.44M)");
    cmd->add_flag("--strict", strict, "warnings fail the check too");
    cmd->add_flag("--upper", upper, "upper-case the texts first, as build --upper does");
    cmd->add_option("--sound-library", soundLibrary,
                    "what build puts into a Windows player's empty library block, as build's option: own (our "
                    "sound DLL beside the player, the default) or builtin")
        ->check(CLI::IsMember({"own", "builtin"}));
    cmd->callback([] {
        std::string error;
        CheckOptions options;
        file = OpenIfArchive(file);
        options.source = file;
        options.budgetBytes = BudgetFromText(budget);
        ContainerImage image;
        if (IsPlayerFile(file)) {
            PlayerFile p;
            if (!ReadPlayerFile(file, &p, &error)) Fail(error);
            image = p.container;
            options.codeBytes = PlayerCodeBytes(p);
            options.playerKind = p.kind;
        } else {
            const BasePlayer base = ReadBasePlayer(player);
            image = base.container;
            options.codeBytes = base.codeBytes;
            if (!ApplyManifest(file, image, &error, &options.payloadFiles)) {
                std::fprintf(stderr, "error: %s\ncheck: 1 error\n", error.c_str());
                std::exit(1);
            }
            options.playerKind = base.kind;
            // A manifest that names no library gets ours in a Windows player (or, with builtin,
            // an empty block), as `build` does: the budget and the notes then describe the player
            // build makes.
            const std::string ours = OurSoundLibraryPath(base.kind, "", player);
            if (!ours.empty() && options.payloadFiles.count("library") == 0) {
                const bool put = soundLibrary == "own"
                                     ? PutSoundLibrary(image, base.kind, ours, &error)
                                     : WritePayload(image, *FindPayloadSlot("library"), {}, PackMode::Plain, &error);
                if (!put) {
                    std::fprintf(stderr, "error: %s (build needs it too; --sound-library builtin leaves the block "
                                         "empty)\ncheck: 1 error\n", error.c_str());
                    std::exit(1);
                }
            }
        }
        if (upper) UpperCaseTexts(image);
        const CheckReport report = CheckProduction(image, options);
        PrintBudgetTable(stdout, report, options.budgetBytes);
        if (!PrintCheckReport(report, strict, false)) std::exit(1);
    });
}
