// The back buffer and the platform's life, shared by both back ends.
//
// The back buffer is empty until a back end opens a display (AllocateBackBuffer) and its format
// is then the display's: Rgb565 full screen, Xrgb8888 in a window. New sprites take that format.
// PlatformInit and PlatformEnd run every component's start and end routine in a fixed order.
#include "platform/internal.hpp"

namespace {

// The generator's state at start-up, so that a run is reproducible until the driver seeds.
constexpr uint32_t kDefaultRandomSeed = 0x4B4C5556;

struct DisplayCommon {
    Surface backBuffer;
    bool open = false;
};
DisplayCommon DISPLAY;

}  // namespace

bool AllocateBackBuffer(int width, int height, PixelFormat format) {
    ReleaseBackBuffer();
    DISPLAY.open = AllocSurface(&DISPLAY.backBuffer, width, height, format);
    return DISPLAY.open;
}

void ReleaseBackBuffer() {
    FreeSurface(&DISPLAY.backBuffer);
    DISPLAY.backBuffer.format = PixelFormat::Xrgb8888;
    DISPLAY.open = false;
}

PixelFormat DisplayFormat() { return DISPLAY.open ? DISPLAY.backBuffer.format : PixelFormat::Xrgb8888; }

Surface& BackBuffer() { return DISPLAY.backBuffer; }

void ClearBackBuffer(uint32_t colourBgr) {
    FillSurface(DISPLAY.backBuffer, ConvertColour(colourBgr, DISPLAY.backBuffer.format));
}

void PlatformInit() {
    ForgetDeviceLoss();
    SeedRandom(kDefaultRandomSeed);
    ResetDrawing();
    BackendInit();
}

void PlatformEnd() {
    ReleaseAllQuads();
    ReleaseAllSprites();
    ResetDrawing();
    BackendEnd();
    ReleaseBackBuffer();
    ReleaseAllBlocks();
    ReleaseHostLibraryReferences();
    CloseAllFiles();
}
