// The SDL back end's display: a full-screen window with an RGB565 back buffer, or window 0 with
// an embedded XRGB8888 back buffer stretched over its whole client area; both presented through a
// streaming texture of the back buffer's format and an SDL_Renderer (vsync where the renderer
// has it), no faster than the frame-rate cap.
//
// The RGB565 frame goes up as an RGB565 texture only where an accelerated renderer takes that
// format (its GPU converts); anywhere else SDL would convert every frame on the processor with its
// generic converter, so the texture is XRGB8888 instead and the frame is written into it through
// our vector conversion (spans.hpp): one pass, converted once.
//
// Win32 style bits of OpenWindow, as the driver passes them:
//   0x00000001  centre on the desktop
//   0x00000002  centre on the active window of this program when there is one, else the desktop
//   0x10000000  create hidden (every window starts hidden here anyway; ShowMainWindow shows it)
//   0x00040000  WS_THICKFRAME, a sizing border   -> SDL_WINDOW_RESIZABLE
//   0x80000000  WS_POPUP, no caption or border   -> SDL_WINDOW_BORDERLESS
//   every other bit (WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX, ...) is ignored.
//
// Pacing: frame n after the pacing start is not presented before start + n * 1000 / cap ms
// (integer division, so the average is exactly the cap); a flip that falls more than 100 ms behind
// starts the count again instead of hurrying to catch up.
#include "platform/audio_output.hpp"
#include "platform/internal.hpp"
#include "platform/spans.hpp"
#include "platform/sdl/sdl_internal.hpp"
#include "platform/sdl/x11_watch.hpp"

namespace {

constexpr uint32_t kCentreDesktop = 0x1;
constexpr uint32_t kCentreActive = 0x2;
constexpr uint32_t kThickFrame = 0x40000;
constexpr uint32_t kPopup = 0x80000000;

struct SdlDisplay {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool convert = false;  // the back buffer is RGB565 and the texture XRGB8888
    bool fullScreen = false;
    int fullWidth = 0, fullHeight = 0;
    int cap = 60;
    bool pacing = false;
    uint64_t pacingStartMs = 0;
    uint64_t framesSinceStart = 0;
};
SdlDisplay display;

// The window's loss under the program, by another client's hand or with the display connection,
// becomes DeviceLost.
void OnWindowGone() { NoteWindowLost("the window was closed by another program"); }
void WatchWindow(SDL_Window* window) {
    WatchX11Window(window, OnWindowGone, "intro: the connection to the display was lost\n");
}

bool SizeOk(int width, int height) {
    return width >= 1 && height >= 1 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide;
}

void Destroy() {
    WatchWindow(nullptr);
    if (display.texture != nullptr) SDL_DestroyTexture(display.texture);
    if (display.renderer != nullptr) SDL_DestroyRenderer(display.renderer);
    if (display.window != nullptr) {
        SDL_DestroyWindow(display.window);
        SettleX11Requests();
    }
    if (display.fullScreen) SDL_ShowCursor(SDL_ENABLE);
    int cap = display.cap;
    display = SdlDisplay{};
    display.cap = cap;
    ReleaseBackBuffer();
}

// A renderer with vsync when one can be had, else SDL's software renderer.
SDL_Renderer* MakeRenderer(SDL_Window* window) {
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (r == nullptr) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (r == nullptr) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return r;
}

// Whether the renderer is accelerated and lists RGB565 among its texture formats.
bool RendererTakesRgb565(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) != 0) return false;
    for (Uint32 i = 0; i < info.num_texture_formats; ++i)
        if (info.texture_formats[i] == SDL_PIXELFORMAT_RGB565) return true;
    return false;
}

bool MakeTexture(int width, int height, PixelFormat format) {
    display.convert = format == PixelFormat::Rgb565 && !RendererTakesRgb565(display.renderer);
    Uint32 sdlFormat = format == PixelFormat::Rgb565 && !display.convert ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    display.texture = SDL_CreateTexture(display.renderer, sdlFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
    return display.texture != nullptr && AllocateBackBuffer(width, height, format);
}

// Converts the RGB565 back buffer straight into the XRGB8888 texture's memory.
void Upload565(const Surface& back) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(display.texture, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < back.height; ++y)
        ConvertRgb565ToXrgb8888(reinterpret_cast<const uint16_t*>(back.pixels + size_t(y) * size_t(back.pitch)),
                                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch)),
                                back.width);
    SDL_UnlockTexture(display.texture);
}

void Pace() {
    if (display.cap <= 0) return;
    uint64_t now = SDL_GetTicks64();
    if (!display.pacing) {
        display.pacing = true;
        display.pacingStartMs = now;
        display.framesSinceStart = 0;
        return;
    }
    ++display.framesSinceStart;
    uint64_t due = display.pacingStartMs + display.framesSinceStart * 1000 / uint64_t(display.cap);
    if (now + 100 < due || now > due + 100) {
        display.pacingStartMs = now;
        display.framesSinceStart = 0;
    } else if (now < due) {
        SDL_Delay(uint32_t(due - now));
    }
}

}  // namespace

