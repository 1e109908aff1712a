// The logo: one image from the logo block, centred on the screen; still with black transparent
// (wobble mode 0), or cut into one-pixel-high slices that each become a textured quad placed on its
// own every frame along a sine or cosine wave (modes 1 to 4).
//
// State: the centred corner, the logo's width, the last slice (height - 1; row 0 is never cut),
// and the slice sprite and quad tables, made once at set-up. The phase is driverState.logoPhase.
#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "driver/effects.hpp"
#include "driver/layout.hpp"
#include "payload/fetch.hpp"
#include "platform/platform.hpp"

namespace {

constexpr int kLogoSprite = 1;
constexpr float kPhaseStep = 1.5f;      // degrees per frame, and per slice
constexpr float kDegreesToRadians = 0.017453292f;  // kept as the float constant the waves were tuned with

struct LogoState {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t width = 0;
    int32_t lastSlice = -1;
    // Entries 1..lastSlice are used; entry 0 stays 0.
    std::vector<int32_t> sliceSprites;
    std::vector<int32_t> sliceQuads;
};
LogoState logo;

float SinDeg(float angleDegrees) {
    return static_cast<float>(std::sin(static_cast<double>(angleDegrees) * static_cast<double>(kDegreesToRadians)));
}
float CosDeg(float angleDegrees) {
    return static_cast<float>(std::cos(static_cast<double>(angleDegrees) * static_cast<double>(kDegreesToRadians)));
}

// Nearest integer, halves to even. Every sum rounded here is a small wave around a screen
// position, so it always fits.
int Nearest(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

void SetupLogo() {
    logo = LogoState{};
    const uint8_t* contents = BlockContents(BlockLG0);
    const uint32_t blockSize = BlockSize(BlockLG0);
    if (contents != nullptr && blockSize > Logo::Image) {
        const FetchedPayload image = FetchPayload(contents + Logo::Image, blockSize - Logo::Image);
        if (image.capacity > 0) LoadSprite(kLogoSprite, image.address, image.capacity, SpriteKind::Plain);
    }

    // An image that did not load counts as 0 x 0: the corner is the screen's middle, no slices.
    const int32_t width = SpriteWidth(kLogoSprite);
    const int32_t height = SpriteHeight(kLogoSprite);
    logo.x0 = driverState.displayWidth / 2 - width / 2;
    logo.y0 = driverState.displayHeight / 2 - height / 2;
    logo.width = width;
    logo.lastSlice = height - 1;
    if (driverState.logoMode == 0) return;

    SetDrawBuffer(kLogoSprite);
    const size_t entries = logo.lastSlice > 0 ? static_cast<size_t>(logo.lastSlice) + 1 : 1;
    logo.sliceSprites.assign(entries, 0);
    logo.sliceQuads.assign(entries, 0);
    for (int32_t i = 1; i <= logo.lastSlice; ++i) {
        logo.sliceSprites[i] = GrabSprite(0, i, width, 1, SpriteKind::Texture);
        logo.sliceQuads[i] = CreateQuad(logo.sliceSprites[i]);
    }
    SetDrawBuffer(0);
    FreeSprite(kLogoSprite);
}

void DrawLogo(bool bobsWereDrawn) {
    const int32_t mode = driverState.logoMode;
    if (mode == 0) {
        ShowSpriteKeyed(kLogoSprite, logo.x0, logo.y0);
        return;
    }
    // The bobs close the frame's quad bracket when they finish, so the slices need a new one.
    if (bobsWereDrawn) BeginQuads();

    float& phase = driverState.logoPhase;
    phase = phase + kPhaseStep;
    if (phase > 360.0f) phase = 0.0f;  // set back, not reduced by a turn: a cycle of 241 frames
    if (mode < 1 || mode > 4) return;

    const double halfHeightFloat = driverState.displayHeight / 2.0;
    const int32_t halfHeightInt = driverState.displayHeight / 2;
    // The tables exist only when the logo was sliced at set-up.
    const int32_t last = logo.sliceQuads.empty() ? 0 : logo.lastSlice;
    for (int32_t i = 1; i <= last; ++i) {
        const float a = static_cast<float>(i * 1.5 + static_cast<double>(phase));
        const int32_t quad = logo.sliceQuads[i];
        switch (mode) {
            case 1:
                DrawQuad(quad, logo.x0, Nearest(20.0 * CosDeg(a) + i + logo.y0), 255);
                break;
            case 2:
                DrawQuad(quad, Nearest(20.0 * SinDeg(a) + logo.x0), logo.y0 + i, 255);
                break;
            case 3:  // half the height as a float here, as an integer in mode 4
                DrawQuad(quad, logo.x0, Nearest(40.0 * SinDeg(a) + halfHeightFloat),
                         Nearest(100.0 * SinDeg(a) + 150.0));
                break;
            default:
                DrawQuad(quad, logo.x0, Nearest(40.0 * SinDeg(a) + halfHeightInt), 255);
                break;
        }
    }
}

void FreeLogo() {
    if (IsSpriteValid(kLogoSprite)) FreeSprite(kLogoSprite);
}
