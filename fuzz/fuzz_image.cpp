// Fuzz target: image bytes through DecodeImage and LoadSprite, then the decoded sprite drawn with
// clipped operations at positions taken from the input.
//
// The first byte picks the display format (bit 0: 16-bit full screen, else the window's 32 bits)
// and the next 12 bytes give a position, a quad size and an alpha; the rest is the image, copied
// into a buffer of exactly its size so any read past maxBytes is caught by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

int16_t Int16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 13) return 0;
    HeadlessReset();
    PlatformInit();
    if (data[0] & 1) {
        OpenFullScreen(64, 48, "fuzz");
    } else {
        OpenWindow(64, 48, "fuzz", 1);
        OpenEmbeddedDisplay(64, 48);
    }
    InitQuads();
    int x = Int16(data + 1), y = Int16(data + 3);
    int qw = Int16(data + 5) % 512, qh = Int16(data + 7) % 512;
    int alpha = Int16(data + 9);
    int sx = data[11], sy = data[12];
    size_t imageSize = size - 13;
    std::unique_ptr<uint8_t[]> image(new uint8_t[imageSize ? imageSize : 1]);
    std::memcpy(image.get(), data + 13, imageSize);

    DecodedImage decoded;
    if (DecodeImage(image.get(), imageSize, &decoded)) {
        if (decoded.rgb.size() != size_t(decoded.width) * size_t(decoded.height) * 3) __builtin_trap();
    }
    int sprite = LoadSprite(3, image.get(), imageSize, SpriteKind::Texture);
    if (sprite != 0) {
        SetSpriteSource(sprite, sx - 16, sy - 16, qw, qh);
        ShowSprite(sprite, x, y);
        ShowSpriteKeyed(sprite, y, x);
        int grab = GrabSprite(x, y, 1 + (sx & 63), 1 + (sy & 63), SpriteKind::Texture);
        int quad = CreateQuad(sprite);
        ZoomQuad(quad, qw, qh);
        BeginQuads();
        DrawQuad(quad, x, y, alpha);
        DrawQuad(CreateQuad(grab), y, x, 255);
        EndQuads();
        Flip();
    }
    CloseDisplay();
    PlatformEnd();
    return 0;
}
