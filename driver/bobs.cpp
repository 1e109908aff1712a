// The driver's side of the vector bobs: the object text and eight ball images from the bob block,
// the object's position and spins, one FX_DrawBobs per frame and the list freed at shutdown.
// Everything else (rotation, sort, projection, the bobs' own quad bracket) is the library's.
#include <algorithm>
#include <cstdint>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "driver/effects.hpp"
#include "driver/layout.hpp"
#include "fx/fx.hpp"
#include "payload/fetch.hpp"

void SetupBobs() {
    const uint8_t* block = BlockContents(Block3DO);
    if (block == nullptr || BlockSize(Block3DO) < Bobs::Balls + kBallImages * kBallImageBytes) return;

    // The end is the stored length for plain text and the unpacked size for packed text. The text
    // itself runs to its NUL and never past what the fetch can read.
    const FetchedPayload object = FetchPayload(block + Bobs::Object, kBobObjectBytes,
                                               static_cast<uint32_t>(ReadInt32(Block3DO, Bobs::ObjectLength)));
    const size_t length = std::min<size_t>(object.size, object.capacity);
    FX_LoadBobObject(object.address, object.address + length, object.address + object.capacity);

    for (uint32_t i = 0; i < kBallImages; ++i) {
        const FetchedPayload image = FetchPayload(block + Bobs::Balls + i * kBallImageBytes, kBallImageBytes);
        FX_LoadBall(static_cast<int>(i), image.address, image.capacity);
    }

    if (driverState.screenMode >= 2) {
        FX_SetBobOffsetX(0.0f);
        FX_SetBobOffsetY(0.0f);
    } else {
        // Negated as floats, so the most negative field does not overflow.
        FX_SetBobOffsetX(-static_cast<float>(ReadInt32(Block3DO, Bobs::OffsetX)));
        FX_SetBobOffsetY(-static_cast<float>(ReadInt32(Block3DO, Bobs::OffsetY)));
    }
    FX_SetBobOffsetZ(static_cast<float>(ReadInt32(Block3DO, Bobs::OffsetZ)));
    FX_SetBobSpinZ(ReadFloat32(Block3DO, Bobs::SpinZ));
    FX_SetBobSpinY(ReadFloat32(Block3DO, Bobs::SpinY));
    FX_SetBobSpinX(ReadFloat32(Block3DO, Bobs::SpinX));
}

void DrawBobs() { FX_DrawBobs(); }

void FreeBobs() { FX_FreeBobs(); }
