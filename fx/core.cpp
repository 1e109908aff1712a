// Effects library core: the screen size the library assumes, and initialisation of every module's
// tables. Each module keeps its own tables in its own file; FX_Init resets them all.
#include "fx/fx.hpp"
#include "platform/platform.hpp"

namespace {
struct CoreState {
    int screenWidth = 0;
    int screenHeight = 0;
};
CoreState core;
}  // namespace

int FX_QueryScreenSize() {
    QueryScreenModeSize(&core.screenWidth, &core.screenHeight);
    return 0;
}

int FX_ScreenWidth() { return core.screenWidth; }
int FX_ScreenHeight() { return core.screenHeight; }

int FX_Init() {
    FX_QueryScreenSize();
    FX_InitStarfields();
    FX_InitColourCycle();
    FX_InitBars();
    FX_InitText();
    FX_InitBobs();
    return 0;
}
