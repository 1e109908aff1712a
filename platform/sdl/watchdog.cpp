// The last resort after a loss: once the window or a device is gone, the frame loop ends and the
// normal shutdown runs (well under a second). A graphics driver can still get stuck on the window
// that is gone (Mesa's software rasterizer has been seen to wait forever in a present); the user
// must then not be left with a process that ignores everything, so a thread started at the loss
// ends the process with the reason and exit code 1 if it is still there a second later.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/internal.hpp"
#include "platform/sdl/sdl_internal.hpp"

namespace {

constexpr auto kShutdownAllowance = std::chrono::milliseconds(1000);

struct WatchdogState {
    std::atomic<bool> armed{false};
};
WatchdogState WATCHDOG;

}  // namespace

void NoteWindowLost(const char* reason) {
    NoteDeviceLost(reason);
    if (WATCHDOG.armed.exchange(true)) return;
    std::thread([] {
        std::this_thread::sleep_for(kShutdownAllowance);
        const char* lost = DeviceLost();
        std::fprintf(stderr, "intro: %s\n", lost != nullptr ? lost : "a device was lost");
        std::fflush(stderr);
        std::_Exit(1);
    }).detach();
}
