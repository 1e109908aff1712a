// Watching an SDL window on X11 for its loss under the program: another client destroying it, or
// the display connection breaking. Shared by the player's SDL back end and introtool's preview
// presenter; elsewhere (Windows, Wayland) the calls do nothing.
#pragma once

#include <SDL.h>

// Watches the window SDL just created (or nothing, for null), calling onLost once it is gone. The
// call may come from inside Xlib's error handler with the display locked, or from SDL's event
// pump, so onLost must only note the loss (a flag, an atomic). The first call installs the quiet
// error handlers; a broken display connection then writes brokenConnectionLine (with its newline)
// to standard error and ends the process with exit code 1 at once, the only thing Xlib allows.
void WatchX11Window(SDL_Window* window, void (*onLost)(), const char* brokenConnectionLine);
// Waits until the display has answered every request sent so far: errors about a window already
// gone land in the watch's quiet handler, not in Xlib's default one that SDL puts back when its
// video quits.
void SettleX11Requests();
