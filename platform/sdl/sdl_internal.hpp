// Internal to platform/sdl/: what the display, input and audio files of the SDL back end share.
#pragma once

#include <SDL.h>

// Looks at one SDL event for the layer's own purposes: left-button presses, and the requests to
// end (the window manager's close, ESC) and device losses (the audio device removed) that
// StopRequested and DeviceLost answer. The window itself is left where it is.
void NoteEvent(const SDL_Event& event);
// Installs the SIGINT, SIGTERM and SIGHUP handlers behind StopRequested.
void InstallStopSignals();
// Brings SDL's video subsystem up once; false when there is no video device.
bool EnsureVideo();
// The open audio device, 0 while none.
SDL_AudioDeviceID CurrentAudioDevice();
// Notes the loss of the window or a device (DeviceLost) and arms the last resort: should the
// shutdown then not end the process within a second (a graphics driver stuck on the window that
// is gone), the reason is printed and the process ends with exit code 1. Safe in an X error handler.
void NoteWindowLost(const char* reason);
