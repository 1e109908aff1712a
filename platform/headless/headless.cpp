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

// Both the starting cap and the period the clock falls back on when the cap is 0 or less.
constexpr int kDefaultCap = 60;

// The flags set by the Headless control calls: the button script, forced quad and display
// failures, the full-screen pixel format, and whether Flip copies pixels.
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
HeadlessState headless;

// Allowed sizes run from 1 to kMaxSurfaceSide on each side; anything else fails the open before
// any state changes.
bool SizeOk(int width, int height) {
    return width >= 1 && height >= 1 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
}

void Log(const std::string& line) { headless.log.push_back(line); }

// Only the display is closed here; the log, clock, frame count, hook and audio sink survive it.
void CloseAll() {
    ReleaseBackBuffer();
    headless.fullScreen = false;
    headless.fullWidth = headless.fullHeight = 0;
    headless.window = false;
}

}  // namespace

// ---- Control ------------------------------------------------------------------------------------

void HeadlessReset() {
    // The back buffer lives in the shared display state, not in `headless`, so it must be released
    // before the record is replaced.
    CloseAll();
    headless = HeadlessState{};
}

void HeadlessSetDesktopSize(int width, int height) {
    headless.desktopWidth = width;
    headless.desktopHeight = height;
}

void HeadlessPressButtonAfterFrames(int frames) {
    headless.buttonScripted = true;
    // A negative count is treated as 0, so the button reads as pressed from the very first frame.
    headless.buttonAfterFrames = frames < 0 ? 0 : frames;
}

void HeadlessFailQuadInit(bool fail) { headless.failQuads = fail; }

void HeadlessFailDisplay(bool fail) { headless.failDisplay = fail; }

void HeadlessSetFullScreenFormat(PixelFormat format) { headless.fullScreenFormat = format; }

void HeadlessSetFrameCopy(bool copy) { headless.frameCopy = copy; }

const std::vector<std::string>& HeadlessLog() { return headless.log; }

int HeadlessFrameCount() { return headless.frames; }

const Surface& HeadlessLastFrame() { return headless.lastFrame; }

void HeadlessSetFrameHook(HeadlessFrameHook hook, void* user) {
    headless.hook = hook;
    headless.hookUser = user;
}

// Runs the registered fill callback synchronously on the caller's thread. Returns 0, with nothing
// written, when no output is open.
int HeadlessRenderAudio(int16_t* stereo, int frames) {
    if (headless.audioFill == nullptr || stereo == nullptr || frames <= 0) return 0;
    headless.audioFill(stereo, frames, headless.audioUser);
    return frames;
}

// ---- Back-end hooks and audio -------------------------------------------------------------------

void BackendInit() {}

void BackendEnd() {
    CloseAll();
    CloseAudioOutput();
    Log("end");
}

bool BackendQuadsAvailable() { return !headless.failQuads; }

// The rate is only checked for being positive; it is not stored.
bool OpenAudioOutput(int rate, AudioFill fill, void* user) {
    if (rate <= 0 || fill == nullptr) return false;
    headless.audioFill = fill;
    headless.audioUser = user;
    return true;
}

void CloseAudioOutput() {
    headless.audioFill = nullptr;
    headless.audioUser = nullptr;
}

// ---- Display ------------------------------------------------------------------------------------

bool OpenFullScreen(int width, int height, const char* title) {
    // Both checks run before CloseAll, so a refused request leaves the previous display open.
    if (headless.failDisplay || !SizeOk(width, height)) return false;
    CloseAll();
    const PixelFormat format = headless.fullScreenFormat;
    if (!AllocateBackBuffer(width, height, format)) return false;
    headless.fullScreen = true;
    headless.fullWidth = width;
    headless.fullHeight = height;
    Log("fullscreen " + std::to_string(width) + "x" + std::to_string(height) +
        (format == PixelFormat::Rgb565 ? " depth=16" : " depth=32") + " title=" + (title ? title : ""));
    return true;
}

