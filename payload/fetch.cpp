// Placeholder until the unpacker is written.
#include "payload/fetch.hpp"

const uint8_t* FetchedAddress = nullptr;
uint32_t FetchedSize = 0;
size_t FetchedCapacity = 0;

const uint8_t* FetchBlock(const uint8_t* payload, size_t slotBytes) {
    FetchedAddress = payload;
    FetchedCapacity = slotBytes;
    return payload;
}

uint32_t Unpack(const uint8_t*, const uint8_t*, uint8_t*, uint32_t, size_t) { return 0; }
