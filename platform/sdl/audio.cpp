// Audio output of the SDL back end: one SDL audio device, interleaved stereo signed 16-bit at the
// rate asked for; SDL converts to whatever the device wants. The fill function runs on SDL's audio
// thread; SDL_CloseAudioDevice waits for it, so no fill runs after CloseAudioOutput returns.
#include "platform/audio_output.hpp"
#include "platform/sdl/sdl_internal.hpp"

namespace {

struct AudioState {
    SDL_AudioDeviceID device = 0;
    AudioFill fill = nullptr;
    void* user = nullptr;
};
AudioState audio;

void Callback(void* /*userdata*/, Uint8* stream, int length) {
    audio.fill(reinterpret_cast<int16_t*>(stream), length / 4, audio.user);
}

}  // namespace

bool OpenAudioOutput(int rate, AudioFill fill, void* user) {
    CloseAudioOutput();
    if (rate <= 0 || fill == nullptr) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 2048;
    want.callback = Callback;
    audio.fill = fill;
    audio.user = user;
    audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (audio.device == 0) {
        audio = AudioState{};
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(audio.device, 0);
    return true;
}

void CloseAudioOutput() {
    if (audio.device == 0) return;
    SDL_CloseAudioDevice(audio.device);
    audio = AudioState{};
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SDL_AudioDeviceID CurrentAudioDevice() { return audio.device; }
