#include "platform/replayer_internal.hpp"

std::unique_ptr<Replay> OpenOwnReplay(const uint8_t*, size_t, const ReplayOptions&, std::string* reason) {
    *reason = "our own replayer is not built in yet";
    return nullptr;
}
