// build: a finished intro from a manifest and a player; extract: a built intro taken apart again.
#include <sys/stat.h>

#include "tools/introtool/commands.hpp"
#include "tools/production/check.hpp"
#include "tools/production/files.hpp"
#include "tools/production/validate.hpp"
#include "tools/production/production.hpp"

namespace {

void RequireFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return;
    const std::string folder = path.substr(0, slash == 0 ? 1 : slash);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(path + ": the folder " + folder + " does not exist");
}

}  // namespace

void RegisterBuildCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("build", "Make an intro executable from a production manifest");
    static std::string manifest, out, player, budget;
    static bool upper = false, strict = false;
    cmd->add_option("manifest", manifest, "production manifest (TOML)")->required();
    cmd->add_option("-o,--output", out, "intro executable to write")->required();
    cmd->add_option("--player", player, "player to copy (default: the intro beside introtool)");
    cmd->add_option("--budget", budget, "fail when the player would exceed this size (65536, 64k, 1.44M)");
    cmd->add_flag("--upper", upper, "upper-case the letters of every text");
    cmd->add_flag("--strict", strict, "the check's warnings stop the build too");
    cmd->callback([] {
        const std::string from = player.empty() ? ToolFolder() + "intro" : player;
        PlayerFile file;
        std::string error;
        if (!RefuseSameFile({manifest, from}, out, &error)) Fail(error);
        if (!ReadPlayerFile(from, &file, &error)) Fail(error);
        RequireFolderOf(out);
        if (!ApplyManifest(manifest, file.container, &error)) Fail(error);
        if (upper) UpperCaseTexts(file.container);
        CheckProductionValues(file.container);
        CheckOptions options;
        options.source = manifest;
        options.codeBytes = file.bytes.size() - file.container.layout.totalSize;
        options.budgetBytes = BudgetFromText(budget);
        options.valueChecks = false;  // CheckProductionValues has just reported them
        if (!PrintCheckReport(CheckProduction(file.container, options), strict, true))
            Fail(out + ": not written: the check found errors (introtool check " + manifest + " shows them all)");
        if (!WritePlayerFile(out, file, &error)) Fail(error);
        std::printf("%s: built from %s with the player %s\n", out.c_str(), manifest.c_str(), from.c_str());
    });
}

void RegisterExtractCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("extract", "Write a built intro's production out as a manifest and payload files");
    static std::string file, folder;
    static bool force = false;
    cmd->add_option("file", file, "intro executable")->required();
    cmd->add_option("folder", folder, "folder for manifest.toml and the payload files")->required();
    cmd->add_flag("--force", force, "extract a damaged player anyway: what is sound is written, what is not is listed");
    cmd->callback([] {
        PlayerFile player;
        std::string error;
        if (!ReadPlayerFile(file, &player, &error)) Fail(error);
        const std::vector<BlockProblem> problems = ValidateContainer(player.container);
        if (!problems.empty() && !force) {
            std::string list;
            for (const BlockProblem& p : problems) list += "\n  " + p.block + ": " + p.problem;
            Fail(file + ": damaged data blocks; nothing was extracted (--force writes what is sound):" + list);
        }
        std::vector<std::string> leaveOut;
        for (const BlockProblem& p : problems)
            if (!p.item.empty()) leaveOut.push_back(p.item);
        if (!ExtractProduction(player.container, folder, &error, leaveOut)) Fail(error);
        for (const BlockProblem& p : problems)
            std::fprintf(stderr, "introtool: %s: %s: %s%s\n", file.c_str(), p.block.c_str(), p.problem.c_str(),
                         p.item.empty() ? "" : " (left out)");
        std::printf("%s/manifest.toml written\n", folder.c_str());
    });
}
