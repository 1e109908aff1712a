// Payload slots: where each payload lies in its block, how large its slot is, and writing and
// reading payloads plain or packed. A packed payload is checked by unpacking it with the player's
// own decoder before it is stored, and gets a checksum record at its slot's end (slot_checksum.hpp)
// where it leaves room.
#include <algorithm>
#include <cstring>

#include "driver/slot_checksum.hpp"
#include "platform/bytes.hpp"
#include "production/build_cache.hpp"
#include "production/packer.hpp"
#include "production/production.hpp"

namespace {

// Each slot is listed with its name, block, byte offset in that block, the offset of its length
// word (-1 when it has none) and whether it may be stored packed. FindPayloadSlot returns the
// first entry with a given name, so names must stay unique. The eight ball slots follow one
// another at kBallImageBytes steps from Bobs::Balls.
const std::vector<PayloadSlot> kSlots = {
    {"font16", BlockF16, 0, -1, true},
    {"font32", BlockF32, 0, -1, true},
    {"logo", BlockLG0, Logo::Image, -1, true},
    {"music", BlockMUS, Music::Module, Music::Length, true},
    {"object", Block3DO, Bobs::Object, Bobs::ObjectLength, true},
    {"ball0", Block3DO, Bobs::Balls + 0 * kBallImageBytes, -1, true},
    {"ball1", Block3DO, Bobs::Balls + 1 * kBallImageBytes, -1, true},
    {"ball2", Block3DO, Bobs::Balls + 2 * kBallImageBytes, -1, true},
    {"ball3", Block3DO, Bobs::Balls + 3 * kBallImageBytes, -1, true},
    {"ball4", Block3DO, Bobs::Balls + 4 * kBallImageBytes, -1, true},
    {"ball5", Block3DO, Bobs::Balls + 5 * kBallImageBytes, -1, true},
    {"ball6", Block3DO, Bobs::Balls + 6 * kBallImageBytes, -1, true},
    {"ball7", Block3DO, Bobs::Balls + 7 * kBallImageBytes, -1, true},
    {"library", BlockDLL, 0, -1, false},
};

// Fewer than four bytes never count as marked, so an empty or tiny slot is always read as plain.
bool StartsWithMark(const uint8_t* p, size_t n) { return n >= 4 && std::memcmp(p, kLabelPrefix, 4) == 0; }

uint32_t LoadU32BigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// This is the same address that WritePayload computes inline, so reading and writing agree on
// where a slot starts.
const uint8_t* SlotStart(const ContainerImage& image, const PayloadSlot& slot) {
    return image.bytes.data() + image.layout.contentOffset[slot.block] + slot.offset;
}

}  // namespace

// An extent whose end is 0 means the file's end is not known. A PNG gets one when a chunk is cut
// short or no IEND chunk turns up. A failed CRC only records the first such chunk and does not
// stop the walk.
ImageExtent MeasureImageFile(const uint8_t* p, size_t n) {
    ImageExtent extent;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(p, kPngSignature, 8) == 0) {
        // Chunks: length (big-endian), type, data, CRC-32 of type and data; the file ends after IEND.
        for (size_t at = 8; RangeInside(at, 12, n);) {
            const uint32_t length = LoadU32BigEndian(p + at);
            // The 12 + length sum is done in 64 bits, so a length near the cap cannot wrap around
            // and pass the range check.
            if (length > 0x7FFFFFFFu || !RangeInside(at, 12 + uint64_t(length), n)) return {};
            const uint32_t stated = LoadU32BigEndian(p + at + 8 + length);
            if (extent.crcProblem.empty() && Crc32(p + at + 4, 4 + size_t(length)) != stated) {
                std::string type;
                for (int i = 4; i < 8; ++i) {
                    const char c = char(p[at + size_t(i)]);
                    type += c >= 0x20 && c < 0x7F ? c : '?';
                }
                extent.crcProblem = "PNG chunk '" + type + "' at byte " + std::to_string(at) + " fails its CRC";
            }
            // For example, at = 8 with a 13-byte chunk advances at to 33, past length, type, data
            // and CRC.
            at += 12 + size_t(length);
            // After the advance, at - 8 - length points back at the chunk's type field; with the
            // numbers above, 33 - 8 - 13 = 12, which is 8 + 4.
            if (std::memcmp(p + at - 8 - length, "IEND", 4) == 0) {
                extent.end = at;
                return extent;
            }
        }
        return {};
    }
    // An uncompressed Windows bitmap states its file size.
    if (n >= 26 && p[0] == 'B' && p[1] == 'M') {
        // The stated size is kept only when it lies between 26 and n; otherwise end stays 0 and
        // the caller falls back to other ways of finding the length.
        const uint32_t size = LoadU32(p + 2);
        if (size >= 26 && size <= n) extent.end = size;
    }
    return extent;
}

namespace {

}  // namespace

const std::vector<PayloadSlot>& AllPayloadSlots() { return kSlots; }

const PayloadSlot* FindPayloadSlot(std::string_view name) {
    for (const PayloadSlot& s : kSlots)
        if (name == s.name) return &s;
    return nullptr;
}

