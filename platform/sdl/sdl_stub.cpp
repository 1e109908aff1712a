// Placeholder until the SDL back end is written.
#include "platform/audio_output.hpp"

bool OpenAudioOutput(int /*rate*/, AudioFill /*fill*/, void* /*user*/) { return false; }
void CloseAudioOutput() {  }
