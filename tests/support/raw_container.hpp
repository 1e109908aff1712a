// A container of data blocks built in memory for driver tests: every block labelled, every field
// zero, a small music area; fields are written little-endian at a block's contents offset. Point
// the driver's reader at it with Install() (or pass bytes to RunIntro).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "driver/layout.hpp"

namespace raw_container {

struct RawContainer {
    explicit RawContainer(uint32_t musicArea = 64);
    void SetInt32(BlockId block, uint32_t offset, int32_t value);
    void SetFloat(BlockId block, uint32_t offset, float value);
    void SetText(BlockId block, uint32_t offset, std::string_view text);  // with its NUL
    // Settings: screen mode (2 full screen, 0 window), size and border percentage.
    void SetScreen(int mode, int width, int height, int borderPercent);
    void SetFlag(uint32_t settingsOffset, bool on);
    // SetContainer over these bytes; false when the reader refuses them.
    bool Install() const;

    ContainerLayout layout;
    std::vector<uint8_t> bytes;
};

}  // namespace raw_container
