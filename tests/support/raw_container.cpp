// Built from MakeLayout: labels "KLUV" + kind + NUL at each block's label offset, zeros elsewhere.
#include "tests/support/raw_container.hpp"

#include <cstring>

#include "driver/data_blocks.hpp"

namespace raw_container {

// Members are initialised in declaration order, so layout is built before bytes reads
// layout.totalSize; the vector starts all zero, and each label's closing NUL is that zero fill at
// label+7, never written here.
RawContainer::RawContainer(uint32_t musicArea) : layout(MakeLayout(musicArea)), bytes(layout.totalSize, 0) {
    for (int b = 0; b < BlockCount; ++b) {
        uint8_t* label = bytes.data() + layout.labelOffset[b];
        std::memcpy(label, kLabelPrefix, 4);
        std::memcpy(label + 4, kBlockKinds[b], 3);
    }
}

// The offset counts from the block's contents, and the caller keeps offset+4 inside the block.
// Bytes go low first whatever the host's order: -2 becomes 0xFFFFFFFE and is stored FE FF FF FF.
void RawContainer::SetInt32(BlockId block, uint32_t offset, int32_t value) {
    uint8_t* p = bytes.data() + layout.contentOffset[block] + offset;
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The float's IEEE bit pattern is stored in the same little-endian order: 1.0f has bits 0x3F800000
// and lands as 00 00 80 3F.
void RawContainer::SetFloat(BlockId block, uint32_t offset, float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    SetInt32(block, offset, bits);
}

// Writes text.size() + 1 bytes, the last being the NUL.
void RawContainer::SetText(BlockId block, uint32_t offset, std::string_view text) {
    uint8_t* p = bytes.data() + layout.contentOffset[block] + offset;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
}

void RawContainer::SetScreen(int mode, int width, int height, int borderPercent) {
    SetInt32(BlockDAT, Settings::ScreenMode, mode);
    SetInt32(BlockDAT, Settings::Width, width);
    SetInt32(BlockDAT, Settings::Height, height);
    SetInt32(BlockDAT, Settings::BorderPercent, borderPercent);
}

// Any true is stored as exactly 1.
void RawContainer::SetFlag(uint32_t settingsOffset, bool on) { SetInt32(BlockDAT, settingsOffset, on ? 1 : 0); }

bool RawContainer::Install() const { return SetContainer(bytes.data(), bytes.size()); }

}  // namespace raw_container
