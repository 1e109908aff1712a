// Internal to platform/sdl/: what the display, input and audio files of the SDL back end share.
#pragma once

#include <SDL.h>

// Looks at one SDL event for the layer's own purposes (left-button presses); nothing else is
// done with it: a close request, for one, leaves the window where it is.
void NoteEvent(const SDL_Event& event);
// Installs the SIGINT and SIGTERM handlers behind StopRequested.
void InstallStopSignals();
// Brings SDL's video subsystem up once; false when there is no video device.
bool EnsureVideo();
