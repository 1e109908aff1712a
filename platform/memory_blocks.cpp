// Memory blocks: zero-filled allocations that all live until ReleaseAllBlocks (the buffers of
// unpacked payloads and the music file image).
#include <cstdlib>
#include <vector>

#include "platform/platform.hpp"

namespace {

struct BlockState {
    std::vector<void*> blocks;
};
BlockState blocks;

}  // namespace

void* AllocBlock(size_t bytes) {
    void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (p == nullptr) return nullptr;
    blocks.blocks.push_back(p);
    return p;
}

void ReleaseAllBlocks() {
    for (void* p : blocks.blocks) std::free(p);
    blocks.blocks.clear();
}
