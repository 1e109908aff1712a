// introtool's commands, one Register function each; main.cpp adds them to the command line.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "production/production.hpp"

struct CheckReport;

void RegisterContainerCommand(CLI::App& app);
void RegisterInfoCommand(CLI::App& app);
void RegisterSetCommand(CLI::App& app);
void RegisterBuildCommand(CLI::App& app);
void RegisterExtractCommand(CLI::App& app);
void RegisterPackCommands(CLI::App& app);
void RegisterRenderCommand(CLI::App& app);
void RegisterWavCommand(CLI::App& app);
void RegisterVideoCommand(CLI::App& app);
void RegisterLicensesCommand(CLI::App& app);
void RegisterWebCommand(CLI::App& app);
void RegisterStudioCommand(CLI::App& app);
void RegisterCheckCommand(CLI::App& app);
void RegisterFontCommand(CLI::App& app);
void RegisterPreviewCommand(CLI::App& app);
void RegisterZipCommand(CLI::App& app);

// Refuses values that only fail together (ends the program with a message) and prints a warning
// for each value the player takes in its own way (build, set, container).
void CheckProductionValues(const ContainerImage& image);
// Prints "introtool: message" on standard error and ends the program with exit code 1.
[[noreturn]] void Fail(const std::string& message);
// The same for a mistake on the command line that CLI11 cannot see (a malformed value, options
// that do not go together): exit code 2, the code of every usage error.
[[noreturn]] void UsageFail(const std::string& message);
// The folder introtool itself lies in, with its trailing '/'.
std::string ToolFolder();
// The folders where the web player's files are looked for, in order: the one asked for (--web-player),
// else web/ beside introtool and the folder the source tree's scripts/build-web.sh writes.
std::vector<std::string> WebPlayerFolders(const std::string& asked);

// Shared by check, build and preview (cmd_check.cpp).
struct BasePlayer {
    std::string path;  // empty when no player was found: an empty container stands in
    ContainerImage container;
    uint64_t codeBytes = 0;
    PlayerKind kind = PlayerKind::Other;
};
// Where `build --sound-library own` takes our sound DLL for a player of `kind` from: --players,
// else beside --player, else beside introtool. Empty for a player that cannot call a Windows DLL.
std::string OurSoundLibraryPath(PlayerKind kind, const std::string& players, const std::string& player);
// The player a manifest is built on: --player, else the intro beside introtool.
BasePlayer ReadBasePlayer(const std::string& playerOption);
// True for a player (an executable, a page written by `introtool web`, any file holding a
// container), false for a manifest; an empty file or one that is neither ends the program with a
// message naming it. The file is read once, bounded as a player.
bool IsPlayerFile(const std::string& path);
// A production's .zip given where a manifest goes: opened (its files then read from it) and the path
// of its manifest inside it returned; any other path is returned as it is. A damaged archive fails.
std::string OpenIfArchive(const std::string& path);
// Refuses "nan", "inf" and the like for a number option (CLI::Range lets NaN through).
CLI::Validator FiniteNumber();
// Prints notes, errors and warnings; true when the check passes (no errors; no warnings if strict).
bool PrintCheckReport(const CheckReport& report, bool strict, bool quietWhenClean);
// --budget's value in bytes (0 for an empty text); fails on a malformed size.
uint64_t BudgetFromText(const std::string& text);
