// Input and stop signals of the SDL back end.
//
// The left button is read like GetAsyncKeyState(VK_LBUTTON): down now, taken from the global
// pointer state (SDL_GetGlobalMouseState asks the X server, so it answers while another window has
// the focus), or pressed since the previous query, remembered from button events. Presses still
// waiting in SDL's queue are taken out of it too, since the frame loop handles at most one event
// per frame in a window. SIGINT and SIGTERM set a flag that the frame loop treats like the button;
// on Windows the console's Ctrl-C, Ctrl-Break and close (a console control handler) set it.
#include <csignal>
#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.hpp"
#include "platform/sdl/sdl_internal.hpp"

namespace {

volatile std::sig_atomic_t STOP_REQUESTED = 0;

struct InputState {
    bool pressedSinceQuery = false;
};
InputState INPUT;

void OnStopSignal(int) { STOP_REQUESTED = 1; }

#ifdef _WIN32
// Runs on a thread of its own. For a console close Windows ends the process once the handler
// returns, so it gives the frame loop a moment to shut the display and the music down first.
BOOL WINAPI OnConsoleControl(DWORD event) {
    STOP_REQUESTED = 1;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(2000);
    return TRUE;
}
#endif

}  // namespace

void NoteEvent(const SDL_Event& event) {
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT)
        INPUT.pressedSinceQuery = true;
}

void InstallStopSignals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    std::signal(SIGTERM, OnStopSignal);  // raised inside the process only, but honoured
#else
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool LeftButtonPressed() {
    bool pressed = INPUT.pressedSinceQuery;
    INPUT.pressedSinceQuery = false;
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

bool StopRequested() { return STOP_REQUESTED != 0; }

uint32_t Ticks() { return uint32_t(SDL_GetTicks64()); }

void SleepMs(uint32_t milliseconds) { SDL_Delay(milliseconds); }
