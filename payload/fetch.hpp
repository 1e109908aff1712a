// Payload fetch and the unpacker.
//
// A payload whose first four bytes are the packed-block mark "KLUV" is unpacked into a new
// zero-filled memory block of unpacked size + 4 bytes; any other payload is used where it lies.
// The format carries no packed length, so every read is bounded by the payload's slot and every
// write by the output buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// A packed payload's buffer holds the unpacked size and these spare bytes: room for a last match
// that overshoots the stated size by a little (such a match is taken whole, and counted).
constexpr size_t kFetchSpareBytes = 4;

// What a fetch gives: the usable contents, their size, and how many bytes may be read from address.
struct FetchedPayload {
    const uint8_t* address = nullptr;
    // For a packed payload the bytes unpacked (its stated size, up to kFetchSpareBytes more when
    // the last match overshoots, fewer when the stream is damaged); for a plain one, the size the
    // caller said it has.
    uint32_t size = 0;
    // Bytes readable from address: the rest of the slot for a plain payload, unpacked size +
    // kFetchSpareBytes for a packed one (0 when its buffer could not be allocated).
    size_t capacity = 0;
};

// payload: the first byte of the contents; slotBytes: bytes from there to the end of its slot;
// plainSize: the size of a plain payload (a block's own length word, or 0 where it has none).
FetchedPayload FetchPayload(const uint8_t* payload, size_t slotBytes, uint32_t plainSize = 0);

// The traditional form over two shared values, for callers that keep them: FetchedSize is read as
// the plain size before the fetch and written only for a packed payload.
extern const uint8_t* FetchedAddress;
extern uint32_t FetchedSize;
const uint8_t* FetchBlock(const uint8_t* payload, size_t slotBytes);

// Decodes the stream [source, sourceEnd) into destination (capacity bytes) until unpackedSize
// bytes are written. Returns the count of bytes written; a damaged stream (a match reaching before
// the output's start or past its capacity, a stream running past sourceEnd) stops early.
uint32_t Unpack(const uint8_t* source, const uint8_t* sourceEnd, uint8_t* destination,
                uint32_t unpackedSize, size_t capacity);
