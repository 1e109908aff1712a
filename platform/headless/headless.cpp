// The headless back end: display, clock, button, log and audio sink in memory.
//
// One state record, reset by HeadlessReset. The virtual clock counts milliseconds and advances at
// every flip by the frame period 1000 / cap, carried exactly (the remainder of the division is kept
// in `clockRemainder`, so 60 flips at cap 60 are exactly 1000 ms), and by n at SleepMs(n). The
// back buffer is the shared one; each flip copies it into `lastFrame`, whose memory is reused while
// the size stays the same.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio_output.hpp"
#include "platform/headless/headless.hpp"
#include "platform/internal.hpp"

namespace {

constexpr int kDefaultCap = 60;

struct HeadlessState {
    uint32_t clockMs = 0;
    int clockRemainder = 0;
    int cap = kDefaultCap;
    int frames = 0;
    bool buttonScripted = false;
    int buttonAfterFrames = 0;
    std::vector<std::string> log;
    bool failQuads = false;
    bool failDisplay = false;
    PixelFormat fullScreenFormat = PixelFormat::Rgb565;
    bool frameCopy = true;
    int desktopWidth = 1920, desktopHeight = 1080;
    bool fullScreen = false;
    int fullWidth = 0, fullHeight = 0;
    bool window = false;
    Surface lastFrame;
    std::vector<uint8_t> lastFramePixels;
    HeadlessFrameHook hook = nullptr;
    void* hookUser = nullptr;
    AudioFill audioFill = nullptr;
    void* audioUser = nullptr;
};
HeadlessState HEADLESS;

bool SizeOk(int width, int height) {
    return width >= 1 && height >= 1 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
}

void Log(const std::string& line) { HEADLESS.log.push_back(line); }

void CloseAll() {
    ReleaseBackBuffer();
    HEADLESS.fullScreen = false;
    HEADLESS.fullWidth = HEADLESS.fullHeight = 0;
    HEADLESS.window = false;
}

}  // namespace

// ---- Control ------------------------------------------------------------------------------------

void HeadlessReset() {
    CloseAll();
    HEADLESS = HeadlessState{};
}

void HeadlessSetDesktopSize(int width, int height) {
    HEADLESS.desktopWidth = width;
    HEADLESS.desktopHeight = height;
}

void HeadlessPressButtonAfterFrames(int frames) {
    HEADLESS.buttonScripted = true;
    HEADLESS.buttonAfterFrames = frames < 0 ? 0 : frames;
}

void HeadlessFailQuadInit(bool fail) { HEADLESS.failQuads = fail; }

void HeadlessFailDisplay(bool fail) { HEADLESS.failDisplay = fail; }

void HeadlessSetFullScreenFormat(PixelFormat format) { HEADLESS.fullScreenFormat = format; }

void HeadlessSetFrameCopy(bool copy) { HEADLESS.frameCopy = copy; }

const std::vector<std::string>& HeadlessLog() { return HEADLESS.log; }

int HeadlessFrameCount() { return HEADLESS.frames; }

const Surface& HeadlessLastFrame() { return HEADLESS.lastFrame; }

void HeadlessSetFrameHook(HeadlessFrameHook hook, void* user) {
    HEADLESS.hook = hook;
    HEADLESS.hookUser = user;
}

int HeadlessRenderAudio(int16_t* stereo, int frames) {
    if (HEADLESS.audioFill == nullptr || stereo == nullptr || frames <= 0) return 0;
    HEADLESS.audioFill(stereo, frames, HEADLESS.audioUser);
    return frames;
}

// ---- Back-end hooks and audio -------------------------------------------------------------------

void BackendInit() {}

void BackendEnd() {
    CloseAll();
    CloseAudioOutput();
    Log("end");
}

bool BackendQuadsAvailable() { return !HEADLESS.failQuads; }

bool OpenAudioOutput(int rate, AudioFill fill, void* user) {
    if (rate <= 0 || fill == nullptr) return false;
    HEADLESS.audioFill = fill;
    HEADLESS.audioUser = user;
    return true;
}

void CloseAudioOutput() {
    HEADLESS.audioFill = nullptr;
    HEADLESS.audioUser = nullptr;
}

