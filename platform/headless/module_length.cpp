// The length of one pass of a module, for tools that size their output by the music (introtool
// video): libopenmpt's own reckoning, which follows pattern jumps and stops where the song would
// repeat.
#include <libopenmpt/libopenmpt.h>

#include <cmath>

#include "platform/headless/headless.hpp"

double HeadlessModuleSeconds(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size == 0) return 0;
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes, size, openmpt_log_func_silent, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    if (mod == nullptr) return 0;
    const double seconds = openmpt_module_get_duration_seconds(mod);
    openmpt_module_destroy(mod);
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}
