// Payload fetch and the unpacker.
//
// A payload whose first four bytes are the packed-block mark "KLUV" is unpacked into a new
// zero-filled memory block of unpacked size + 4 bytes; any other payload is used where it lies.
// The format carries no packed length, so every read is bounded by the payload's slot and every
// write by the output buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// The address the last FetchBlock returned.
extern const uint8_t* FetchedAddress;
// Bytes the last FetchBlock unpacked; written only for packed payloads.
extern uint32_t FetchedSize;
// Bytes readable from FetchedAddress: the rest of the slot for a plain payload, unpacked size + 4
// for a packed one (0 when its buffer could not be allocated).
extern size_t FetchedCapacity;

// payload: the first byte of the contents; slotBytes: bytes from there to the end of its slot.
const uint8_t* FetchBlock(const uint8_t* payload, size_t slotBytes);

// Decodes the stream [source, sourceEnd) into destination (capacity bytes) until unpackedSize
// bytes are written. Returns the count of bytes written; a damaged stream (a match reaching before
// the output's start or past its capacity, a stream running past sourceEnd) stops early.
uint32_t Unpack(const uint8_t* source, const uint8_t* sourceEnd, uint8_t* destination,
                uint32_t unpackedSize, size_t capacity);
