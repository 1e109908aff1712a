// Container validation (validate.hpp). Every check reads the container's bytes through the same
// slot table as `info` and `extract`, and decodes packed streams with the player's own Unpack, so
// a stream this code accepts is one the player unpacks in full.
#include "production/validate.hpp"

#include <cstdio>
#include <cstring>

#include "driver/layout.hpp"
#include "driver/slot_checksum.hpp"
#include "payload/fetch.hpp"
#include "platform/bytes.hpp"
#include "platform/platform.hpp"

namespace {

constexpr uint32_t kPackedHeaderBytes = 8;

std::string BlockName(BlockId block) { return std::string("KLUV") + kBlockKinds[block]; }

std::string SlotName(const PayloadSlot& slot) { return BlockName(slot.block) + " (" + slot.name + ")"; }

bool IsImageSlot(const PayloadSlot& slot) {
    const std::string name = slot.name;
    return name == "font16" || name == "font32" || name == "logo" || name.rfind("ball", 0) == 0;
}

// Size of an image as its header states it; false when the header is not one we read.
bool StatedImageSize(const std::vector<uint8_t>& b, uint32_t* width, uint32_t* height) {
    if (b.size() >= 24 && std::memcmp(b.data(), "\x89PNG\r\n\x1A\n", 8) == 0 && std::memcmp(&b[12], "IHDR", 4) == 0) {
        *width = uint32_t(b[16]) << 24 | uint32_t(b[17]) << 16 | uint32_t(b[18]) << 8 | b[19];
        *height = uint32_t(b[20]) << 24 | uint32_t(b[21]) << 16 | uint32_t(b[22]) << 8 | b[23];
        return true;
    }
    if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        const int32_t w = static_cast<int32_t>(LoadU32(&b[18])), h = static_cast<int32_t>(LoadU32(&b[22]));
        *width = static_cast<uint32_t>(w < 0 ? -int64_t(w) : w);
        *height = static_cast<uint32_t>(h < 0 ? -int64_t(h) : h);
        return true;
    }
    return false;
}

// The packed payload at p (capacity bytes of slot): "" when it decodes to exactly its stated size.
std::string PackedProblem(const uint8_t* p, uint32_t capacity, uint32_t storedLength) {
    if (capacity < kPackedHeaderBytes) return "packed payload shorter than its 8-byte header";
    const uint32_t stated = LoadU32(p + 4);
    constexpr uint32_t kLargest = 64u << 20;  // the player refuses to unpack more (fetch.cpp)
    if (stated > kLargest)
        return "packed payload states " + Thousands(stated) + " bytes unpacked, more than the player unpacks (" +
               Thousands(kLargest) + ")";
    const uint32_t streamEnd = storedLength > 0 && storedLength <= capacity ? storedLength : capacity;
    std::vector<uint8_t> out(size_t(stated) + 4);
    const uint32_t got = stated == 0 ? 0 : Unpack(p + kPackedHeaderBytes, p + streamEnd, out.data(), stated, out.size());
    if (got < stated)
        return "packed stream decodes to " + Thousands(got) + " of its stated " + Thousands(stated) + " bytes";
    return "";
}

// The same test build applies to a music file: the XM header. Whether libopenmpt then plays every
// pattern is the player's business (it reports a module it could not load when run from a
// terminal); a bit flipped in a packed module is caught by its stream, which must decode in full.
std::string MusicProblem(const std::vector<uint8_t>& module) {
    static const char kHeader[] = "Extended Module: ";
    if (module.size() < sizeof kHeader - 1 || std::memcmp(module.data(), kHeader, sizeof kHeader - 1) != 0)
        return "not an XM module (no \"Extended Module: \" header)";
    return "";
}

// What the slot's checksum record says: "" when it matches or none was recorded (a player built
// before records, or a payload that fills its slot).
// lengthWord: the block's length word for the payload, -1 where it has none (the record covers the
// slot's bytes; the word lies outside it, so it is held against the count the record covers).
std::string ChecksumProblem(const uint8_t* slot, uint32_t capacity, int64_t lengthWord) {
    const SlotChecksum sum = ReadSlotChecksum(slot, capacity);
    char hex[64];
    switch (sum.state) {
    case ChecksumState::NotRecorded: return "";
    case ChecksumState::Matches:
        if (lengthWord >= 0 && lengthWord != int64_t(sum.covered))
            return "its length word states " + Thousands(uint64_t(lengthWord)) + " bytes, but " + Thousands(sum.covered) +
                   " were stored";
        return "";
    case ChecksumState::Differs:
        std::snprintf(hex, sizeof hex, "CRC-32 %08X, recorded %08X", sum.actual, sum.recorded);
        return "its " + Thousands(sum.covered) + " bytes differ from the checksum recorded when it was stored (" + hex + ")";
    case ChecksumState::RecordDamaged:
        return "its checksum record is damaged (it covers " + Thousands(sum.covered) + " bytes of a " +
               Thousands(capacity) + "-byte slot)";
    }
    return "";
}

