// Module facts through the replayer the sound library plays with: the module is opened, read for
// its counts and duration, and closed; nothing is played.
#include "platform/module_info.hpp"

bool DescribeModule(const uint8_t* bytes, size_t size, ModuleInfo* out) {
    *out = ModuleInfo{};
    std::unique_ptr<Replay> replay = OpenReplay(SoundReplayer(), bytes, size, ReplayOptions{}, nullptr);
    if (replay == nullptr) return false;
    *out = replay->Info();
    return true;
}
