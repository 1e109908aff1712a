// Module facts through the music component's reference replayer: the module is opened, read for
// its counts and duration, and closed; nothing is played.
#include "platform/module_info.hpp"

bool DescribeModule(const uint8_t* bytes, size_t size, ModuleInfo* out) {
    *out = ModuleInfo{};
    std::string reason;
    std::unique_ptr<Replay> replay = OpenReplay(ReplayerKind::Reference, bytes, size, ReplayOptions{}, &reason);
    if (replay == nullptr) return false;
    *out = replay->Info();
    return true;
}
