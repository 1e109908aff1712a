// The preview presenter: one window, one renderer and a streaming texture in the frame's own
// pixel format (SDL converts where the renderer lacks it), and a queued audio device, so the
// caller pushes each frame's samples from its own thread and no callback shares state with it.
//
// The window ends like the player's: a stop signal is a quit, and a window destroyed by another
// client is watched for (platform/sdl/x11_watch) so that nothing more is drawn into it and no X
// error reaches Xlib's default handler, whose raw dump would be the preview's last words.
#include "platform/sdl_present/present.hpp"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <csignal>

#include "platform/sdl/x11_watch.hpp"

namespace {

volatile std::sig_atomic_t STOP_REQUESTED = 0;
std::atomic<bool> WINDOW_LOST{false};

void OnStopSignal(int) { STOP_REQUESTED = 1; }
void OnWindowGone() { WINDOW_LOST.store(true); }

void InstallStopSignals() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
#endif
}

struct PresenterState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    PixelFormat textureFormat = PixelFormat::Xrgb8888;
    SDL_AudioDeviceID audio = 0;
    bool audioStarted = false;
    bool lossTold = false;
};
PresenterState presenter;

// Window size for a frame: times the largest whole number that fits, or divided by the smallest.
void FittedSize(int frameWidth, int frameHeight, int* width, int* height) {
    SDL_Rect usable{0, 0, 1280, 720};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) usable = {0, 0, 1280, 720};
    int scale = 1;
    while (frameWidth * (scale + 1) <= usable.w && frameHeight * (scale + 1) <= usable.h) ++scale;
    int divide = 1;
    while (divide < 16 && (frameWidth / divide > usable.w || frameHeight / divide > usable.h)) ++divide;
    *width = std::max(1, frameWidth * scale / divide);
    *height = std::max(1, frameHeight * scale / divide);
}

}  // namespace

bool PresenterOpen(int frameWidth, int frameHeight, const std::string& title, std::string* error) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("no display for the preview window (") + SDL_GetError() + ")";
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) {
        *error = "no display for the preview window (SDL's video driver is " + std::string(driver) + ")";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    int width = 0, height = 0;
    FittedSize(frameWidth, frameHeight, &width, &height);
    InstallStopSignals();
    // Hidden until the renderer is made: SDL may create the X window again for OpenGL and reads
    // its attributes unchecked while it makes the context, so no other client must find it then.
    presenter.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_HIDDEN);
    if (presenter.window == nullptr) {
        *error = std::string("cannot open the preview window (") + SDL_GetError() + ")";
        return false;
    }
    presenter.renderer = SDL_CreateRenderer(presenter.window, -1, 0);
    if (presenter.renderer == nullptr) presenter.renderer = SDL_CreateRenderer(presenter.window, -1, SDL_RENDERER_SOFTWARE);
    if (presenter.renderer == nullptr) {
        *error = std::string("cannot draw in the preview window (") + SDL_GetError() + ")";
        return false;
    }
    WatchX11Window(presenter.window, OnWindowGone, "introtool: preview: the connection to the display was lost\n");
    SDL_ShowWindow(presenter.window);
    return true;
}

void PresenterSetFrameSize(int frameWidth, int frameHeight) {
    if (presenter.window == nullptr) return;
    int width = 0, height = 0;
    FittedSize(frameWidth, frameHeight, &width, &height);
    int nowW = 0, nowH = 0;
    SDL_GetWindowSize(presenter.window, &nowW, &nowH);
    if (nowW != width || nowH != height) {
        SDL_SetWindowSize(presenter.window, width, height);
        SDL_SetWindowPosition(presenter.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

void PresenterShow(const Surface& frame) {
    if (presenter.renderer == nullptr || frame.pixels == nullptr || WINDOW_LOST.load()) return;
    if (presenter.texture == nullptr || presenter.textureWidth != frame.width || presenter.textureHeight != frame.height ||
        presenter.textureFormat != frame.format) {
        if (presenter.texture != nullptr) SDL_DestroyTexture(presenter.texture);
        const Uint32 format = frame.format == PixelFormat::Rgb565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
        presenter.texture = SDL_CreateTexture(presenter.renderer, format, SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        presenter.textureWidth = frame.width;
        presenter.textureHeight = frame.height;
        presenter.textureFormat = frame.format;
        if (presenter.texture == nullptr) return;
    }
    SDL_UpdateTexture(presenter.texture, nullptr, frame.pixels, frame.pitch);
    SDL_RenderClear(presenter.renderer);
    SDL_RenderCopy(presenter.renderer, presenter.texture, nullptr, nullptr);
    // A window destroyed meanwhile is seen in its DestroyNotify: nothing is presented into it.
    SDL_PumpEvents();
    if (WINDOW_LOST.load()) return;
    SDL_RenderPresent(presenter.renderer);
}

void PresenterSetTitle(const std::string& title) {
    if (presenter.window != nullptr) SDL_SetWindowTitle(presenter.window, title.c_str());
}

PresenterKey PresenterPollKey() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (WINDOW_LOST.load()) break;
        if (e.type == SDL_QUIT) return PresenterKey::Quit;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return PresenterKey::Quit;
        if (e.type != SDL_KEYDOWN) continue;
        switch (e.key.keysym.sym) {
        case SDLK_SPACE: return PresenterKey::Space;
        case SDLK_RIGHT: return PresenterKey::Right;
        case SDLK_r: return PresenterKey::Restart;
        case SDLK_m: return PresenterKey::Mute;
        case SDLK_ESCAPE: return PresenterKey::Quit;
        default: break;
        }
    }
    // Each is told once: the callers read keys until None.
    if (WINDOW_LOST.load() && !presenter.lossTold) {
        presenter.lossTold = true;
        return PresenterKey::Lost;
    }
    if (STOP_REQUESTED != 0) {
        STOP_REQUESTED = 0;
        return PresenterKey::Quit;
    }
    return PresenterKey::None;
}

bool PresenterOpenAudio(int rate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    presenter.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    return presenter.audio != 0;
}

void PresenterQueueAudio(const int16_t* stereo, int frames) {
    if (presenter.audio == 0 || frames <= 0) return;
    SDL_QueueAudio(presenter.audio, stereo, Uint32(frames) * 4);
    if (!presenter.audioStarted) {
        SDL_PauseAudioDevice(presenter.audio, 0);
        presenter.audioStarted = true;
    }
}

int PresenterQueuedAudioFrames() { return presenter.audio == 0 ? 0 : int(SDL_GetQueuedAudioSize(presenter.audio) / 4); }

void PresenterClearAudio() {
    if (presenter.audio != 0) SDL_ClearQueuedAudio(presenter.audio);
}

void PresenterPauseAudio(bool paused) {
    if (presenter.audio != 0 && presenter.audioStarted) SDL_PauseAudioDevice(presenter.audio, paused ? 1 : 0);
}

void PresenterClose() {
    if (presenter.audio != 0) SDL_CloseAudioDevice(presenter.audio);
    WatchX11Window(nullptr, nullptr, nullptr);
    if (presenter.texture != nullptr) SDL_DestroyTexture(presenter.texture);
    if (presenter.renderer != nullptr) SDL_DestroyRenderer(presenter.renderer);
    if (presenter.window != nullptr) {
        SDL_DestroyWindow(presenter.window);
        SettleX11Requests();
    }
    presenter = PresenterState{};
    WINDOW_LOST.store(false);
    SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_VIDEO);
}