// The music area's size comes from the image's layout, while every other capacity is fixed. An
// unknown block gets 0, so no non-empty payload fits it.
uint32_t SlotCapacity(const ContainerImage& image, const PayloadSlot& slot) {
    switch (slot.block) {
    case BlockMUS: return image.layout.musicArea;
    case BlockF16:
    case BlockF32: return kFontSlotBytes;
    case BlockLG0: return kLogoImageBytes;
    case BlockDLL: return kLibraryBytes;
    case Block3DO: return slot.offset == Bobs::Object ? kBobObjectBytes : kBallImageBytes;
    default: return 0;
    }
}

bool WritePayload(ContainerImage& image, const PayloadSlot& slot, const std::vector<uint8_t>& data,
                  PackMode mode, std::string* error) {
    const uint32_t capacity = SlotCapacity(image, slot);
    const std::string name = slot.name;
    std::vector<uint8_t> stored = data;
    bool packed = false;
    // In the automatic mode the packed form is kept only when it is strictly smaller;
    // PackMode::Packed keeps it even when it is larger.
    if (slot.packable && !data.empty() && mode != PackMode::Plain) {
        std::vector<uint8_t> candidate;
        if (!PackCached(data, &candidate)) {
            *error = name + ": the packed payload does not unpack to the same bytes (packer fault)";
            return false;
        }
        if (mode == PackMode::Packed || candidate.size() < data.size()) {
            stored = std::move(candidate);
            packed = true;
        }
    }
    // ReadPayload treats a packable slot that opens with the mark as packed, so plain bytes with
    // that opening would come back changed.
    if (!packed && StartsWithMark(data.data(), data.size())) {
        *error = name + ": the file starts with the packed-payload mark \"KLUV\" and would be read as "
                        "packed; store it packed instead";
        return false;
    }
    if (stored.size() > capacity) {
        *error = name + ": " + std::to_string(stored.size()) + " bytes " + (packed ? "packed" : "plain") +
                 " do not fit its slot of " + std::to_string(capacity) + " bytes";
        // The error also names the size of the other form, when it has one, so the caller can see
        // whether switching modes would help.
        if (!packed && slot.packable && !data.empty()) {
            std::vector<uint8_t> packedForm;
            if (PackCached(data, &packedForm)) *error += " (packed: " + std::to_string(packedForm.size()) + " bytes)";
        } else if (packed) {
            *error += " (plain: " + std::to_string(data.size()) + " bytes)";
        }
        return false;
    }
    uint8_t* p = image.bytes.data() + image.layout.contentOffset[slot.block] + slot.offset;
    // The whole slot is cleared first, so no byte of an earlier, longer payload is left behind;
    // StoredPayloadBytes relies on this when it trims trailing zeros.
    std::memset(p, 0, capacity);
    if (!stored.empty()) std::memcpy(p, stored.data(), stored.size());
    // The length word records the stored size, which is the packed size when the payload is
    // packed.
    if (slot.lengthOffset >= 0)
        SetInt32(image, slot.block, static_cast<uint32_t>(slot.lengthOffset), static_cast<int32_t>(stored.size()));
    WriteSlotChecksum(p, capacity, stored.size());  // a payload that fills its slot goes without
    return true;
}

// The length is found in this order: the slot's length word, then the image's own structure, then
// the checksum record's covered count, then the last non-zero byte.
uint32_t StoredPayloadBytes(const ContainerImage& image, const PayloadSlot& slot) {
    const uint32_t capacity = SlotCapacity(image, slot);
    const uint8_t* p = SlotStart(image, slot);
    if (slot.lengthOffset >= 0) {
        const int32_t word = GetInt32(image, slot.block, static_cast<uint32_t>(slot.lengthOffset));
        // A negative word reads as 0, and one beyond the capacity is clamped to it.
        return word < 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(word), capacity);
    }
    // A plain image ends where its own structure says, whatever follows it in the slot.
    if (!StartsWithMark(p, capacity)) {
        const ImageExtent extent = MeasureImageFile(p, capacity);
        if (extent.end > 0) return uint32_t(extent.end);
    }
    const SlotChecksum sum = ReadSlotChecksum(p, capacity);
    if (sum.state == ChecksumState::Matches || sum.state == ChecksumState::Differs) return sum.covered;
    // Otherwise the slot up to its last non-zero byte, short of a checksum record's place.
    uint32_t length = sum.state == ChecksumState::NotRecorded ? capacity : capacity - kChecksumRecordBytes;
    while (length > 0 && p[length - 1] == 0) --length;
    return length;
}

std::vector<uint8_t> ReadPayload(const ContainerImage& image, const PayloadSlot& slot, bool* packed) {
    const uint32_t capacity = SlotCapacity(image, slot);
    const uint8_t* p = SlotStart(image, slot);
    *packed = false;
    if (slot.packable && StartsWithMark(p, capacity)) {
        std::vector<uint8_t> out;
        // When the marked payload fails to unpack, *packed stays false and the slot's raw bytes
        // are returned instead.
        if (UnpackPayload(p, capacity, &out)) {
            *packed = true;
            return out;
        }
    }
    return std::vector<uint8_t>(p, p + StoredPayloadBytes(image, slot));
}
