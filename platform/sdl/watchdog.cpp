// The last resort after a loss: once the window or a device is gone, the frame loop ends and the
// normal shutdown runs (well under a second). A graphics driver can still get stuck on the window
// that is gone (Mesa's software rasterizer has been seen to wait forever in a present); the user
// must then not be left with a process that ignores everything, so a thread started at the loss
// ends the process with the reason and exit code 1 if it is still there a second later.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/internal.hpp"
#include "platform/sdl/sdl_internal.hpp"

namespace {

constexpr Uint32 kShutdownAllowanceMs = 1000;

struct WatchdogState {
    std::atomic<bool> armed{false};
};
WatchdogState watchdog;

// SDL's threads rather than std::thread: the Windows builds' MinGW runtime has no std::thread.
int EndStuckShutdown(void*) {
    SDL_Delay(kShutdownAllowanceMs);
    const char* lost = DeviceLost();
    std::fprintf(stderr, "intro: %s\n", lost != nullptr ? lost : "a device was lost");
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

void NoteWindowLost(const char* reason) {
    NoteDeviceLost(reason);
    if (watchdog.armed.exchange(true)) return;
    SDL_Thread* thread = SDL_CreateThread(EndStuckShutdown, "intro-watchdog", nullptr);
    if (thread != nullptr) SDL_DetachThread(thread);
}
