// Internal to platform/: what the shared software part and the two back ends tell each other.
//
// The shared part owns the back buffer's memory, the sprite and quad tables and the drawing state;
// a back end decides when a display opens (AllocateBackBuffer / ReleaseBackBuffer) and provides the
// few hooks below. Nothing outside platform/ includes this header.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"

// ---- Surfaces (surface.cpp) --------------------------------------------------------------------

constexpr int kMaxSurfaceSide = 16384;
constexpr int64_t kMaxSurfacePixels = int64_t(64) << 20;

int BytesPerPixel(PixelFormat format);
// Allocates a black surface; false (and an empty surface) when a side is outside 1..16384, the
// area exceeds 64 Mpixel or memory runs out.
bool AllocSurface(Surface* surface, int width, int height, PixelFormat format);
void FreeSurface(Surface* surface);
void FillSurface(Surface& surface, uint32_t pixel);
// Writes one pixel value; the caller has clipped.
void WritePixel(Surface& surface, int x, int y, uint32_t pixel);
inline bool SurfaceEmpty(const Surface& surface) {
    return surface.pixels == nullptr || surface.width <= 0 || surface.height <= 0;
}

// ---- Display state shared by both back ends (display_common.cpp) -------------------------------

// (Re)allocates the back buffer, black; false leaves it empty.
bool AllocateBackBuffer(int width, int height, PixelFormat format);
void ReleaseBackBuffer();
// The back buffer's format while a display is open, else Xrgb8888 (the desktop's depth).
PixelFormat DisplayFormat();

// ---- Drawing targets (sprites.cpp, draw2d.cpp, quads.cpp) --------------------------------------

// The surface behind a drawing-buffer number: 0 the back buffer, else a sprite; null when invalid.
Surface* TargetSurface(int sprite);
SpriteKind SpriteKindOf(int sprite);
void ReleaseAllSprites();
void ReleaseAllQuads();
void ResetDrawing();

// Fills [x0, x1) of row y of a surface, clipped (2D drawing's span, also replayed by bands).
void FillSpan(Surface& surface, int64_t x0, int64_t x1, int64_t y, uint32_t pixel);
// FillCircle's pixels on a given surface, clipped.
void FillCircleOn(Surface& surface, int64_t cx, int64_t cy, int64_t radius, uint32_t pixel);

// ---- Frames drawn in bands (bands.cpp) -----------------------------------------------------------
// While RecordingFrame() is true, the operations that would write into the back buffer record
// themselves instead (pixel values already converted to the back buffer's format), and DrawFrame
// draws them. Off-screen targets are drawn at once as always.

bool RecordingFrame();
// Before an off-screen surface is written or freed: when a noted operation reads it, the noted
// operations are drawn first (and the rest of the frame is drawn directly), so that they see it
// as it was when they were noted.
void BeforeChanging(const Surface& surface);
void RecordClear(uint32_t pixel);
void RecordBlit(const Surface& src, int sx, int sy, int w, int h, int dx, int dy, bool keyed);
void RecordRowFills(const Surface& src, int sx, int sy, int w, int h, int dx, int dy);
void RecordStrips(const Surface& src, const SpriteStrip* strips, int count);
void RecordRects(const Surface& src, const SpriteRect* rects, int count);
void RecordQuad(const Surface& texture, int x, int y, int width, int height, int alpha);
void RecordSpan(int64_t x0, int64_t x1, int64_t y, uint32_t pixel);
void RecordCircle(int cx, int cy, int radius, uint32_t pixel);
// A quad into an off-screen target during a banded frame: drawn at once, in bands of the target's
// rows on the drawing threads (the pixels of DrawQuadPixels).
void DrawQuadInBands(Surface& target, const Surface& texture, int x, int y, int width, int height, int alpha);
// Ends the worker threads and forgets a frame being recorded (PlatformEnd).
void EndDrawThreads();

// ---- Other components' end routines ------------------------------------------------------------

void CloseAllFiles();
void ReleaseHostLibraryReferences();

// ---- The system's own libraries, behind the registry (platform/win32/system_libraries.cpp) ----

// A module of the system by name (LoadLibraryA), null when it has none; always null on Linux.
void* LoadSystemLibrary(const char* name);
void* FindSystemFunction(void* module, const char* name);
void* FindSystemOrdinal(void* module, uint16_t ordinal);
void FreeSystemLibrary(void* module);

// ---- Devices lost under the program (device_lost.cpp) -------------------------------------------

// Notes the first loss (reason: a static one-line text); safe from any thread or signal handler.
void NoteDeviceLost(const char* reason);
// Clears the note at start-up, so that one run's loss does not end the next.
void ForgetDeviceLoss();

// ---- Hooks each back end defines ---------------------------------------------------------------

// Called by PlatformInit after the shared components are up.
void BackendInit();
// Called by PlatformEnd after sprites and quads are gone: closes display, window and audio.
void BackendEnd();
// Whether InitQuads may succeed (the headless back end can be told to refuse).
bool BackendQuadsAvailable();
