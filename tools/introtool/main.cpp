// introtool: inspect, patch and build intro productions.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/introtool/commands.hpp"

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "introtool: %s\n", message.c_str());
    std::exit(1);
}

std::string ToolFolder() {
#ifdef _WIN32
    char path[32768];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return ".\\";
    const std::string s(path, length);
    return s.substr(0, s.find_last_of("\\/") + 1);
#else
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    std::string s(path, static_cast<size_t>(n));
    return s.substr(0, s.find_last_of('/') + 1);
#endif
}

namespace {

constexpr const char* kVersion = "introtool 1.0.0";

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The first word is the command: an unknown one is named, with the nearest known command when one
// is close (a slip of a letter or two), before CLI11 would say only that a subcommand is required.
void RefuseUnknownCommand(const CLI::App& app, const std::string& word) {
    std::string nearest;
    size_t best = 3;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == word) return;
        if (sub->get_group().empty()) continue;  // the build's own commands are not suggested
        const size_t d = EditDistance(word, sub->get_name());
        if (d < best) best = d, nearest = sub->get_name();
    }
    std::string message = "unknown command '" + word + "'";
    if (!nearest.empty()) message += " (did you mean '" + nearest + "'?)";
    Fail(message + "; `introtool help` lists the commands");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"introtool: make, inspect, patch and preview intro productions"};
    app.name("introtool");
    app.require_subcommand(1);
    app.set_version_flag("--version", kVersion, "print introtool's version and exit");
    RegisterBuildCommand(app);
    RegisterInfoCommand(app);
    RegisterSetCommand(app);
    RegisterExtractCommand(app);
    RegisterPackCommands(app);
    RegisterRenderCommand(app);
    RegisterWavCommand(app);
    RegisterVideoCommand(app);
    RegisterWebCommand(app);
    RegisterContainerCommand(app);
    RegisterLicensesCommand(app);
    RegisterCheckCommand(app);
    RegisterFontCommand(app);
    RegisterPreviewCommand(app);
    if (argc >= 2 && argv[1][0] != '-') {
        const std::string word = argv[1];
        if (word == "help") {
            std::fputs(app.help().c_str(), stdout);
            return 0;
        }
        RefuseUnknownCommand(app, word);
    }
    CLI11_PARSE(app, argc, argv);
    return 0;
}