std::string LibraryProblem(const std::vector<uint8_t>& data) {
    const bool mz = data.size() >= 0x40 && data[0] == 'M' && data[1] == 'Z';
    const uint32_t pe = mz ? LoadU32(&data[0x3C]) : 0;
    if (!mz || pe > data.size() - 4 || std::memcmp(&data[pe], "PE\0\0", 4) != 0)
        return "holds " + Thousands(data.size()) + " bytes that are not a Windows library image";
    return "";
}

}  // namespace

std::string Thousands(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string ImageProblem(const std::vector<uint8_t>& bytes) {
    DecodedImage decoded;
    if (DecodeImage(bytes.data(), bytes.size(), &decoded)) return "";
    uint32_t w = 0, h = 0;
    if (StatedImageSize(bytes, &w, &h) &&
        (w > 16384 || h > 16384 || uint64_t(w) * h > (uint64_t(64) << 20)))
        return "too large (" + std::to_string(w) + " x " + std::to_string(h) +
               "); images up to 16384 pixels a side and 64 Mpixel decode";
    return "not an image that decodes (PNG or uncompressed BMP)";
}

std::vector<BlockProblem> ValidatePayload(const ContainerImage& image, const PayloadSlot& slot) {
    std::vector<BlockProblem> problems;
    const uint32_t capacity = SlotCapacity(image, slot);
    const uint8_t* p = image.bytes.data() + image.layout.contentOffset[slot.block] + slot.offset;
    uint32_t length = 0;
    if (slot.lengthOffset >= 0) {
        const int32_t word = GetInt32(image, slot.block, static_cast<uint32_t>(slot.lengthOffset));
        if (word < 0 || static_cast<uint32_t>(word) > capacity) {
            problems.push_back({SlotName(slot), "stated size " + (word < 0 ? std::to_string(word) : Thousands(static_cast<uint32_t>(word))) + " bytes does not fit its slot of " +
                                                    Thousands(capacity) + " bytes", slot.name});
            return problems;
        }
        length = static_cast<uint32_t>(word);
    }
    const bool packed = slot.packable && capacity >= 4 && std::memcmp(p, kLabelPrefix, 4) == 0;
    if (packed) {
        // Without a length word the stream's end is what the checksum record covers, where there
        // is one: past it the slot's zeros would decode as literals and fill a stream cut short.
        const SlotChecksum sum = ReadSlotChecksum(p, capacity);
        const bool covered = sum.state == ChecksumState::Matches || sum.state == ChecksumState::Differs;
        const std::string why = PackedProblem(p, capacity, slot.lengthOffset >= 0 ? length : covered ? sum.covered : 0);
        if (!why.empty()) {
            problems.push_back({SlotName(slot), why, slot.name});
            return problems;
        }
    }
    bool wasPacked = false;
    const std::vector<uint8_t> data = ReadPayload(image, slot, &wasPacked);
    const int64_t lengthWord = slot.lengthOffset >= 0 ? int64_t(length) : -1;
    std::string why;
    if (data.empty()) {
        why = ChecksumProblem(p, capacity, lengthWord);
        if (!why.empty()) problems.push_back({SlotName(slot), why, slot.name});
        return problems;
    }
    if (IsImageSlot(slot)) {
        why = ImageProblem(data);
        // A flipped bit in a chunk libpng may skip (text, gamma, anything ancillary) leaves the
        // picture as it was, yet the file is no longer what was stored.
        if (why.empty()) why = MeasureImageFile(data.data(), data.size()).crcProblem;
        if (why.empty() && (slot.block == BlockF16 || slot.block == BlockF32)) {
            DecodedImage decoded;
            DecodeImage(data.data(), data.size(), &decoded);
            if (decoded.width != 320) why = "font image is " + std::to_string(decoded.width) + " pixels wide, not 320";
        }
    } else if (slot.block == BlockMUS) {
        why = MusicProblem(data);
    } else if (slot.block == BlockDLL) {
        why = LibraryProblem(data);
    }
    if (why.empty()) why = ChecksumProblem(p, capacity, lengthWord);
    if (!why.empty()) problems.push_back({SlotName(slot), why, slot.name});
    return problems;
}

std::vector<BlockProblem> ValidateContainer(const ContainerImage& image) {
    std::vector<BlockProblem> problems;
    for (int b = 0; b < BlockCount; ++b) {
        const std::string label = BlockLabel(static_cast<BlockId>(b));
        const uint8_t* at = image.bytes.data() + image.layout.labelOffset[b];
        if (std::memcmp(at, label.data(), kLabelBytes) != 0)
            problems.push_back({BlockName(static_cast<BlockId>(b)),
                                "label damaged: reads \"" +
                                    EscapeForDisplay(std::string(reinterpret_cast<const char*>(at), kLabelBytes)) + "\"", ""});
    }
    // Values build and set refuse cannot have come from introtool: they are damage. (Every flag value
    // plays as defined, zero off and anything else on: a warning at most, never damage.)
    for (const FieldInfo& f : AllFields()) {
        if (f.type != FieldType::Int) continue;
        const int32_t v = GetInt32(image, f.block, f.offset);
        const int64_t low = f.minimum, high = f.maximum;
        if (v < low || v > high)
            problems.push_back({BlockName(f.block), std::string(f.name) + " is " + std::to_string(v) + ", outside " +
                                                        std::to_string(low) + ".." + std::to_string(high), f.name});
    }
    const std::string title = GetText(image, BlockDAT, Settings::Title, Settings::TitleBytes);
    if (!IsUtf8(title)) problems.push_back({BlockName(BlockDAT), "title is not UTF-8 text: \"" + EscapeForDisplay(title) + "\"", "title"});
    for (const PayloadSlot& slot : AllPayloadSlots())
        for (BlockProblem& p : ValidatePayload(image, slot)) problems.push_back(std::move(p));
    return problems;
}

std::string DescribeProblems(const std::vector<BlockProblem>& problems) {
    std::string out;
    for (const BlockProblem& p : problems) out += p.block + ": " + p.problem + "\n";
    return out;
}

bool IsUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = s[i];
        size_t extra;
        if (c < 0x80) extra = 0;
        else if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3;
        else return false;
        if (extra > n - i - 1) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if (extra == 2 && ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] >= 0xA0))) return false;
        if (extra == 3 && ((c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] >= 0x90))) return false;
        i += extra + 1;
    }
    return true;
}

