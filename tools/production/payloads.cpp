// Payload slots: where each payload lies in its block, how large its slot is, and writing and
// reading payloads plain or packed. A packed payload is checked by unpacking it with the player's
// own decoder before it is stored.
#include <cstring>

#include "platform/bytes.hpp"
#include "tools/production/packer.hpp"
#include "tools/production/production.hpp"

namespace {

// Each entry gives the slot's name, its block, its byte offset in the block's content, where the
// block keeps its length word (-1 for none) and whether the payload may be packed. The ball slots
// sit back to back: ball2 starts at Bobs::Balls + 2 * kBallImageBytes.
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

// A payload counts as packed when its first four bytes equal kLabelPrefix; fewer than four bytes
// never match.
bool StartsWithMark(const uint8_t* p, size_t n) { return n >= 4 && std::memcmp(p, kLabelPrefix, 4) == 0; }

}  // namespace

const std::vector<PayloadSlot>& AllPayloadSlots() { return kSlots; }

// An exact-name linear search; an unknown name gives nullptr.
const PayloadSlot* FindPayloadSlot(std::string_view name) {
    for (const PayloadSlot& s : kSlots)
        if (name == s.name) return &s;
    return nullptr;
}

// Only the music slot's size comes from the image's layout, so it can differ between containers.
// The 3DO block has two sizes, one for the object and one for each ball. A block with no slot
// gives 0.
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
    // An empty payload is never packed. Otherwise packing is tried unless the mode asks for plain,
    // and the result is unpacked again and compared with the input before it may be stored.
    if (slot.packable && !data.empty() && mode != PackMode::Plain) {
        std::vector<uint8_t> candidate = PackPayload(data.data(), data.size());
        std::vector<uint8_t> check;
        if (!UnpackPayload(candidate.data(), candidate.size(), &check) || check != data) {
            *error = name + ": the packed payload does not unpack to the same bytes (packer fault)";
            return false;
        }
        // Packed mode keeps the packed bytes even when they are larger. Any other mode that is not
        // plain keeps them only when strictly smaller, so 1000 bytes that pack to 1000 stay plain.
        if (mode == PackMode::Packed || candidate.size() < data.size()) {
            stored = std::move(candidate);
            packed = true;
        }
    }
    // ReadPayload would take a plain payload that starts with the mark for a packed one, so it is
    // refused.
    if (!packed && StartsWithMark(data.data(), data.size())) {
        *error = name + ": the file starts with the packed-payload mark \"KLUV\" and would be read as "
                        "packed; store it packed instead";
        return false;
    }
    // The message gives the stored form's size and the other form's size, packing again if needed,
    // so the user can see whether switching forms would fit.
    if (stored.size() > capacity) {
        *error = name + ": " + std::to_string(stored.size()) + " bytes " + (packed ? "packed" : "plain") +
                 " do not fit its slot of " + std::to_string(capacity) + " bytes";
        if (!packed && slot.packable && !data.empty()) {
            const size_t packedSize = PackPayload(data.data(), data.size()).size();
            *error += " (packed: " + std::to_string(packedSize) + " bytes)";
        } else if (packed) {
            *error += " (plain: " + std::to_string(data.size()) + " bytes)";
        }
        return false;
    }
    uint8_t* p = image.bytes.data() + image.layout.contentOffset[slot.block] + slot.offset;
    // The whole slot is zeroed first so nothing of an older, longer payload remains. For slots
    // without a length word, ReadPayload relies on trailing zeros to find the end.
    std::memset(p, 0, capacity);
    if (!stored.empty()) std::memcpy(p, stored.data(), stored.size());
    // The length word gets the stored size, packed or plain.
    if (slot.lengthOffset >= 0)
        SetInt32(image, slot.block, static_cast<uint32_t>(slot.lengthOffset), static_cast<int32_t>(stored.size()));
    return true;
}

std::vector<uint8_t> ReadPayload(const ContainerImage& image, const PayloadSlot& slot, bool* packed) {
    const uint32_t capacity = SlotCapacity(image, slot);
    const uint8_t* p = image.bytes.data() + image.layout.contentOffset[slot.block] + slot.offset;
    *packed = false;
    // The whole slot is handed to UnpackPayload, not a stored length. A slot that starts with the
    // mark but fails to unpack falls through to a plain read.
    if (slot.packable && StartsWithMark(p, capacity)) {
        std::vector<uint8_t> out;
        if (UnpackPayload(p, capacity, &out)) {
            *packed = true;
            return out;
        }
    }
    // Plain length comes from the slot's length word, with a negative value read as 0 and a larger
    // one cut to the slot size. Without a length word, trailing zero bytes are dropped, so a
    // payload that really ends in zeros comes back shorter.
    size_t length = capacity;
    if (slot.lengthOffset >= 0) {
        const int32_t word = GetInt32(image, slot.block, static_cast<uint32_t>(slot.lengthOffset));
        length = word < 0 ? 0 : std::min<size_t>(static_cast<size_t>(word), capacity);
    } else {
        while (length > 0 && p[length - 1] == 0) --length;
    }
    return std::vector<uint8_t>(p, p + length);
}
