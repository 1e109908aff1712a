#include "tools/introtool/commands.hpp"
void RegisterPreviewCommand(CLI::App&) {}
