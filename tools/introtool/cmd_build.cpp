// build: a finished intro from a manifest and a player; extract: a built intro taken apart again;
// zip: a production in one archive.
#include <sys/stat.h>

#include <algorithm>

#include "tools/introtool/commands.hpp"
#include "production/check.hpp"
#include "production/files.hpp"
#include "production/validate.hpp"
#include "production/production.hpp"
#include "production/zip.hpp"

namespace {

void RequireFolderOf(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos) return;
    const std::string folder = path.substr(0, slash == 0 ? 1 : slash);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(path + ": the folder " + folder + " does not exist");
}

// The players `build --target` makes, with the template file each is copied from, the ending its
// output gets when one manifest makes all of them, and our sound library DLL for its library
// block, which the Windows cross build makes beside the template (none for Linux).
struct BuildTarget {
    PlayerKind kind;
    const char* templateName;
    const char* allSuffix;
    const char* soundLibraryName;
};
constexpr BuildTarget kTargets[] = {
    {PlayerKind::Linux, "intro", "", nullptr},
    {PlayerKind::Windows64, "intro.exe", ".exe", "sound.dll"},
    {PlayerKind::Windows32, "intro32.exe", "32.exe", "sound32.dll"},
};

const BuildTarget* FindTarget(const std::string& name) {
    for (const BuildTarget& t : kTargets)
        if (name == PlayerKindName(t.kind)) return &t;
    return nullptr;
}

// The target a build without --target makes: the system introtool itself runs on.
const BuildTarget& HostTarget() {
#ifdef _WIN32
    return kTargets[sizeof(void*) == 8 ? 1 : 2];
#else
    return kTargets[0];
#endif
}

// Reads a template player and checks that it is one for the target (a file found only by its
// labels is taken for any target: the maker said what it is).
PlayerFile ReadTemplate(const std::string& path, const BuildTarget& target, bool checkKind) {
    PlayerFile file;
    std::string error;
    if (!ReadPlayerFile(path, &file, &error)) Fail(error);
    if (checkKind && file.kind != PlayerKind::Other && file.kind != target.kind)
        Fail(path + ": is a " + PlayerKindName(file.kind) + " player, not a " + PlayerKindName(target.kind) + " one");
    return file;
}

// A manifest, or a clear refusal: a player or a page given where the manifest belongs is named as
// such, and anything that is not TOML text (an empty file, /dev/zero, binary data) by what it is.
void RequireManifest(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string text, error, ignored;
    const bool manifest = ReadManifestText(path, &text, &error);
    if (manifest ? LooksLikePlayer(std::vector<uint8_t>(text.begin(), text.end()))
                 : ReadInputFile(path, InputKind::Player, &bytes, &ignored) && LooksLikePlayer(bytes))
        Fail(path + ": is a player, not a manifest (`introtool extract` writes a player's manifest)");
    if (!manifest) Fail(error);
}

// Our sound DLLs lie beside the template players: in --players, else beside the --player given,
// else in the folder introtool lies in.
std::string SoundLibraryFolder(const std::string& folder, const std::string& players, const std::string& player) {
    if (!players.empty() || player.empty()) return folder;
    const size_t slash = player.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : player.substr(0, slash + 1);
}

// --sound-library: what the library block of a Windows player gets. "own" (the default) is our
// sound DLL for the target's machine, so the player plays through the block and its in-memory
// loader as the block is meant to be used; "builtin" empties the block, and the player plays
// through its built-in library (or an fmod.dll beside it). A library the manifest names is the
// production's own choice and stays; naming --sound-library as well is a contradiction.
void ApplySoundLibrary(const std::string& choice, bool chosen, const std::string& folder, const BuildTarget& target,
                       const std::string& manifest, const CheckOptions& options, ContainerImage& container) {
    const PayloadSlot& slot = *FindPayloadSlot("library");
    const auto named = options.payloadFiles.find("library");
    if (named != options.payloadFiles.end()) {
        if (chosen)
            UsageFail(manifest + ": names its own library (" + named->second + "); --sound-library " + choice +
                      " would replace it: leave one of them out");
        return;
    }
    if (target.soundLibraryName == nullptr) return;  // a Linux player cannot call a Windows library
    std::string error;
    if (choice == "own") {
        if (!PutSoundLibrary(container, target.kind, folder + target.soundLibraryName, &error))
            Fail(error + " (the Windows cross build makes it beside " + target.templateName +
                 "; --sound-library builtin leaves the block empty)");
        return;
    }
    if (!WritePayload(container, slot, {}, PackMode::Plain, &error)) Fail(error);
}

