// The data-block reader. State: the container's base and its layout. Reads are made at the
// moment a field is needed, so a patched executable changes behaviour without a rebuild.
#include "driver/data_blocks.hpp"

#include <algorithm>
#include <cstring>

namespace {
struct ReaderState {
    const uint8_t* base = nullptr;
    ContainerLayout layout;
};
ReaderState reader;
}  // namespace

// A refused container clears base and layout together, so no later read uses an older container
// with a newer layout.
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

// Both parts come from the same checks, so a bad block or a missing container gives null data and
// size 0.
ByteSpan BlockSpan(BlockId block) { return {BlockContents(block), BlockSize(block)}; }

int32_t ReadInt32(BlockId block, uint32_t offset) {
    // A field the span cannot hold in full reads as 0.
    return static_cast<int32_t>(ReadU32(BlockSpan(block), offset).value_or(0));
}

float ReadFloat32(BlockId block, uint32_t offset) { return ReadF32(BlockSpan(block), offset).value_or(0.0f); }

std::string ReadText(BlockId block, uint32_t offset, uint32_t fieldBytes) {
    const ByteSpan field = BlockSpan(block).From(offset);
    if (field.data == nullptr || field.size == 0 || fieldBytes == 0) return {};
    // fieldBytes was tested against zero above, so fieldBytes - 1 cannot wrap; the text stops one
    // short of the field, or at the block's end if that comes first.
    const size_t limit = std::min<size_t>(fieldBytes - 1, field.size);
    const void* nul = std::memchr(field.data, 0, limit);
    const size_t length = nul ? static_cast<const uint8_t*>(nul) - field.data : limit;
    return std::string(reinterpret_cast<const char*>(field.data), length);
}