// Allocates no back buffer; OpenEmbeddedDisplay must follow to get one (Xrgb8888). The style is
// logged as eight hex digits, e.g. 255 becomes 0x000000FF.
bool OpenWindow(int width, int height, const char* title, uint32_t style) {
    if (headless.failDisplay || !SizeOk(width, height)) return false;
    CloseAll();
    headless.window = true;
    char styleText[16];
    std::snprintf(styleText, sizeof styleText, "0x%08X", style);
    Log("window " + std::to_string(width) + "x" + std::to_string(height) + " style=" + styleText +
        " title=" + (title ? title : ""));
    return true;
}

bool OpenEmbeddedDisplay(int width, int height) {
    // Needs a window opened first; otherwise it fails.
    if (headless.failDisplay || !headless.window || !SizeOk(width, height)) return false;
    if (!AllocateBackBuffer(width, height, PixelFormat::Xrgb8888)) return false;
    Log("embedded " + std::to_string(width) + "x" + std::to_string(height) + " depth=32");
    return true;
}

void SetWindowClientSize(int width, int height) {
    if (!headless.window) return;
    Log("client " + std::to_string(width) + "x" + std::to_string(height));
}

bool WindowExists() { return headless.window; }

void ActivateWindow() {
    if (headless.window) Log("activate");
}

void ShowMainWindow() {
    if (headless.window) Log("show");
}

void SetFrameRateCap(int framesPerSecond) {
    headless.cap = framesPerSecond;
    Log("cap " + std::to_string(framesPerSecond));
}

void Flip() {
    const Surface& back = BackBuffer();
    if (!SurfaceEmpty(back)) {
        // Copies only the Surface record. Without frameCopy, lastFrame's pixels still point into
        // the back buffer and will show any later drawing.
        headless.lastFrame = back;
        if (headless.frameCopy) {
            size_t bytes = size_t(back.pitch) * size_t(back.height);
            headless.lastFramePixels.resize(bytes);
            std::memcpy(headless.lastFramePixels.data(), back.pixels, bytes);
            headless.lastFrame.pixels = headless.lastFramePixels.data();
        }
        // The hook gets the frame index before the increment, so the first flip passes 0. The
        // count advances even when there is no back buffer.
        if (headless.hook != nullptr) headless.hook(headless.lastFrame, headless.frames, headless.hookUser);
    }
    ++headless.frames;
    // A cap of 0 or less means "no cap"; the virtual clock still needs a period, so it uses 60.
    int cap = headless.cap > 0 ? headless.cap : kDefaultCap;
    // Cap 60: each flip adds 16 ms, and 40 goes to the remainder. Whenever the remainder reaches
    // 60, it drops by 60 and one extra millisecond is added. After 60 flips that is 960 + 40 =
    // 1000 ms.
    headless.clockMs += uint32_t(1000 / cap);
    headless.clockRemainder += 1000 % cap;
    if (headless.clockRemainder >= cap) {
        headless.clockRemainder -= cap;
        ++headless.clockMs;
    }
}

void PollWindowEvent() {}

void CloseDisplay() {
    CloseAll();
    Log("close");
}

// Reports the full-screen mode's size while full screen is open, otherwise the desktop size set by
// HeadlessSetDesktopSize. Either pointer may be null.
void QueryScreenModeSize(int* width, int* height) {
    int w = headless.fullScreen ? headless.fullWidth : headless.desktopWidth;
    int h = headless.fullScreen ? headless.fullHeight : headless.desktopHeight;
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

// ---- Input, time --------------------------------------------------------------------------------

bool LeftButtonPressed() { return headless.buttonScripted && headless.frames >= headless.buttonAfterFrames; }

// A stop is never requested; a run ends only through its own logic.
bool StopRequested() { return false; }

// Virtual milliseconds; the count wraps at 2^32.
uint32_t Ticks() { return headless.clockMs; }

// No real waiting happens; the clock just jumps forward by the requested amount.
void SleepMs(uint32_t milliseconds) { headless.clockMs += milliseconds; }
