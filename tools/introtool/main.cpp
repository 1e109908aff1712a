// introtool: inspect, patch and build intro productions.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/introtool/commands.hpp"
#include "production/files.hpp"

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "introtool: %s\n", message.c_str());
    std::exit(1);
}

// One rule for every mistake on the command line (an unknown command or option, a missing,
// malformed or out-of-range value, options that do not go together): exit code 2. Whatever a
// command refuses once it runs exits 1.
constexpr int kUsageError = 2;

[[noreturn]] void UsageFail(const std::string& message) {
    std::fprintf(stderr, "introtool: %s\n", message.c_str());
    std::exit(kUsageError);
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

int RunIntrotool(int argc, char** argv);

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
    UsageFail(message + "; `introtool help` lists the commands");
}

}  // namespace

CLI::Validator FiniteNumber() {
    return CLI::Validator(
        [](std::string& text) {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || !std::isfinite(value)) return "'" + text + "' is not a finite number";
            return std::string();
        },
        "NUMBER");
}

namespace {

int Run(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);  // CLI11's own message and the hint to --help
        return kUsageError;
    }
    return 0;
}

// Anything a command did not catch ends the run with one line, never with an abort.
[[noreturn]] void OnTerminate() {
    std::string what = "unexpected failure";
    try {
        if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    RemoveTemporaryFilesNow();
    std::fprintf(stderr, "introtool: %s\n", what.c_str());
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    InstallTemporaryFileCleanup();
    std::set_terminate(&OnTerminate);  // an exception on another thread, or one thrown while unwinding
    std::string what;
    try {
        return RunIntrotool(argc, argv);
    } catch (const std::bad_alloc&) {
        what = "out of memory (the input is larger than this system lets introtool hold)";
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unexpected failure";
    }
    RemoveTemporaryFilesNow();  // a write that was under way when it failed leaves nothing behind
    Fail(what);
}

int RunIntrotool(int argc, char** argv) {
    CLI::App app{"introtool: make, inspect, patch and preview intro productions"};
    app.name("introtool");
    app.require_subcommand(1);
    app.set_version_flag("--version", kVersion, "print introtool's version and exit");
    app.footer("Exit codes: 0 done; 1 the command refused its input or failed (the message says why), and\n"
               "nothing was written; 2 the command line itself is wrong (an unknown command or option, a\n"
               "missing, malformed or out-of-range value, options that do not go together).\n"
               "`introtool COMMAND --help` shows a command's options.");
    RegisterBuildCommand(app);
    RegisterInfoCommand(app);
    RegisterSetCommand(app);
    RegisterExtractCommand(app);
    RegisterPackCommands(app);
    RegisterRenderCommand(app);
    RegisterWavCommand(app);
    RegisterVideoCommand(app);
    RegisterWebCommand(app);
    RegisterStudioCommand(app);
    RegisterContainerCommand(app);
    RegisterLicensesCommand(app);
    RegisterCheckCommand(app);
    RegisterFontCommand(app);
    RegisterPreviewCommand(app);
    RegisterZipCommand(app);
    if (argc >= 2 && argv[1][0] != '-') {
        const std::string word = argv[1];
        if (word == "help") {
            std::fputs(app.help().c_str(), stdout);
            return 0;
        }
        RefuseUnknownCommand(app, word);
    }
    return Run(app, argc, argv);
}
