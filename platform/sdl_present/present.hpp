// A small SDL window and audio queue for introtool's live preview. The production itself runs
// on the headless back end (the reference renderer); this presenter only shows its frames, scaled
// by whole numbers, plays the audio the headless back end renders, and reports keys. It is linked
// into introtool alone, and is the only part of introtool that sees SDL.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.hpp"

enum class PresenterKey { None, Space, Right, Restart, Mute, Quit };

// Opens SDL video and audio and a window for frames of width x height, scaled by the largest whole
// number that fits the desktop's usable area (or divided by the smallest that does, for frames
// larger than the desktop). False, with a message, when there is no display.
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
