// The web back end's display, clock and frame pacing.
//
// The back buffer is the shared one (full screen: RGB565 at the production's size; window: the
// 640 x 480 XRGB8888 buffer shown over the window's client size). A flip converts it into `rgba`
// and puts that on the page's canvas, then waits for the browser: the driver's frame loop is plain
// blocking C++, and the wait is where ASYNCIFY unwinds it so that the browser can run its event
// loop, paint and feed the audio. The page paces the waits on requestAnimationFrame no faster than
// the frame-rate cap (library_web.js).
//
// Test mode (the page's #frames=... address) swaps the real clock for the headless back end's
// virtual one: it advances by 1000 / cap per flip, remainder carried, and by n at SleepMs(n), and
// the screen size is the headless default. The driver then draws the very frames that introtool
// render draws, and the page takes them as they are flipped, without waiting for the display.
#include <emscripten.h>

#include <string>
#include <vector>

#include "platform/audio_output.hpp"
#include "platform/internal.hpp"
#include "platform/web/web_internal.hpp"

namespace {

constexpr int kDefaultCap = 60;
constexpr int kTestScreenWidth = 1920, kTestScreenHeight = 1080;
// Sleeps shorter than this are left to the frame wait that follows them (the windowed loop sleeps
// 1 ms per frame); a timer could not keep them shorter than a few milliseconds anyway.
constexpr uint32_t kShortestRealSleepMs = 10;

struct WebDisplayState {
    bool testMode = false;
    double startMs = 0;
    uint32_t clockMs = 0;  // test mode
    int clockRemainder = 0;
    int cap = kDefaultCap;
    int frames = 0;
    bool testFramesDone = false;
    bool fullScreen = false, window = false;
    int clientWidth = 0, clientHeight = 0;
    std::string title;
    std::vector<uint32_t> rgba;
};
WebDisplayState web;

bool SizeOk(int width, int height) {
    return width >= 1 && height >= 1 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
}

void ShowCanvas() {
    const Surface& back = BackBuffer();
    if (SurfaceEmpty(back)) return;
    intro_web_open_display(back.width, back.height, web.clientWidth, web.clientHeight, web.fullScreen ? 1 : 0,
                           web.title.c_str());
}

void CloseAll() {
    if (web.fullScreen || web.window) intro_web_close_display();
    ReleaseBackBuffer();
    web.fullScreen = web.window = false;
    web.clientWidth = web.clientHeight = 0;
}

void Present(const Surface& back) {
    const size_t pixels = size_t(back.width) * size_t(back.height);
    if (web.rgba.size() != pixels) web.rgba.assign(pixels, 0);
    for (int y = 0; y < back.height; ++y) {
        const uint8_t* row = back.pixels + size_t(y) * size_t(back.pitch);
        uint32_t* out = web.rgba.data() + size_t(y) * size_t(back.width);
        if (back.format == PixelFormat::Rgb565) ConvertRgb565ToRgba(reinterpret_cast<const uint16_t*>(row), out, back.width);
        else ConvertXrgb8888ToRgba(reinterpret_cast<const uint32_t*>(row), out, back.width);
    }
    intro_web_present(reinterpret_cast<const uint8_t*>(web.rgba.data()), back.width, back.height);
}

// The page's own promise-returning wait (library_web.js); ASYNCIFY suspends the C++ stack here.
EM_ASYNC_JS(void, WaitFrameAsync, (int cap), { await Module.introPage.waitFrame(cap); });
EM_ASYNC_JS(void, SleepAsync, (int ms), { await Module.introPage.sleep(ms); });

}  // namespace

bool WebTestMode() { return web.testMode; }

void WaitForNextFrame(int cap) { WaitFrameAsync(cap); }

// ---- Back-end hooks ------------------------------------------------------------------------------

void BackendInit() {
    web = WebDisplayState{};
    web.testMode = intro_web_test_mode() != 0;
    web.startMs = intro_web_now_ms();
}

void BackendEnd() {
    CloseAll();
    CloseAudioOutput();
}

bool BackendQuadsAvailable() { return true; }

// ---- Display ------------------------------------------------------------------------------------

bool OpenFullScreen(int width, int height, const char* title) {
    if (!SizeOk(width, height)) return false;
    CloseAll();
    if (!AllocateBackBuffer(width, height, PixelFormat::Rgb565)) return false;
    web.fullScreen = true;
    web.clientWidth = width;
    web.clientHeight = height;
    web.title = title ? title : "";
    ShowCanvas();
    return true;
}

bool OpenWindow(int width, int height, const char* title, uint32_t /*style*/) {
    if (!SizeOk(width, height)) return false;
    CloseAll();
    web.window = true;
    web.clientWidth = width;
    web.clientHeight = height;
    web.title = title ? title : "";
    return true;
}

bool OpenEmbeddedDisplay(int width, int height) {
    if (!web.window || !SizeOk(width, height)) return false;
    if (!AllocateBackBuffer(width, height, PixelFormat::Xrgb8888)) return false;
    ShowCanvas();
    return true;
}

void SetWindowClientSize(int width, int height) {
    if (!web.window || !SizeOk(width, height)) return;
    web.clientWidth = width;
    web.clientHeight = height;
    ShowCanvas();
}

bool WindowExists() { return web.window; }

// The canvas is on the page from the moment the display opens; there is no window to raise.
void ActivateWindow() {}
void ShowMainWindow() {}

void SetFrameRateCap(int framesPerSecond) { web.cap = framesPerSecond; }

void Flip() {
    const Surface& back = BackBuffer();
    if (!SurfaceEmpty(back)) {
        Present(back);
        if (web.testMode &&
            intro_web_frame_shown(web.frames, back.pixels, back.pitch, back.width, back.height, int(back.format)) != 0)
            web.testFramesDone = true;
    }
    ++web.frames;
    if (web.testMode) {
        // The headless back end's clock, step for step (a cap of 0 or less counts as 60).
        const int cap = web.cap > 0 ? web.cap : kDefaultCap;
        web.clockMs += uint32_t(1000 / cap);
        web.clockRemainder += 1000 % cap;
        if (web.clockRemainder >= cap) {
            web.clockRemainder -= cap;
            ++web.clockMs;
        }
    }
    WaitForNextFrame(web.cap);
}

void PollWindowEvent() {}

void CloseDisplay() { CloseAll(); }

void QueryScreenModeSize(int* width, int* height) {
    int w = kTestScreenWidth, h = kTestScreenHeight;
    if (web.fullScreen) {
        w = BackBuffer().width;
        h = BackBuffer().height;
    } else if (!web.testMode) {
        intro_web_screen_size(&w, &h);
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

// ---- Input, time --------------------------------------------------------------------------------

bool LeftButtonPressed() {
    const bool pressed = intro_web_take_left_press() != 0;
    return pressed || (web.testMode && web.testFramesDone);
}

bool StopRequested() { return intro_web_stop_requested() != 0; }

uint32_t Ticks() {
    if (web.testMode) return web.clockMs;
    return uint32_t(int64_t(intro_web_now_ms() - web.startMs));
}

void SleepMs(uint32_t milliseconds) {
    if (web.testMode) {
        web.clockMs += milliseconds;
        return;
    }
    if (milliseconds >= kShortestRealSleepMs) SleepAsync(int(milliseconds));
}
