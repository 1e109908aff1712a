// Placeholder until the music command is written.
#include "tools/introtool/commands.hpp"

void RegisterWavCommand(CLI::App&) {}
