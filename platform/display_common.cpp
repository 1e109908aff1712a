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
DisplayCommon display;

}  // namespace

bool AllocateBackBuffer(int width, int height, PixelFormat format) {
    ReleaseBackBuffer();
    display.open = AllocSurface(&display.backBuffer, width, height, format);
    return display.open;
}

void ReleaseBackBuffer() {
    FreeSurface(&display.backBuffer);
    display.backBuffer.format = PixelFormat::Xrgb8888;
    display.open = false;
}

PixelFormat DisplayFormat() { return display.open ? display.backBuffer.format : PixelFormat::Xrgb8888; }

Surface& BackBuffer() { return display.backBuffer; }

void ClearBackBuffer(uint32_t colourBgr) {
    if (RecordingFrame()) return RecordClear(ConvertColour(colourBgr, display.backBuffer.format));
    FillSurface(display.backBuffer, ConvertColour(colourBgr, display.backBuffer.format));
}

void PlatformInit() {
    ForgetDeviceLoss();
    SeedRandom(kDefaultRandomSeed);
    ResetDrawing();
    BackendInit();
}

void PlatformEnd() {
    EndDrawThreads();
    ReleaseAllQuads();
    ReleaseAllSprites();
    ResetDrawing();
    BackendEnd();
    ReleaseBackBuffer();
    ReleaseAllBlocks();
    ReleaseHostLibraryReferences();
    CloseAllFiles();
}
