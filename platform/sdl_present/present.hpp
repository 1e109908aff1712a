// A small SDL window and audio queue for introtool's live preview. The production itself runs
// on the headless back end (the reference renderer); this presenter only shows its frames, scaled
// by whole numbers, plays the audio the headless back end renders, and reports keys. It is linked
// into introtool alone, and is the only part of introtool that sees SDL.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.hpp"

// Quit also stands for the window manager's close, ESC and SIGINT, SIGTERM or SIGHUP (which end
// the preview the normal way, as they end the player); Lost for a window that another client
// destroyed or a display that went away: nothing more is drawn, and the preview should end with
// an error.
enum class PresenterKey { None, Space, Right, Restart, Mute, Quit, Lost };

// Opens SDL video and audio and a window for frames of width x height, scaled by the largest whole
// number that fits the desktop's usable area (or divided by the smallest that does, for frames
// larger than the desktop). False, with a message, when there is no display. From here on SIGINT,
// SIGTERM and SIGHUP no longer end the process: they come out of PresenterPollKey as Quit.
bool PresenterOpen(int frameWidth, int frameHeight, const std::string& title, std::string* error);
// Resizes the window for frames of another size (a production that changed its screen size).
void PresenterSetFrameSize(int frameWidth, int frameHeight);
// Shows a frame (RGB565 or XRGB8888) in the window, stretched to the window's scale.
void PresenterShow(const Surface& frame);
void PresenterSetTitle(const std::string& title);
// The next key or window event that matters to the preview (None when there is none).
PresenterKey PresenterPollKey();
// Audio: 16-bit interleaved stereo at `rate` frames per second. False when no device opens (the
// preview then runs silent).
bool PresenterOpenAudio(int rate);
void PresenterQueueAudio(const int16_t* stereo, int frames);
int PresenterQueuedAudioFrames();
void PresenterClearAudio();
void PresenterPauseAudio(bool paused);
void PresenterClose();