// The folder our sound DLLs (and the template players) are taken from: --players, else the folder
// introtool lies in.
std::string PlayersFolder(const std::string& players) {
    std::string folder = players.empty() ? ToolFolder() : players;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

// True when the library block of a Windows player holds, byte for byte, our sound DLL for that
// player's machine (the file `build` takes it from): extract then leaves the slot to build's
// default instead of pinning the DLL, so the manifest builds for either machine.
bool HoldsOurSoundLibrary(const PlayerFile& player, const std::string& players) {
    bool packed = false;
    const std::vector<uint8_t> data = ReadPayload(player.container, *FindPayloadSlot("library"), &packed);
    if (data.empty()) return false;
    for (const BuildTarget& t : kTargets) {
        if (t.kind != player.kind || t.soundLibraryName == nullptr) continue;
        std::vector<uint8_t> ours;
        std::string error;
        return ReadWholeFileBytes(PlayersFolder(players) + t.soundLibraryName, &ours, &error) && ours == data;
    }
    return false;
}

}  // namespace

std::string OurSoundLibraryPath(PlayerKind kind, const std::string& players, const std::string& player) {
    for (const BuildTarget& t : kTargets)
        if (t.kind == kind && t.soundLibraryName != nullptr)
            return SoundLibraryFolder(PlayersFolder(players), players, player) + t.soundLibraryName;
    return {};
}

void RegisterBuildCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("build", "Make an intro executable from a production manifest");
    static std::string manifest, out, player, targetName, players, budget, soundLibrary = "own";
    static bool upper = false, strict = false;
    cmd->add_option("manifest", manifest, "production manifest (TOML)")->required();
    cmd->add_option("-o,--output", out, "intro executable to write (with --target all: NAME, NAME.exe, NAME32.exe)")
        ->required();
    cmd->add_option("--target", targetName, "linux, windows-x64, windows-x86 or all (default: this system's, "
                                            "or the kind of the --player given)");
    cmd->add_option("--player", player, "player to copy (default: intro, intro.exe or intro32.exe in --players)");
    cmd->add_option("--players", players, "folder holding the template players intro, intro.exe and intro32.exe "
                                          "(default: the folder introtool lies in)");
    auto* soundOption = cmd->add_option("--sound-library", soundLibrary,
                         "what a Windows player's library block holds: own (default: our sound DLL, sound.dll or "
                         "sound32.dll from the players' folder) or builtin (empty: the built-in library plays)")
                            ->check(CLI::IsMember({"own", "builtin"}));
    cmd->add_option("--budget", budget, "fail when the player would exceed this size (65536, 64k, 1.44M)");
    cmd->add_flag("--upper", upper, "upper-case the letters of every text");
    cmd->add_flag("--strict", strict, "the check's warnings stop the build too");
    cmd->callback([soundOption] {
        const std::string folder = PlayersFolder(players);
        std::vector<const BuildTarget*> targets;
        if (targetName == "all") {
            if (!player.empty()) UsageFail("--player names one player; --target all takes intro, intro.exe and intro32.exe from --players");
            for (const BuildTarget& t : kTargets) targets.push_back(&t);
        } else if (!targetName.empty()) {
            const BuildTarget* t = FindTarget(targetName);
            if (t == nullptr) UsageFail("--target " + targetName + ": not one of linux, windows-x64, windows-x86, all");
            targets.push_back(t);
        }
        RequireFolderOf(out);
        std::string error;
        manifest = OpenIfArchive(manifest);
        RequireManifest(manifest);

        // Every player is read and changed before any is written: one that fails leaves no output.
        // Every output is checked against every file the run reads, and the others, before that.
        struct Job {
            std::string from, to;
            const BuildTarget* target;
            bool checkKind;
            PlayerFile file;
        };
        std::vector<Job> jobs;
        if (targets.empty()) {  // one player, of the --player's kind or this system's
            const std::string from = player.empty() ? folder + HostTarget().templateName : player;
            jobs.push_back({from, out, &HostTarget(), player.empty(), {}});
        } else {
            std::string base = out;
            if (targets.size() > 1 && base.size() > 4 && base.compare(base.size() - 4, 4, ".exe") == 0)
                base.resize(base.size() - 4);
            for (const BuildTarget* t : targets) {
                const std::string from = player.empty() ? folder + t->templateName : player;
                const std::string to = targets.size() > 1 ? base + t->allSuffix : out;
                jobs.push_back({from, to, t, true, {}});
            }
        }
        std::vector<std::string> inputs = ManifestNamedFiles(manifest), outputs;
        for (const Job& job : jobs) inputs.push_back(job.from), outputs.push_back(job.to);
        if (soundLibrary == "own")  // no output may land on a sound DLL the run may read
            for (const BuildTarget& t : kTargets)
                if (t.soundLibraryName != nullptr)
                    inputs.push_back(SoundLibraryFolder(folder, players, player) + t.soundLibraryName);
        if (!CheckOutputs(inputs, outputs, &error)) Fail(error);
        for (Job& job : jobs) {
            job.file = ReadTemplate(job.from, *job.target, job.checkKind);
            // A --player without --target makes a player of its own kind.
            if (!job.checkKind)
                for (const BuildTarget& t : kTargets)
                    if (t.kind == job.file.kind) job.target = &t;
        }
        if (soundOption->count() > 0 &&
            std::none_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.target->soundLibraryName != nullptr; }))
            UsageFail("--sound-library chooses the library block of a Windows player; a Linux player plays through "
                      "its built-in library");
        for (Job& job : jobs) {
            CheckOptions options;
            if (!ApplyManifest(manifest, job.file.container, &error, &options.payloadFiles)) Fail(error);
            ApplySoundLibrary(soundLibrary, soundOption->count() > 0, SoundLibraryFolder(folder, players, player),
                              *job.target, manifest, options, job.file.container);
            options.playerKind = job.file.kind;
            if (upper) UpperCaseTexts(job.file.container);
            CheckProductionValues(job.file.container);
            options.source = manifest;
            options.codeBytes = PlayerCodeBytes(job.file);
            options.budgetBytes = BudgetFromText(budget);
            options.valueChecks = false;  // CheckProductionValues has just reported them
            if (!PrintCheckReport(CheckProduction(job.file.container, options), strict, true))
                Fail(job.to + ": not written: the check found errors (introtool check " + manifest + " shows them all)");
        }
        for (Job& job : jobs) {
            if (!WritePlayerFile(job.to, job.file, &error)) Fail(error);
            std::printf("%s: built from %s with the %s player %s\n", job.to.c_str(), manifest.c_str(),
                        PlayerKindName(job.file.kind), job.from.c_str());
        }
    });
}

void RegisterExtractCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("extract", "Write a built intro's production out as a manifest and payload files");
    static std::string file, folder, players;
    static bool force = false;
    cmd->add_option("file", file, "intro executable")->required();
    cmd->add_option("folder", folder, "folder for manifest.toml and the payload files")->required();
    cmd->add_option("--players", players, "folder of our sound DLLs, to know them in the library block "
                                          "(default: the folder introtool lies in)");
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
        if (!ExtractProduction(player.container, folder, &error, leaveOut, HoldsOurSoundLibrary(player, players)))
            Fail(error);
        for (const BlockProblem& p : problems)
            std::fprintf(stderr, "introtool: %s: %s: %s%s\n", file.c_str(), p.block.c_str(), p.problem.c_str(),
                         p.item.empty() ? "" : " (left out)");
        std::printf("%s/manifest.toml written\n", folder.c_str());
    });
}

void RegisterZipCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("zip", "Write a production (its manifest and every file it names) into one .zip, "
                                          "which build, check, web, video and the studio read as they read the manifest");
    static std::string manifest, out;
    cmd->add_option("manifest", manifest, "production manifest (TOML)")->required();
    cmd->add_option("-o,--output", out, ".zip file to write")->required();
    cmd->callback([] {
        std::string error;
        RequireFolderOf(out);
        RequireManifest(manifest);
        if (!CheckOutputs(ManifestNamedFiles(manifest), {out}, &error)) Fail(error);
        std::vector<uint8_t> zip;
        if (!ZipProduction(manifest, &zip, &error)) Fail(error);
        if (!WriteFileAtomically(out, zip, 0644, &error)) Fail(error);
        std::printf("%s: %zu bytes, the production of %s\n", out.c_str(), zip.size(), manifest.c_str());
    });
}
