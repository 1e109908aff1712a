// Payload fetch and the BriefLZ-style unpacker.
//
// FetchPayload keeps no state: its result says where the contents are, how large and how far they
// may be read. FetchBlock is the same fetch over the shared FetchedAddress and FetchedSize (one
// thread, each caller reads them straight after its own call). Unpacked buffers come from the
// platform's memory blocks and live until ReleaseAllBlocks at shutdown.
//
// Stream layout: the first byte is a literal; after it, 16-bit little-endian tag words hold the
// control bits (bit 15 first), interleaved with literal bytes and offset low bytes exactly where
// the decoder consumes them. A control bit 0 is a literal; 1 is a match whose length (gamma + 2)
// and offset high part (gamma - 2) are gamma-coded in control bits, followed by the offset's low
// byte. Gamma numbers are the digits after a leading 1, most significant first, each followed by a
// continue bit.
//
// Invariant: no byte is read at or past the end of the payload's slot and none is written at or
// past the output's capacity. A damaged stream stops decoding where the damage is found.
#include "payload/fetch.hpp"

#include <cstring>

#include "platform/bytes.hpp"
#include "platform/platform.hpp"

const uint8_t* FetchedAddress = nullptr;
uint32_t FetchedSize = 0;

namespace {

constexpr uint8_t kPackedMark[4] = {'K', 'L', 'U', 'V'};
constexpr size_t kPackedHeaderBytes = 8;
// A larger stated size is refused rather than allocated: 8 header bytes could otherwise ask for
// 4 GiB. Far beyond anything a 256 KiB slot (or a music area) sensibly unpacks to.
constexpr uint32_t kMaxUnpackedBytes = 64u << 20;

// What a refused or unallocatable packed payload yields: readable, zero, and said to hold nothing.
alignas(4) const uint8_t kNothingFetched[4] = {};

}  // namespace

uint32_t Unpack(const uint8_t* source, const uint8_t* sourceEnd, uint8_t* destination,
                uint32_t unpackedSize, size_t capacity) {
    if (unpackedSize == 0 || capacity == 0 || source == nullptr || destination == nullptr ||
        source >= sourceEnd)
        return 0;
    // The count is returned as 32 bits, so it never needs to go further than that.
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;

    const uint8_t* src = source;
    uint8_t* dst = destination;
    uint8_t* const dstEnd = destination + capacity;
    uint32_t tag = 0;
    int bitsLeft = 0;

    // One control bit, or -1 when the stream runs out of its slot.
    auto readBit = [&]() -> int {
        if (bitsLeft == 0) {
            if (sourceEnd - src < 2) return -1;
            tag = uint32_t(src[0]) | uint32_t(src[1]) << 8;
            src += 2;
            bitsLeft = 16;
        }
        --bitsLeft;
        return int(tag >> bitsLeft) & 1;
    };
    // A gamma number (2 or more). A value that would leave 32 bits is damage: no output buffer
    // has room for such a length or offset.
    auto readGamma = [&](uint32_t* value) -> bool {
        uint32_t v = 1;
        for (;;) {
            const int digit = readBit();
            if (digit < 0 || v >= 0x80000000u) return false;
            v = 2 * v + uint32_t(digit);
            const int more = readBit();
            if (more < 0) return false;
            if (more == 0) break;
        }
        *value = v;
        return true;
    };

    *dst++ = *src++;
    while (size_t(dst - destination) < unpackedSize) {
        const int bit = readBit();
        if (bit < 0) break;
        if (bit == 0) {
            if (src >= sourceEnd || dst >= dstEnd) break;
            *dst++ = *src++;
            continue;
        }
        uint32_t lengthCode = 0;
        uint32_t highCode = 0;
        if (!readGamma(&lengthCode) || !readGamma(&highCode) || src >= sourceEnd) break;
        const size_t length = size_t(lengthCode) + 2;
        const size_t offset = size_t(highCode - 2) * 256 + *src++ + 1;
        const size_t written = size_t(dst - destination);
        // Reaching before the output's start, or running past its capacity: damaged.
        if (offset > written || length > size_t(dstEnd - dst)) break;
        const uint8_t* from = dst - offset;
        if (offset >= length) {
            std::memcpy(dst, from, length);
        } else if (offset == 1) {
            std::memset(dst, *from, length);
        } else {
            // Overlapping: every byte may be one this copy has just written, so the last
            // `offset` bytes repeat. Kept as a plain forward loop.
            for (size_t i = 0; i < length; ++i) dst[i] = from[i];
        }
        dst += length;
    }
    return uint32_t(dst - destination);
}

FetchedPayload FetchPayload(const uint8_t* payload, size_t slotBytes, uint32_t plainSize) {
    const ByteSpan slot{payload, slotBytes};
    if (payload == nullptr) return {nullptr, plainSize, 0};
    if (!slot.Has(0, kPackedHeaderBytes) || !BytesEqual(slot, 0, kPackedMark, sizeof kPackedMark))
        return {payload, plainSize, slotBytes};
    const uint32_t size = LoadU32(payload + 4);
    void* buffer = size <= kMaxUnpackedBytes ? AllocBlock(size_t(size) + kFetchSpareBytes) : nullptr;
    if (buffer == nullptr) return {kNothingFetched, 0, 0};
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint32_t written = Unpack(payload + kPackedHeaderBytes, payload + slotBytes, out, size,
                                    size_t(size) + kFetchSpareBytes);
    return {out, written, size_t(size) + kFetchSpareBytes};
}

const uint8_t* FetchBlock(const uint8_t* payload, size_t slotBytes) {
    const FetchedPayload fetched = FetchPayload(payload, slotBytes, FetchedSize);
    FetchedAddress = fetched.address;
    FetchedSize = fetched.size;
    return FetchedAddress;
}
