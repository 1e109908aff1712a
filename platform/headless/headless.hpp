// Control of the headless back end, for tests, benchmarks, fuzz targets and introtool render.
//
// No window: the display is a back buffer in memory; a virtual millisecond clock advances by the
// frame period at every flip (and by n at SleepMs(n)); the left mouse button follows a script; a
// log records the high-level display events; every flipped frame can be read as pixels; audio
// opened by the sound library is rendered into memory on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"

// Fresh state: clock 0, button never pressed, log empty, no hook, desktop 1920 x 1080, quads
// initialise, displays open. Call before each run.
void HeadlessReset();
void HeadlessSetDesktopSize(int width, int height);
// LeftButtonPressed() answers true from the query that follows the n-th flip on; n <= 0: held
// from the start (the first query already answers true).
void HeadlessPressButtonAfterFrames(int frames);
void HeadlessFailQuadInit(bool fail);
void HeadlessFailDisplay(bool fail);
// For benchmarks: the pixel format OpenFullScreen gives the back buffer (Rgb565, the player's,
// unless set; HeadlessReset sets it back). Xrgb8888 lets a whole frame be measured at full-screen
// size in the window's format; the log line then says depth=32.
void HeadlessSetFullScreenFormat(PixelFormat format);
// For benchmarks: whether a flip keeps a copy of the presented frame (on unless turned off;
// HeadlessReset turns it on). Off, HeadlessLastFrame and the frame hook see the back buffer itself,
// which the next frame draws over (and which is gone once the display closes), and a flip costs next to nothing: what is left of a frame's
// time is the drawing alone.
void HeadlessSetFrameCopy(bool copy);
// Display events, one line each:
//   "fullscreen WxH depth=16 title=<title>"   "window WxH style=0x%08X title=<title>"
//   "embedded WxH depth=32"   "client WxH"   "cap N"   "activate"   "show"   "close"   "end"
const std::vector<std::string>& HeadlessLog();
int HeadlessFrameCount();
// The back buffer as it was presented at the last flip.
const Surface& HeadlessLastFrame();
// Called at every flip with the presented frame (0-based index).
using HeadlessFrameHook = void (*)(const Surface& frame, int frameIndex, void* user);
void HeadlessSetFrameHook(HeadlessFrameHook hook, void* user);
// Renders interleaved stereo 16-bit frames from the audio the sound library opened; returns the
// frames written (0 when no audio output is open).
int HeadlessRenderAudio(int16_t* stereo, int frames);
// Seconds of one pass of a module (XM and the like) in memory; 0 when it cannot be read.
double HeadlessModuleSeconds(const uint8_t* bytes, size_t size);
