// The driver's order of life: start-up, settings phase, set-up places, frame loop, shutdown.
// Each effect's own work lives in its driver file (effects.hpp); this file fixes the order and
// the flag that guards every place, and owns DriverState.
#include "driver/driver.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/block_report.hpp"
#include "driver/data_blocks.hpp"
#include "driver/effects.hpp"
#include "fx/fx.hpp"
#include "payload/fetch.hpp"
#include "payload/music.hpp"
#include "platform/platform.hpp"

DriverState driverState;

namespace {

constexpr uint32_t kWindowCentred = 0x1;
constexpr uint32_t kWindowHidden = 0x10000000;

// A percentage outside 0..100 would give a border larger than the screen (or a negative one) and
// an overflowing conversion for huge values, so it is held to that range.
int32_t ClampedBorderPercent(int32_t percent) {
    if (percent < 0) return 0;
    if (percent > 100) return 100;
    return percent;
}

void StartUp() {
    std::memset(&driverState, 0, sizeof driverState);
    FetchedAddress = nullptr;
    FetchedSize = 0;
    ResetMusicState();
    PlatformInit();
    FX_Init();
}

bool OpenDisplay(const std::string& title) {
    DriverState& s = driverState;
    if (s.screenMode >= 2) return OpenFullScreen(s.settingsWidth, s.settingsHeight, title.c_str());
    const uint32_t style = static_cast<uint32_t>(ReadInt32(BlockDAT, Settings::WindowStyle));
    if (!OpenWindow(s.settingsWidth, s.settingsHeight, title.c_str(), style | kWindowHidden | kWindowCentred))
        return false;
    if (!OpenEmbeddedDisplay(640, 480)) return false;
    SetWindowClientSize(s.settingsWidth, s.settingsHeight);
    return true;
}

bool SettingsPhase() {
    DriverState& s = driverState;
    s.screenMode = ReadInt32(BlockDAT, Settings::ScreenMode);
    s.settingsWidth = ReadInt32(BlockDAT, Settings::Width);
    s.settingsHeight = ReadInt32(BlockDAT, Settings::Height);
    const std::string title = ReadText(BlockDAT, Settings::Title, Settings::TitleBytes);
    ComputeLayoutValues(&s);
    if (!OpenDisplay(title)) {
        std::fprintf(stderr, "intro: cannot open a %dx%d %s\n", s.settingsWidth, s.settingsHeight,
                     s.screenMode >= 2 ? "full-screen display" : "window");
        return false;
    }
    for (int i = 0; i < Settings::FlagCount; ++i) s.flags[i] = ReadInt32(BlockDAT, 4 * i);
    // Either main scroller asks for the smoother rate. (Testing each flag, rather than adding the
    // two, keeps a pair such as 1 and -1 from cancelling out.)
    s.frameRateCap = FlagOn(Settings::FlagScroller16) || FlagOn(Settings::FlagScroller32) ? 100 : 60;
    SetFrameRateCap(s.frameRateCap);
    StoreTexts();
    s.logoMode = ReadInt32(BlockLG0, Logo::Mode);
    return true;
}

void SetupPhase() {
    SetupTexturedQuads();
    if (FlagOn(Settings::FlagScroller16) || FlagOn(Settings::FlagBottomLine)) SetupFont16();
    if (FlagOn(Settings::FlagScroller32) || FlagOn(Settings::FlagTopLine)) SetupFont32();
    if (FlagOn(Settings::FlagStarfield)) SetupStarfield();
    if (FlagOn(Settings::FlagColourCycle)) SetupColourCycle();
    if (FlagOn(Settings::FlagMovingBars)) SetupMovingBars();
    if (FlagOn(Settings::FlagBorderBars)) SetupBorderBars();
    SetupMusic();
    if (WindowExists()) ActivateWindow();
    if (FlagOn(Settings::FlagLogo)) SetupLogo();
    if (FlagOn(Settings::FlagScroller16)) SetupMainScroller16();
    if (FlagOn(Settings::FlagScroller32)) SetupMainScroller32();
    if (FlagOn(Settings::FlagBottomLine)) SetupBottomLine();
    if (FlagOn(Settings::FlagTopLine)) SetupTopLine();
    if (FlagOn(Settings::FlagBobs)) SetupBobs();
}

void FrameLoop() {
    const bool windowed = driverState.screenMode < 2;
    if (windowed) ShowMainWindow();
    for (;;) {
        // Every effect advances once here; the pixels are drawn in bands on every core just
        // before the flip.
        BeginFrame();
        ClearBackBuffer(0x000000);
        if (FlagOn(Settings::FlagBorderBars)) DrawBorderBars();
        if (FlagOn(Settings::FlagColourCycle)) DrawColourCycle();
        if (FlagOn(Settings::FlagMovingBars)) DrawMovingBars();
        if (FlagOn(Settings::FlagStarfield)) DrawStarfield();
        if (driverState.texturedQuadsReady == 1) BeginQuads();
        const bool bobsDrawn = FlagOn(Settings::FlagBobs);
        if (bobsDrawn) DrawBobs();
        if (FlagOn(Settings::FlagLogo)) DrawLogo(bobsDrawn);
        if (driverState.texturedQuadsReady == 1) EndQuads();
        if (FlagOn(Settings::FlagScroller16)) DrawMainScroller16();
        if (FlagOn(Settings::FlagScroller32)) DrawMainScroller32();
        if (FlagOn(Settings::FlagTopLine)) DrawTopLine();
        if (FlagOn(Settings::FlagBottomLine)) DrawBottomLine();
        DrawFrame();
        Flip();
        if (windowed) {
            PollWindowEvent();
            SleepMs(1);
        }
        // Both are read every frame so that a press is never carried into a later run.
        const bool pressed = LeftButtonPressed();
        if (pressed || StopRequested() || DeviceLost() != nullptr) break;
    }
}

void Shutdown() {
    FreeStarfield();
    FreeBarOne();
    FreeScrollers();
    FreeFonts();
    if (FlagOn(Settings::FlagBobs)) FreeBobs();
    FreeLogo();
    FreeMusic();
    ReleaseAllBlocks();
    SleepMs(250);
    CloseDisplay();
    PlatformEnd();
}

}  // namespace

