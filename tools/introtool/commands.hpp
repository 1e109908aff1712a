// introtool's commands, one Register function each; main.cpp adds them to the command line.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "tools/production/production.hpp"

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

// Refuses values that only fail together (ends the program with a message) and prints a warning
// for each value the player takes in its own way (build, set, container).
void CheckProductionValues(const ContainerImage& image);
// Prints "introtool: message" on standard error and ends the program with exit code 1.
[[noreturn]] void Fail(const std::string& message);
// The folder introtool itself lies in, with its trailing '/'.
std::string ToolFolder();