// ---- Display ------------------------------------------------------------------------------------

bool OpenFullScreen(int width, int height, const char* title) {
    if (HEADLESS.failDisplay || !SizeOk(width, height)) return false;
    CloseAll();
    const PixelFormat format = HEADLESS.fullScreenFormat;
    if (!AllocateBackBuffer(width, height, format)) return false;
    HEADLESS.fullScreen = true;
    HEADLESS.fullWidth = width;
    HEADLESS.fullHeight = height;
    Log("fullscreen " + std::to_string(width) + "x" + std::to_string(height) +
        (format == PixelFormat::Rgb565 ? " depth=16" : " depth=32") + " title=" + (title ? title : ""));
    return true;
}

bool OpenWindow(int width, int height, const char* title, uint32_t style) {
    if (HEADLESS.failDisplay || !SizeOk(width, height)) return false;
    CloseAll();
    HEADLESS.window = true;
    char styleText[16];
    std::snprintf(styleText, sizeof styleText, "0x%08X", style);
    Log("window " + std::to_string(width) + "x" + std::to_string(height) + " style=" + styleText +
        " title=" + (title ? title : ""));
    return true;
}

bool OpenEmbeddedDisplay(int width, int height) {
    if (HEADLESS.failDisplay || !HEADLESS.window || !SizeOk(width, height)) return false;
    if (!AllocateBackBuffer(width, height, PixelFormat::Xrgb8888)) return false;
    Log("embedded " + std::to_string(width) + "x" + std::to_string(height) + " depth=32");
    return true;
}

void SetWindowClientSize(int width, int height) {
    if (!HEADLESS.window) return;
    Log("client " + std::to_string(width) + "x" + std::to_string(height));
}

bool WindowExists() { return HEADLESS.window; }

void ActivateWindow() {
    if (HEADLESS.window) Log("activate");
}

void ShowMainWindow() {
    if (HEADLESS.window) Log("show");
}

void SetFrameRateCap(int framesPerSecond) {
    HEADLESS.cap = framesPerSecond;
    Log("cap " + std::to_string(framesPerSecond));
}

void Flip() {
    const Surface& back = BackBuffer();
    if (!SurfaceEmpty(back)) {
        HEADLESS.lastFrame = back;
        if (HEADLESS.frameCopy) {
            size_t bytes = size_t(back.pitch) * size_t(back.height);
            HEADLESS.lastFramePixels.resize(bytes);
            std::memcpy(HEADLESS.lastFramePixels.data(), back.pixels, bytes);
            HEADLESS.lastFrame.pixels = HEADLESS.lastFramePixels.data();
        }
        if (HEADLESS.hook != nullptr) HEADLESS.hook(HEADLESS.lastFrame, HEADLESS.frames, HEADLESS.hookUser);
    }
    ++HEADLESS.frames;
    // A cap of 0 or less means "no cap"; the virtual clock still needs a period, so it uses 60.
    int cap = HEADLESS.cap > 0 ? HEADLESS.cap : kDefaultCap;
    HEADLESS.clockMs += uint32_t(1000 / cap);
    HEADLESS.clockRemainder += 1000 % cap;
    if (HEADLESS.clockRemainder >= cap) {
        HEADLESS.clockRemainder -= cap;
        ++HEADLESS.clockMs;
    }
}

void PollWindowEvent() {}

void CloseDisplay() {
    CloseAll();
    Log("close");
}

void QueryScreenModeSize(int* width, int* height) {
    int w = HEADLESS.fullScreen ? HEADLESS.fullWidth : HEADLESS.desktopWidth;
    int h = HEADLESS.fullScreen ? HEADLESS.fullHeight : HEADLESS.desktopHeight;
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

// ---- Input, time --------------------------------------------------------------------------------

bool LeftButtonPressed() { return HEADLESS.buttonScripted && HEADLESS.frames >= HEADLESS.buttonAfterFrames; }

bool StopRequested() { return false; }

uint32_t Ticks() { return HEADLESS.clockMs; }

void SleepMs(uint32_t milliseconds) { HEADLESS.clockMs += milliseconds; }
