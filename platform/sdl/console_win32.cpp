// The console's stop requests on Windows: Ctrl-C, Ctrl-Break and closing the console window (or
// logging off) set the flag behind StopRequested, as SIGINT and SIGTERM do on Linux.
#ifdef _WIN32
#include <windows.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t* STOP_FLAG = nullptr;

// Runs on a thread of its own. For a close, log-off or shutdown Windows ends the process once the
// handler returns, so it gives the frame loop a moment to close the display and the music first.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (STOP_FLAG != nullptr) *STOP_FLAG = 1;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(2000);
    return TRUE;
}

}  // namespace

void InstallConsoleStop(volatile std::sig_atomic_t* flag) {
    STOP_FLAG = flag;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}
#endif
