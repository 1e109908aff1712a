// Internal to platform/web/: the JavaScript half of the web back end (library_web.js) as the C++
// half calls it, and what the C++ files of the back end share.
//
// The page owns the canvas, the listeners, the Web Audio graph and the test hooks; the C++ side
// owns the back buffer, the clock and the driver's view of input. Every call crosses into the page
// through one of the functions below.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Sizes the canvas to the back buffer and shows it at clientWidth x clientHeight (the window's
// client area, or the full-screen size) scaled by whole numbers; fullScreen hides the pointer.
void intro_web_open_display(int width, int height, int clientWidth, int clientHeight, int fullScreen,
                            const char* title);
void intro_web_close_display();
// Puts width x height RGBA pixels (4 bytes each, rows without gaps) on the canvas.
void intro_web_present(const uint8_t* rgba, int width, int height);
// Test mode hands over every presented frame here (pixels in the back buffer's format); the
// answer is 1 once the page has every frame it asked for and the intro should end.
int intro_web_frame_shown(int index, const uint8_t* pixels, int pitch, int width, int height, int bitsPerPixel);
// 0 in normal use; 1 when the page runs in test mode (virtual clock, frames as fast as they come).
int intro_web_test_mode();
double intro_web_now_ms();
// Left button down now or pressed since the previous call; ESC pressed since the page started.
int intro_web_take_left_press();
int intro_web_stop_requested();
void intro_web_screen_size(int* width, int* height);
// Audio: the page pulls interleaved stereo 16-bit frames through IntroWebFillAudio while open.
int intro_web_open_audio(int rate);
void intro_web_close_audio();
}

// The frame wait of the back end (display.cpp): yields to the browser until the next frame may be
// drawn. Time spent there is the only time the page runs its own work during the intro.
void WaitForNextFrame(int cap);
// Whether the clock is the virtual one of test mode (display.cpp).
bool WebTestMode();
// RGB565 and XRGB8888 rows to RGBA bytes with alpha 255 (present.cpp).
void ConvertRgb565ToRgba(const uint16_t* s, uint32_t* d, int n);
void ConvertXrgb8888ToRgba(const uint32_t* s, uint32_t* d, int n);
