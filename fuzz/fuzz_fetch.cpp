// Feeds arbitrary payloads through FetchBlock: the input is the whole slot, so the mark, the stated
// size and the stream are all the fuzzer's. Every fetched byte is read back, and the unpacked
// buffers are released after each input.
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
    static volatile unsigned sink;
    unsigned sum = 0;
    for (size_t i = 0; i < FetchedCapacity; ++i) sum += out[i];
    sink = sum;
    const bool packed = size >= 8 && std::memcmp(slot.data(), "KLUV", 4) == 0;
    if (packed) {
        if (FetchedSize > FetchedCapacity) std::abort();
        // Output is written front to back, so everything past the count is still zero.
        for (size_t i = FetchedSize; i < FetchedCapacity; ++i)
            if (out[i] != 0) std::abort();
    } else if (out != slot.data() || FetchedSize != 0xA5A5A5A5u || FetchedCapacity != size) {
        std::abort();
    }
    ReleaseAllBlocks();
    return 0;
}
