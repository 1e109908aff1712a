// The data-block reader. State: the container's base and its layout. Reads are made at the
// moment a field is needed, so a patched executable changes behaviour without a rebuild.
#include "driver/blocks.hpp"

#include <cstring>

namespace {
// The base stays null until a container is accepted, and every accessor tests it first: before
// SetContainer, or after a refused one, blocks read as null, size 0, value 0 and empty text.
struct ReaderState {
    const uint8_t* base = nullptr;
    ContainerLayout layout;
};
ReaderState reader;
}  // namespace

// A refused container resets the whole reader, so an earlier base is dropped rather than kept
// beside a layout that no longer matches it.
bool SetContainer(const uint8_t* base, size_t size) {
    ContainerLayout layout;
    if (base == nullptr || !LayoutFromSize(size, &layout)) {
        reader = ReaderState{};
        return false;
    }
    reader.base = base;
    reader.layout = layout;
    return true;
}

const ContainerLayout& CurrentLayout() { return reader.layout; }

const uint8_t* BlockContents(BlockId block) {
    if (reader.base == nullptr || block < 0 || block >= BlockCount) return nullptr;
    return reader.base + reader.layout.contentOffset[block];
}

uint32_t BlockSize(BlockId block) {
    if (reader.base == nullptr || block < 0 || block >= BlockCount) return 0;
    return reader.layout.contentSize[block];
}

int32_t ReadInt32(BlockId block, uint32_t offset) {
    const uint8_t* p = BlockContents(block);
    // The offset is tested before the subtraction so the remaining size cannot wrap; with a
    // 10-byte block, offset 8 leaves 2 bytes and the field reads as 0.
    if (p == nullptr || offset > BlockSize(block) || BlockSize(block) - offset < 4) return 0;
    return static_cast<int32_t>(LoadU32(p + offset));
}

float ReadFloat32(BlockId block, uint32_t offset) {
    // The four bytes are reinterpreted, not converted; a field past the block's end gives bits 0,
    // which is 0.0f.
    const uint32_t bits = static_cast<uint32_t>(ReadInt32(block, offset));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string ReadText(BlockId block, uint32_t offset, uint32_t fieldBytes) {
    const uint8_t* p = BlockContents(block);
    if (p == nullptr || fieldBytes == 0 || offset >= BlockSize(block)) return {};
    // The zero fieldBytes case returned above, so this cannot wrap; one byte of the field is kept
    // for its NUL. With fieldBytes 32 and 10 bytes left in the block, limit is 10 and text without
    // a NUL gives 10 characters.
    uint32_t limit = fieldBytes - 1;
    if (BlockSize(block) - offset < limit) limit = BlockSize(block) - offset;
    const void* nul = std::memchr(p + offset, 0, limit);
    const size_t length = nul ? static_cast<const uint8_t*>(nul) - (p + offset) : limit;
    return std::string(reinterpret_cast<const char*>(p + offset), length);
}
