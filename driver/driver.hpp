// The driver: the program's life from entry to exit code, and its module-level values.
//
// RunIntro runs start-up, the settings phase, the fifteen set-up places, the frame loop and the
// shutdown over the container at `container`. The player calls it on its own .kluv section; tests
// call it on containers they build, against the headless back end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/layout.hpp"

struct DriverState {
    int32_t screenMode;
    int32_t settingsWidth;
    int32_t settingsHeight;
    int32_t displayWidth;
    int32_t displayHeight;
    int32_t borderSize;
    int32_t topLineY;
    int32_t bottomLineY;
    int32_t barCentreY;
    int32_t borderBarNumber;
    int32_t texturedQuadsReady;
    float starAngle;
    float logoPhase;
    // The eleven feature flags as read in the settings phase (a set-up step may clear some).
    int32_t flags[Settings::FlagCount];
    // The logo wobble mode as read (cleared when textured quads are unavailable).
    int32_t logoMode;
    // Number of moving bars set up (0 when none); the border bar is this + 1.
    int32_t movingBarCount;
    int32_t frameRateCap;
};

extern DriverState driverState;

// Flag helpers over driverState.flags (a flag counts as on when it is not 0).
inline bool FlagOn(uint32_t settingsOffset) { return driverState.flags[settingsOffset / 4] != 0; }
inline void ClearFlag(uint32_t settingsOffset) { driverState.flags[settingsOffset / 4] = 0; }

// Returns the exit code: 0 after the normal shutdown, 1 when the display could not be opened, the
// container is unusable, or the window, display or audio device was lost while it ran (the
// shutdown still runs; the reason goes to standard error in one line).
int RunIntro(const uint8_t* container, size_t size);

// The settings phase's derived values, without opening anything (tests and introtool info).
void ComputeLayoutValues(DriverState* state);
