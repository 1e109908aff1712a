// What the built-in sound library sees in a module: whether it loads, and its counts and length.
// Used by introtool's preflight check; the player itself never asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ModuleInfo {
    std::string format;       // short type name as the replayer reports it ("xm")
    int32_t orders = 0;       // song length in pattern orders
    int32_t patterns = 0;
    int32_t instruments = 0;
    int32_t samples = 0;
    int32_t channels = 0;
    double seconds = 0;       // playing time of one pass of the song
};

// Loads the module with the built-in library's replayer (libopenmpt), exactly as the player would.
// False when it does not load; nothing is read past size.
bool DescribeModule(const uint8_t* bytes, size_t size, ModuleInfo* out);