std::string EscapeForDisplay(const std::string& text) {
    std::string out;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len > 1 && (i + len > n || !IsUtf8(text.substr(i, len)))) len = 0;
        if (len == 0 || c < 0x20 || c == 0x7F || c == '\\') {
            static const char kHex[] = "0123456789abcdef";
            if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

std::vector<std::string> ProductionWarnings(const ContainerImage& image) {
    std::vector<std::string> warnings;
    for (const FieldInfo& f : AllFields()) {
        const std::string effect = FieldValueEffect(image, f);
        if (!effect.empty()) warnings.push_back(std::string(f.name) + " is " + FieldValueText(image, f) + "; " + effect);
    }
    const int32_t mode = GetInt32(image, BlockDAT, Settings::ScreenMode);
    if (GetInt32(image, BlockDAT, Settings::FlagMovingBars) != 0) {
        // Each moving bar is a picture as wide as the effects library's screen and as tall as the
        // bar, in the display's format: full screen the mode's width at 16 bits; in a window the
        // desktop's width (taken here as 1920) at 32 bits.
        const bool full = mode >= 2;
        const int64_t width = full ? GetInt32(image, BlockDAT, Settings::Width) : 1920;
        const int64_t bytesPerPixel = full ? 2 : 4;
        const int64_t count = GetInt32(image, BlockCOP, Copper::BarCount);
        const int64_t height = GetInt32(image, BlockCOP, Copper::BarHeight);
        const int64_t bytes = count * width * height * bytesPerPixel;
        if (count > 0 && height > 0 && width > 0 && bytes > (int64_t(256) << 20)) {
            char figure[32];
            std::snprintf(figure, sizeof figure, "%.2f GB", static_cast<double>(bytes) / 1e9);
            warnings.push_back("the moving bars take about " + std::string(figure) + " of memory in the player (" +
                               std::to_string(count) + " bars of " + std::to_string(width) + " x " +
                               std::to_string(height) + " pixels, " + std::to_string(bytesPerPixel) + " bytes each" +
                               (full ? ")" : ", on a desktop 1920 pixels wide)"));
        }
    }
    return warnings;
}
