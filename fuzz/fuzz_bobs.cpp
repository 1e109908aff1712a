// Vector bobs from hostile bytes: the object text, one ball image, and the offsets and spins, then a
// few drawn frames on a small screen.
//
// Input: 24 bytes of six floats (offsets X, Y, Z, spins X, Y, Z), one byte for the ball number,
// then the object text and the ball image, split at the first "\xff\xfe" pair (none: all text).
// Each part is copied into a buffer of exactly its size so that a read past it is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

bool StartScreen() {
    HeadlessReset();
    PlatformInit();
    OpenFullScreen(96, 64, "fuzz");
    FX_Init();
    InitQuads();
    return true;
}

float FloatAt(const uint8_t* p) {
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartScreen();
    (void)ready;
    if (size < 25) return 0;
    FX_SetBobOffsetX(FloatAt(data));
    FX_SetBobOffsetY(FloatAt(data + 4));
    FX_SetBobOffsetZ(FloatAt(data + 8));
    FX_SetBobSpinX(FloatAt(data + 12));
    FX_SetBobSpinY(FloatAt(data + 16));
    FX_SetBobSpinZ(FloatAt(data + 20));
    const int ball = data[24] % 8;
    data += 25;
    size -= 25;

    size_t split = size;
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xFE) {
            split = i;
            break;
        }
    const std::vector<uint8_t> text(data, data + split);
    const std::vector<uint8_t> image(data + std::min(size, split + 2), data + size);

    FX_LoadBobObject(text.data(), text.data() + text.size(), text.data() + text.size());
    FX_LoadBall(ball, image.data(), image.size());
    for (int frame = 0; frame < 3; ++frame) {
        ClearBackBuffer(0);
        FX_DrawBobs();
    }
    FX_FreeBobs();
    return 0;
}