// The music flag is the driver's: the music start is told it and the two blocks, and the flag goes
// off when no sound library at all can play.
void SetupMusic() {
    const MusicSlots slots{BlockContents(BlockMUS), BlockSize(BlockMUS), BlockContents(BlockDLL),
                           BlockSize(BlockDLL)};
    if (!StartMusic(FlagOn(Settings::FlagMusic), slots)) ClearFlag(Settings::FlagMusic);
}

void FreeMusic() {
    if (FlagOn(Settings::FlagMusic)) StopMusic();
}

void ComputeLayoutValues(DriverState* state) {
    DriverState& s = *state;
    if (s.screenMode >= 2) {
        s.displayWidth = s.settingsWidth;
        s.displayHeight = s.settingsHeight;
    } else {
        s.displayWidth = 640;
        s.displayHeight = 480;
    }
    const int32_t percent = ClampedBorderPercent(ReadInt32(BlockDAT, Settings::BorderPercent));
    // Halves go to the even neighbour (the current rounding mode of nearbyint).
    const double border = std::nearbyint(s.displayHeight / 100.0 * percent);
    s.borderSize = border > 2e9 ? 2000000000 : border < -2e9 ? -2000000000 : static_cast<int32_t>(border);
    s.topLineY = s.borderSize / 2 - 18;
    if (s.topLineY < 0) s.topLineY = 0;
    s.bottomLineY = s.displayHeight - s.borderSize / 2 - 4;
    if (s.bottomLineY > s.displayHeight - 16) s.bottomLineY = s.displayHeight - 16;
    s.barCentreY = s.displayHeight / 2 + 100 - 1;
}

int RunIntro(const uint8_t* container, size_t size) {
    if (!SetContainer(container, size)) {
        std::fprintf(stderr, "intro: the data blocks are missing or damaged\n");
        return 1;
    }
    StartUp();
    if (!SettingsPhase()) {
        CloseDisplay();
        PlatformEnd();
        return 1;
    }
    SetupPhase();
    ReportUnusableBlocks();
    FrameLoop();
    Shutdown();
    // A window or device taken away ends the run like the button does, but it is not a normal end.
    if (const char* lost = DeviceLost()) {
        std::fprintf(stderr, "intro: %s\n", lost);
        return 1;
    }
    return 0;
}
