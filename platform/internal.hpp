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
