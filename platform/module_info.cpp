// Module facts through libopenmpt, the replayer of the built-in sound library. The module is
// created from the caller's bytes with the same silent log and error handlers as the sound
// library uses, read for its counts and duration, and destroyed; nothing is played.
#include "platform/module_info.hpp"

#include <libopenmpt/libopenmpt.h>

bool DescribeModule(const uint8_t* bytes, size_t size, ModuleInfo* out) {
    *out = ModuleInfo{};
    if (bytes == nullptr || size == 0) return false;
    openmpt_module* module = openmpt_module_create_from_memory2(bytes, size, openmpt_log_func_silent, nullptr,
                                                                openmpt_error_func_ignore, nullptr, nullptr,
                                                                nullptr, nullptr);
    if (module == nullptr) return false;
    if (const char* type = openmpt_module_get_metadata(module, "type")) {
        out->format = type;
        openmpt_free_string(type);
    }
    out->orders = openmpt_module_get_num_orders(module);
    out->patterns = openmpt_module_get_num_patterns(module);
    out->instruments = openmpt_module_get_num_instruments(module);
    out->samples = openmpt_module_get_num_samples(module);
    out->channels = openmpt_module_get_num_channels(module);
    out->seconds = openmpt_module_get_duration_seconds(module);
    openmpt_module_destroy(module);
    return true;
}
