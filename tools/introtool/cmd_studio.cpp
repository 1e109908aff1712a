// studio: the studio in one HTML file (studio/), with its engine, the template players and the
// web player inside, for making productions in a browser with nothing installed.
//
// The studio's page template and engine (intro-studio-page.html, intro-studio.wasm) are built by
// scripts/build-web.sh beside the web player; the template players come from --players (default:
// the folder introtool lies in). A Windows player that is missing there is left out, and the
// studio says so at its Windows export.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/introtool/commands.hpp"
#include "production/files.hpp"
#include "production/production.hpp"
#include "production/studio_page.hpp"

namespace {

// The files the web folder must hold, and the template players (the Linux one is required: the
// studio starts from its production and checks against its size).
constexpr const char* kWebFiles[] = {"intro-studio-page.html", "intro-studio.wasm", "intro-web-page.html",
                                     "intro-web.wasm"};
struct PlayerTemplate {
    const char* name;
    PlayerKind kind;
    bool required;
};
constexpr PlayerTemplate kPlayers[] = {
    {"intro", PlayerKind::Linux, true},
    {"intro.exe", PlayerKind::Windows64, false},
    {"intro32.exe", PlayerKind::Windows32, false},
};
constexpr uint64_t kMaxStudioBytes = uint64_t(12) << 20;

}  // namespace

void RegisterStudioCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("studio", "Write the studio: one HTML file that makes productions in a browser");
    static std::string out, players, webFolder;
    cmd->add_option("-o,--output", out, "HTML file to write")->required();
    cmd->add_option("--players", players, "folder of the template players intro, intro.exe and intro32.exe "
                                          "(default: the folder introtool lies in)");
    cmd->add_option("--web-player", webFolder, "folder of the web player and the studio's engine "
                                               "(default: web/ beside introtool)");
    cmd->callback([] {
        std::string error;
        std::string folder = players.empty() ? ToolFolder() : players;
        if (!folder.empty() && folder.back() != '/') folder += '/';
        const std::vector<std::string> webFolders = WebPlayerFolders(webFolder);
        std::vector<std::string> inputs;
        for (const PlayerTemplate& p : kPlayers) inputs.push_back(folder + p.name);
        for (const char* dll : {"sound.dll", "sound32.dll"}) inputs.push_back(folder + dll);
        for (std::string w : webFolders)
            for (const char* name : kWebFiles) inputs.push_back(w + "/" + name);
        if (!CheckOutputs(inputs, {out}, &error)) Fail(error);

        std::vector<StudioPart> parts;
        std::string pageTemplate, web, looked;
        for (std::string candidate : webFolders) {
            if (candidate.back() != '/') candidate += '/';
            looked += (looked.empty() ? "" : " or ") + candidate;
            std::vector<StudioPart> found;
            bool all = true;
            for (const char* name : kWebFiles) {
                StudioPart part{name, {}};
                const InputKind kind = std::string(name).find(".html") != std::string::npos ? InputKind::Page
                                                                                          : InputKind::Player;
                if (!ReadInputFile(candidate + name, kind, &part.bytes, &error)) {
                    all = false;
                    break;
                }
                found.push_back(std::move(part));
            }
            if (all) {
                web = candidate;
                parts = std::move(found);
                break;
            }
        }
        if (web.empty())
            Fail("no studio engine and web player in " + looked + " (" + kWebFiles[0] + ", " + kWebFiles[1] + ", " +
                 kWebFiles[2] + ", " + kWebFiles[3] + "): build them with scripts/build-web.sh, which needs "
                 "Debian's emscripten package");
        pageTemplate.assign(parts.front().bytes.begin(), parts.front().bytes.end());
        parts.erase(parts.begin());
        std::vector<std::string> left;
        for (const PlayerTemplate& p : kPlayers) {
            PlayerFile file;
            if (!ReadPlayerFile(folder + p.name, &file, &error)) {
                if (p.required) Fail(error);
                left.push_back(p.name);
                continue;
            }
            // A file found only by its labels is taken as what it is named (as build takes it).
            if (file.kind != p.kind && file.kind != PlayerKind::Other)
                Fail(folder + p.name + ": is a " + PlayerKindName(file.kind) + " player, not a " + PlayerKindName(p.kind) + " one");
            parts.push_back({p.name, std::move(file.bytes)});
        }
        // Our sound DLLs, which `introtool build` puts into a Windows player's library block, beside
        // the Windows templates (a Windows template without its DLL cannot be exported).
        for (const PlayerTemplate& p : kPlayers) {
            if (p.kind == PlayerKind::Linux || std::find(left.begin(), left.end(), p.name) != left.end()) continue;
            const std::string dll = p.kind == PlayerKind::Windows64 ? "sound.dll" : "sound32.dll";
            StudioPart part{dll, {}};
            if (!ReadInputFile(folder + dll, InputKind::Payload, &part.bytes, &error))
                Fail(folder + dll + ": our sound library, which the " + PlayerKindName(p.kind) + " player's exports carry "
                     "as `introtool build` makes them: " + error);
            parts.push_back(std::move(part));
        }
        std::vector<uint8_t> page;
        std::vector<StudioShare> shares;
        if (!MakeStudioPage(pageTemplate, parts, &page, &shares, &error))
            Fail(web + kWebFiles[0] + ": " + error + " (rebuild it with scripts/build-web.sh)");
        if (page.size() > kMaxStudioBytes)
            Fail(out + ": not written: the studio would take " + std::to_string(page.size()) + " bytes, more than 12 MiB");
        if (!WriteFileAtomically(out, page, 0644, &error)) Fail(error);
        std::printf("%s: %zu bytes; open it in a browser (file:// works, no network is used)\n", out.c_str(), page.size());
        std::printf("  %-24s %11s %11s %7s\n", "part", "bytes", "in the file", "share");
        for (const StudioShare& s : shares)
            std::printf("  %-24s %11llu %11llu %6.1f%%\n", s.name.c_str(), (unsigned long long)s.bytes,
                        (unsigned long long)s.stored, 100.0 * double(s.stored) / double(page.size()));
        for (const std::string& name : left)
            std::printf("  %s: not in %s, left out: the studio cannot export that player\n", name.c_str(), folder.c_str());
    });
}
