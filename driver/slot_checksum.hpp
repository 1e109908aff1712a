// A payload's checksum record: the CRC-32 of the payload as it lies in its slot, kept in the last
// 12 bytes of that slot, where the player never reads.
//
// Why there: the block format has no field for a checksum and a packed payload carries none of
// its own, so a flipped bit inside a packed stream that still decodes to its full size, or in a
// packed mark, changes what plays without anything noticing. Each slot is reserved capacity that
// the player reads only up to where its payload ends by its own structure (a PNG at its IEND
// chunk, a bitmap at its stated size, a packed stream once its unpacked size is reached, music
// and object text at their length words, the library at its sections), so the slot's last bytes
// are free whenever the payload leaves room. Labels, sizes and field places stay exactly as they
// were: an older player reads a production with records, and a player without records (built
// before them, or by another tool) reads as "not recorded", never as damage. A payload that
// leaves fewer than 12 bytes at the end of its slot, and an empty slot, get no record.
//
// Record, little-endian: "CRC1", then the number of bytes covered from the slot's first byte,
// then their CRC-32 (the polynomial of zlib and PNG).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/bytes.hpp"

constexpr uint32_t kChecksumRecordBytes = 12;
constexpr char kChecksumTag[4] = {'C', 'R', 'C', '1'};

namespace checksum_detail {
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
inline constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
}  // namespace checksum_detail

// CRC-32 of count bytes; crc carries a running value from an earlier call (0 to start).
inline uint32_t Crc32(const uint8_t* bytes, size_t count, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < count; ++i) crc = checksum_detail::kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

enum class ChecksumState {
    NotRecorded,    // no record at the slot's end
    Matches,        // the covered bytes have the recorded CRC-32
    Differs,        // they do not: the payload changed after it was stored
    RecordDamaged,  // the tag stands but the covered count does not fit before the record
};

struct SlotChecksum {
    ChecksumState state = ChecksumState::NotRecorded;
    uint32_t covered = 0;   // bytes from the slot's first byte the record covers
    uint32_t recorded = 0;  // the CRC-32 it states
    uint32_t actual = 0;    // the CRC-32 of those bytes now (Matches, Differs)
};

// The record of a slot of slotBytes bytes at slot.
inline SlotChecksum ReadSlotChecksum(const uint8_t* slot, size_t slotBytes) {
    SlotChecksum result;
    if (slot == nullptr || slotBytes < kChecksumRecordBytes) return result;
    const uint8_t* record = slot + slotBytes - kChecksumRecordBytes;
    if (std::memcmp(record, kChecksumTag, 4) != 0) return result;
    result.covered = LoadU32(record + 4);
    result.recorded = LoadU32(record + 8);
    if (result.covered == 0 || result.covered > slotBytes - kChecksumRecordBytes) {
        result.state = ChecksumState::RecordDamaged;
        return result;
    }
    result.actual = Crc32(slot, result.covered);
    result.state = result.actual == result.recorded ? ChecksumState::Matches : ChecksumState::Differs;
    return result;
}

// Records the checksum of the slot's first covered bytes; false (nothing written) when they
// leave no room for the record or cover nothing.
inline bool WriteSlotChecksum(uint8_t* slot, size_t slotBytes, size_t covered) {
    if (slot == nullptr || covered == 0 || slotBytes < kChecksumRecordBytes ||
        covered > slotBytes - kChecksumRecordBytes)
        return false;
    uint8_t* record = slot + slotBytes - kChecksumRecordBytes;
    std::memcpy(record, kChecksumTag, 4);
    StoreU32(record + 4, uint32_t(covered));
    StoreU32(record + 8, Crc32(slot, covered));
    return true;
}
