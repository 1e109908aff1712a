// Feeds arbitrary payloads through FetchPayload: the input is the whole slot, so the mark, the stated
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
    const FetchedPayload fetched = FetchPayload(slot.data(), slot.size(), 0xA5A5A5A5u);
    const uint8_t* out = fetched.address;
    const uint32_t fetchedSize = fetched.size;
    const size_t capacity = fetched.capacity;
    if (out == nullptr && size > 0) std::abort();
    const bool packed = size >= 8 && std::memcmp(slot.data(), "KLUV", 4) == 0;
    if (packed) {
        if (fetchedSize > capacity) std::abort();
        // The written bytes and the buffer's last bytes must be readable; past the count the
        // output is still zero, as it is written front to back (checked for a stretch: a stated
        // size may ask for megabytes that a short stream never fills).
        unsigned sum = 0;
        for (size_t i = 0; i < fetchedSize; ++i) sum += out[i];
        if (capacity > 0) sum += out[capacity - 1];
        asm volatile("" : : "r"(sum));  // keeps the reads, which ASan checks
        const size_t checkEnd = std::min(capacity, size_t(fetchedSize) + 4096);
        for (size_t i = fetchedSize; i < checkEnd; ++i)
            if (out[i] != 0) std::abort();
    } else if (out != slot.data() || fetchedSize != 0xA5A5A5A5u || capacity != size) {
        std::abort();
    }
    ReleaseAllBlocks();
    return 0;
}