bool EnsureVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Without a display SDL falls back to drivers that show nothing and take no clicks: the intro
    // would run unseen and could not be left. Only a user who asks for such a driver gets it.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
    if (invisible && SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

void BackendInit() {
    // SDL must not take SIGINT / SIGTERM for itself: StopRequested answers them (and SIGHUP).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click that activates the window is still a click (the button ends the program).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    InstallStopSignals();
}

void BackendEnd() {
    Destroy();
    CloseAudioOutput();
    SDL_Quit();
}

bool BackendQuadsAvailable() { return true; }

bool OpenFullScreen(int width, int height, const char* title) {
    if (!SizeOk(width, height) || !EnsureVideo()) return false;
    Destroy();
    // The mode itself when the display has it, else the desktop's mode with the picture scaled.
    SDL_DisplayMode want{SDL_PIXELFORMAT_RGB565, width, height, 0, nullptr}, closest{};
    bool exact = SDL_GetClosestDisplayMode(0, &want, &closest) != nullptr && closest.w == width &&
                 closest.h == height;
    // Hidden until the renderer is made: see OpenWindow.
    Uint32 flags = (exact ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP) | SDL_WINDOW_HIDDEN;
    display.window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      width, height, flags);
    if (display.window == nullptr && exact)
        display.window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          width, height, SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_HIDDEN);
    if (display.window == nullptr) return false;
    display.fullScreen = true;
    display.fullWidth = width;
    display.fullHeight = height;
    SDL_ShowCursor(SDL_DISABLE);
    display.renderer = MakeRenderer(display.window);
    if (display.renderer == nullptr) {
        Destroy();
        return false;
    }
    // Watched only now: an OpenGL renderer makes SDL create the X window again.
    WatchWindow(display.window);
    SDL_ShowWindow(display.window);
    SDL_RenderSetLogicalSize(display.renderer, width, height);  // letterboxed on a desktop mode
    if (!MakeTexture(width, height, PixelFormat::Rgb565)) {
        Destroy();
        return false;
    }
    return true;
}

bool OpenWindow(int width, int height, const char* title, uint32_t style) {
    if (!SizeOk(width, height) || !EnsureVideo()) return false;
    SDL_Window* active = SDL_GetKeyboardFocus();
    int ax = 0, ay = 0, aw = 0, ah = 0;
    if (active != nullptr) {
        SDL_GetWindowPosition(active, &ax, &ay);
        SDL_GetWindowSize(active, &aw, &ah);
    }
    Destroy();
    // Hidden until the renderer is made, so that no other client finds the window (xkill, a
    // script) while SDL makes its OpenGL context: SDL reads the new window's attributes there
    // under an X error handler of its own that hides the failure, and then uses the unset
    // attributes (a crash inside SDL when the window is destroyed at that moment).
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style & kThickFrame) flags |= SDL_WINDOW_RESIZABLE;
    if (style & kPopup) flags |= SDL_WINDOW_BORDERLESS;
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if ((style & kCentreActive) && active != nullptr) {
        x = ax + (aw - width) / 2;
        y = ay + (ah - height) / 2;
    } else if (style & (kCentreDesktop | kCentreActive)) {
        x = y = SDL_WINDOWPOS_CENTERED;
    }
    display.window = SDL_CreateWindow(title ? title : "", x, y, width, height, flags);
    if (display.window == nullptr) return false;
    display.renderer = MakeRenderer(display.window);
    if (display.renderer == nullptr) {
        Destroy();
        return false;
    }
    WatchWindow(display.window);  // after the renderer, which may have made the X window again
    return true;
}

bool OpenEmbeddedDisplay(int width, int height) {
    if (display.window == nullptr || display.fullScreen || !SizeOk(width, height)) return false;
    if (display.texture != nullptr) {
        SDL_DestroyTexture(display.texture);
        display.texture = nullptr;
    }
    // No logical size: the back buffer is stretched over the whole client area, whatever its shape.
    return MakeTexture(width, height, PixelFormat::Xrgb8888);
}

void SetWindowClientSize(int width, int height) {
    if (display.window != nullptr && !display.fullScreen && SizeOk(width, height))
        SDL_SetWindowSize(display.window, width, height);
}

bool WindowExists() { return display.window != nullptr && !display.fullScreen; }

void ActivateWindow() {
    if (WindowExists()) SDL_RaiseWindow(display.window);
}

void ShowMainWindow() {
    if (!WindowExists()) return;
    SDL_ShowWindow(display.window);
    SDL_RaiseWindow(display.window);
}

void SetFrameRateCap(int framesPerSecond) {
    display.cap = framesPerSecond;
    display.pacing = false;
}

void Flip() {
    // Nothing more is sent to a window that is gone (see x11_watch.cpp); the frame loop ends now.
    if (DeviceLost() != nullptr) return;
    if (display.renderer != nullptr) {
        const Surface& back = BackBuffer();
        SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
        SDL_RenderClear(display.renderer);
        if (display.texture != nullptr && !SurfaceEmpty(back)) {
            if (display.convert) Upload565(back);
            else SDL_UpdateTexture(display.texture, nullptr, back.pixels, back.pitch);
            SDL_RenderCopy(display.renderer, display.texture, nullptr, nullptr);
        }
        Pace();
        // The window may have gone while this frame was drawn or paced: read what the display sent.
        SDL_PumpEvents();
        if (DeviceLost() != nullptr) return;
        SDL_RenderPresent(display.renderer);
    } else {
        Pace();
    }
    if (display.fullScreen) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) NoteEvent(event);
    }
}

void PollWindowEvent() {
    SDL_Event event;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_PollEvent(&event)) NoteEvent(event);
}

void CloseDisplay() { Destroy(); }

void QueryScreenModeSize(int* width, int* height) {
    int w = 640, h = 480;
    SDL_DisplayMode mode;
    if (display.fullScreen) {
        w = display.fullWidth;
        h = display.fullHeight;
    } else if (EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        w = mode.w;
        h = mode.h;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}
