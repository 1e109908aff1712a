// The X11 side of losing the window: another client destroying the player's window or the
// preview's (or the X server going away) must end the program in order, not by a signal, a hang or
// Xlib's raw error dump.
//
// SDL2 presents through Xlib, and Xlib's default error handler ends the process from inside a
// request, with the display locked; a handler that called back into Xlib from there would
// deadlock. So the handler installed here only compares the failed request's resource with our
// window and notes the loss (the owner's callback, an atomic store); the frame loop ends at its next check and the
// normal shutdown runs, whose own requests on the dead window fail into the same quiet handler.
// Errors about other resources (a window of another client that vanished while SDL looked at it)
// are ignored.
//
// The window's DestroyNotify, seen as SDL reads events, notes the loss too, usually before any
// request fails: presenting into a window that is gone can hang Mesa's software rasterizer, so
// Flip checks for a loss right before it presents (and watchdog.cpp covers the rare race left).
//
// When SDL quits it puts Xlib's default handler back (which ends the process on any error) before
// it closes the connection, so the requests that destroy the window are settled first, while the
// quiet handler is still in place. A broken connection cannot be survived by Xlib: its handler
// says so in one line and ends the process with exit code 1 at once, without touching Xlib or SDL.
//
// SDL loads libX11 itself at run time; the handlers are set through that same library, found
// with dlopen(RTLD_NOLOAD), so neither the player nor introtool links an X library of its own.
#include "platform/sdl/x11_watch.hpp"

#if defined(__unix__) && !defined(__APPLE__) && __has_include(<X11/Xlib.h>)

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

using SetErrorHandlerFn = XErrorHandler (*)(XErrorHandler);
using SetIOErrorHandlerFn = XIOErrorHandler (*)(XIOErrorHandler);
using SyncFn = int (*)(Display*, Bool);

struct X11WatchState {
    bool installed = false;
    Display* display = nullptr;
    SyncFn sync = nullptr;
    std::atomic<unsigned long> window{0};  // XID of the watched window, 0 while none
    std::atomic<void (*)()> onLost{nullptr};
    std::atomic<const char*> brokenConnectionLine{nullptr};
};
X11WatchState x11Watch;

void NoteLost() {
    if (void (*onLost)() = x11Watch.onLost.load()) onLost();
}

int OnXError(Display*, XErrorEvent* error) {
    const unsigned long window = x11Watch.window.load();
    if (window != 0 && error->resourceid == window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        NoteLost();
    return 0;
}

// Sees every X event as SDL takes it from the connection (SDL_PumpEvents): the window's
// DestroyNotify marks the loss before the next present is sent to a window that is gone. The
// raw events are dropped here, so they never fill SDL's queue.
int FilterEvent(void*, SDL_Event* event) {
    if (event->type != SDL_SYSWMEVENT) return 1;
    const SDL_SysWMmsg* msg = event->syswm.msg;
    const unsigned long window = x11Watch.window.load();
    if (msg != nullptr && msg->subsystem == SDL_SYSWM_X11 && window != 0 &&
        msg->msg.x11.event.type == DestroyNotify && msg->msg.x11.event.xdestroywindow.window == window)
        NoteLost();
    return 0;
}

int OnXIOError(Display*) {
    if (const char* line = x11Watch.brokenConnectionLine.load()) {
        ssize_t written = write(STDERR_FILENO, line, std::strlen(line));
        (void)written;
    }
    _exit(1);
}

void InstallHandlers() {
    if (x11Watch.installed) return;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr) return;  // SDL runs on another video driver (Wayland, KMS...)
    auto setError = reinterpret_cast<SetErrorHandlerFn>(dlsym(x11, "XSetErrorHandler"));
    auto setIOError = reinterpret_cast<SetIOErrorHandlerFn>(dlsym(x11, "XSetIOErrorHandler"));
    if (setError != nullptr) setError(OnXError);
    if (setIOError != nullptr) setIOError(OnXIOError);
    x11Watch.sync = reinterpret_cast<SyncFn>(dlsym(x11, "XSync"));
    SDL_SetEventFilter(FilterEvent, nullptr);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    x11Watch.installed = true;
    dlclose(x11);  // NOLOAD took a reference to the library SDL holds open; it stays loaded
}

}  // namespace

void WatchX11Window(SDL_Window* window, void (*onLost)(), const char* brokenConnectionLine) {
    x11Watch.window.store(0);
    if (window == nullptr) return;
    x11Watch.onLost.store(onLost);
    x11Watch.brokenConnectionLine.store(brokenConnectionLine);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    InstallHandlers();
    x11Watch.display = info.info.x11.display;
    x11Watch.window.store(static_cast<unsigned long>(info.info.x11.window));
}

void SettleX11Requests() {
    if (x11Watch.display != nullptr && x11Watch.sync != nullptr) x11Watch.sync(x11Watch.display, False);
}

#else

void WatchX11Window(SDL_Window*, void (*)(), const char*) {}
void SettleX11Requests() {}

#endif
