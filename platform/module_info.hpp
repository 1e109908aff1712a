// What the built-in sound library sees in a module: whether it loads, and its counts and length.
// Used by introtool's preflight check; the player itself never asks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/replayer.hpp"

// Loads the module with the sound library's replayer, exactly as the player would. False when it does
// not load; nothing is read past size.
bool DescribeModule(const uint8_t* bytes, size_t size, ModuleInfo* out);
