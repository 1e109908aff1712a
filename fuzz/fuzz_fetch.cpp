// Feeds arbitrary payloads through FetchBlock: the input is the whole slot, so the mark, the stated
// size and the stream are all the fuzzer's. The unpacked bytes are read back, and the buffers are
// released after each input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "payload/fetch.hpp"
#include "platform/platform.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        PlatformInit();
        return true;
    }();
    (void)ready;
    // A copy of exactly the input's size: a read past the slot is a heap overflow.
    std::vector<uint8_t> slot(data, data + size);
    FetchedSize = 0xA5A5A5A5u;
    const uint8_t* out = FetchBlock(slot.data(), slot.size());
    if (out == nullptr && size > 0) std::abort();
    const bool packed = size >= 8 && std::memcmp(slot.data(), "KLUV", 4) == 0;
    if (packed) {
        if (FetchedSize > FetchedCapacity) std::abort();
        // The written bytes and the buffer's last bytes must be readable; past the count the
        // output is still zero, as it is written front to back (checked for a stretch: a stated
        // size may ask for megabytes that a short stream never fills).
        unsigned sum = 0;
        for (size_t i = 0; i < FetchedSize; ++i) sum += out[i];
        if (FetchedCapacity > 0) sum += out[FetchedCapacity - 1];
        asm volatile("" : : "r"(sum));  // keeps the reads, which ASan checks
        const size_t checkEnd = std::min(FetchedCapacity, size_t(FetchedSize) + 4096);
        for (size_t i = FetchedSize; i < checkEnd; ++i)
            if (out[i] != 0) std::abort();
    } else if (out != slot.data() || FetchedSize != 0xA5A5A5A5u || FetchedCapacity != size) {
        std::abort();
    }
    ReleaseAllBlocks();
    return 0;
}
