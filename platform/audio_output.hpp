// Internal to platform/: the audio output that each back end provides to the built-in sound
// library. The SDL back end opens an audio device and calls `fill` on its audio thread; the
// headless back end calls it from HeadlessRenderAudio.
#pragma once

#include <cstdint>

using AudioFill = void (*)(int16_t* stereo, int frames, void* user);
// 44,100 Hz interleaved stereo 16-bit. False when no device can be opened (the intro then runs
// silently).
bool OpenAudioOutput(int rate, AudioFill fill, void* user);
void CloseAudioOutput();
