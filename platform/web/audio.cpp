// Audio output of the web back end. The page owns the Web Audio graph (an AudioWorklet, or a
// ScriptProcessorNode where worklets are missing) and pulls the sound library's samples through
// IntroWebFillAudio on the page's own thread, between frames: the intro and the audio never run at
// the same time, so the sound library's lock is never contended here.
#include <emscripten.h>

#include "platform/audio_output.hpp"
#include "platform/web/web_internal.hpp"

namespace {

struct WebAudioState {
    AudioFill fill = nullptr;
    void* user = nullptr;
};
WebAudioState audio;

}  // namespace

bool OpenAudioOutput(int rate, AudioFill fill, void* user) {
    CloseAudioOutput();
    if (rate <= 0 || fill == nullptr) return false;
    audio.fill = fill;
    audio.user = user;
    if (intro_web_open_audio(rate) == 0) {
        audio = WebAudioState{};
        return false;
    }
    return true;
}

void CloseAudioOutput() {
    if (audio.fill == nullptr) return;
    intro_web_close_audio();
    audio = WebAudioState{};
}

// Called by the page: renders `frames` interleaved stereo frames into `stereo`; returns the frames
// written (0 while no output is open).
extern "C" EMSCRIPTEN_KEEPALIVE int IntroWebFillAudio(int16_t* stereo, int frames) {
    if (audio.fill == nullptr || stereo == nullptr || frames <= 0) return 0;
    audio.fill(stereo, frames, audio.user);
    return frames;
}
