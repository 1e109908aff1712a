// web: one self-contained HTML file that plays a production in a browser, from a player (native
// or page) or a manifest applied to the player beside introtool.
//
// The web player itself (intro-web.wasm and the page template intro-web-page.html) is built by
// scripts/build-web.sh into build/web/ of the source tree, or by a build configured with
// INTRO_WEB into web/ beside its introtool; --web-player names another folder.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/introtool/commands.hpp"
#include "production/files.hpp"
#include "production/production.hpp"
#include "production/web_page.hpp"

namespace {

constexpr char kTemplateName[] = "intro-web-page.html";
constexpr char kWasmName[] = "intro-web.wasm";

}  // namespace

std::vector<std::string> WebPlayerFolders(const std::string& asked) {
    if (!asked.empty()) return {asked};
    // Else web/ beside introtool, else the folder scripts/build-web.sh writes by default in the
    // source tree introtool was built from.
    std::vector<std::string> folders = {ToolFolder() + "web"};
#ifdef INTRO_WEB_PLAYER_DIR
    if (INTRO_WEB_PLAYER_DIR != folders[0]) folders.push_back(INTRO_WEB_PLAYER_DIR);
#endif
    return folders;
}

void RegisterWebCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("web", "Write one self-contained HTML file that plays a production in a browser");
    static std::string source, out, player, webFolder;
    cmd->add_option("source", source, "player (intro executable or web page) or production manifest (.toml)")->required();
    cmd->add_option("-o,--output", out, "HTML file to write")->required();
    cmd->add_option("--player", player, "with a manifest: the player to start from (default: the intro beside introtool)");
    cmd->add_option("--web-player", webFolder, "folder of intro-web.wasm and intro-web-page.html (default: web/ beside introtool)");
    cmd->callback([] {
        std::string error;
        source = OpenIfArchive(source);
        const bool isPlayer = IsPlayerFile(source);
        const std::string from = player.empty() ? ToolFolder() + "intro" : player;
        std::vector<std::string> inputs = isPlayer ? std::vector<std::string>{source} : ManifestNamedFiles(source);
        if (!isPlayer) inputs.push_back(from);
        if (!CheckOutputs(inputs, {out}, &error)) Fail(error);
        const std::vector<std::string> folders = WebPlayerFolders(webFolder);
        std::vector<uint8_t> pageTemplate, wasm;
        std::string folder, looked;
        for (std::string candidate : folders) {
            if (candidate.back() != '/') candidate += '/';
            looked += (looked.empty() ? "" : " or ") + candidate;
            if (ReadInputFile(candidate + kTemplateName, InputKind::Page, &pageTemplate, &error) &&
                ReadInputFile(candidate + kWasmName, InputKind::Player, &wasm, &error)) {
                folder = candidate;
                break;
            }
        }
        if (folder.empty())
            Fail("no web player in " + looked + " (" + kTemplateName + ", " + kWasmName +
                 "): build it with scripts/build-web.sh, which needs Debian's emscripten package");

        PlayerFile file;
        if (!isPlayer) {
            if (!ReadPlayerFile(from, &file, &error)) Fail(error);
            if (!ApplyManifest(source, file.container, &error)) Fail(error);
        } else if (!ReadPlayerFile(source, &file, &error)) {
            Fail(error);
        }

        std::vector<uint8_t> page;
        const std::string text(pageTemplate.begin(), pageTemplate.end());
        if (!MakeWebPage(text, wasm, file.container.bytes, &page, &error))
            Fail(folder + kTemplateName + ": " + error + " (rebuild the web player with scripts/build-web.sh)");
        if (!WriteFileAtomically(out, page, 0644, &error)) Fail(error);
        std::printf("%s: %zu bytes, %s played by the web player of %s; open it in a browser (file:// works)\n",
                    out.c_str(), page.size(), source.c_str(), folder.c_str());
    });
}
