// Input and stop signals of the SDL back end.
//
// The left button is read like GetAsyncKeyState(VK_LBUTTON): down now, taken from the global
// pointer state (SDL_GetGlobalMouseState asks the X server, so it answers while another window has
// the focus), or pressed since the previous query, remembered from button events. Presses still
// waiting in SDL's queue are taken out of it too, since the frame loop handles at most one event
// per frame in a window. SIGINT, SIGTERM and SIGHUP (the terminal went away) set a flag that the
// frame loop treats like the button; so do the window manager's close request (SDL_QUIT, which
// SDL sends when the only window is asked to close) and the ESC key. Those requests, and the
// removal of the audio device, are taken out of SDL's queue at every StopRequested, not left to
// the one window event a frame.
// On Windows the console's Ctrl-C, Ctrl-Break and close set the flag too (console_win32.cpp).
#include <csignal>

#include "platform/internal.hpp"

#include "platform/platform.hpp"
#include "platform/sdl/sdl_internal.hpp"

namespace {

volatile std::sig_atomic_t STOP_REQUESTED = 0;

struct InputState {
    bool pressedSinceQuery = false;
};
InputState input;

#ifndef _WIN32
void OnStopSignal(int) { STOP_REQUESTED = 1; }
#endif

}  // namespace

void NoteEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) input.pressedSinceQuery = true;
        break;
    case SDL_QUIT:
        STOP_REQUESTED = 1;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) STOP_REQUESTED = 1;
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) STOP_REQUESTED = 1;
        break;
    case SDL_AUDIODEVICEREMOVED:
        if (event.adevice.iscapture == 0 && event.adevice.which == CurrentAudioDevice() && event.adevice.which != 0)
            NoteWindowLost("the audio device was removed");
        break;
    default:
        break;
    }
}

#ifdef _WIN32
void InstallConsoleStop(volatile std::sig_atomic_t* flag);

void InstallStopSignals() { InstallConsoleStop(&STOP_REQUESTED); }
#else
void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#if defined(SIGHUP)
    sigaction(SIGHUP, &action, nullptr);
#endif
}
#endif

bool LeftButtonPressed() {
    bool pressed = input.pressedSinceQuery;
    input.pressedSinceQuery = false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_PumpEvents();
        SDL_Event events[16];
        int n;
        while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN)) > 0)
            for (int i = 0; i < n; ++i)
                if (events[i].button.button == SDL_BUTTON_LEFT) pressed = true;
        if (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) pressed = true;
    }
    return pressed;
}

bool StopRequested() {
    if (SDL_WasInit(SDL_INIT_EVENTS)) {
        SDL_PumpEvents();
        static constexpr Uint32 kKinds[][2] = {{SDL_QUIT, SDL_QUIT},
                                               {SDL_WINDOWEVENT, SDL_WINDOWEVENT},
                                               {SDL_KEYDOWN, SDL_KEYDOWN},
                                               {SDL_AUDIODEVICEREMOVED, SDL_AUDIODEVICEREMOVED}};
        SDL_Event events[16];
        for (const auto& kind : kKinds) {
            int n;
            while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, kind[0], kind[1])) > 0)
                for (int i = 0; i < n; ++i) NoteEvent(events[i]);
        }
    }
    return STOP_REQUESTED != 0;
}

uint32_t Ticks() { return uint32_t(SDL_GetTicks64()); }

void SleepMs(uint32_t milliseconds) { SDL_Delay(milliseconds); }
