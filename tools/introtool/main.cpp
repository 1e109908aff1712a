// introtool: inspect, patch and build intro productions.
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>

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

int main(int argc, char** argv) {
    CLI::App app{"introtool: make, inspect, patch and preview intro productions"};
    app.require_subcommand(1);
    RegisterBuildCommand(app);
    RegisterInfoCommand(app);
    RegisterSetCommand(app);
    RegisterExtractCommand(app);
    RegisterPackCommands(app);
    RegisterRenderCommand(app);
    RegisterWavCommand(app);
    RegisterContainerCommand(app);
    CLI11_PARSE(app, argc, argv);
    return 0;
}
