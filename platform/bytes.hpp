// Little-endian reads of outside bytes (data blocks, packed headers, PE and ELF images, object
// text), for every layer and for introtool: the one place where a read is checked against the end
// of what it reads from.
//
// A ByteSpan is a pointer and a count. Has() answers whether a range lies wholly inside it without
// overflowing; the Read functions return nothing for a range that does not, so a caller cannot
// forget the check. The Load functions are the unchecked loads beneath them, for loops that have
// checked a whole table once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

inline uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadU64(const uint8_t* p) { return uint64_t(LoadU32(p)) | uint64_t(LoadU32(p + 4)) << 32; }

inline void StoreU16(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}
inline void StoreU64(uint8_t* p, uint64_t value) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(value >> (8 * i));
}

// True when [offset, offset + count) lies inside [0, size), for any values (no overflow).
constexpr bool RangeInside(uint64_t offset, uint64_t count, uint64_t size) {
    return offset <= size && count <= size - offset;
}

struct ByteSpan {
    const uint8_t* data = nullptr;
    size_t size = 0;

    constexpr bool Has(uint64_t offset, uint64_t count) const {
        return data != nullptr && RangeInside(offset, count, size);
    }
    // The part [offset, offset + count); an empty span (null data) when it does not lie inside.
    constexpr ByteSpan Sub(uint64_t offset, uint64_t count) const {
        if (!Has(offset, count)) return {};
        return {data + offset, size_t(count)};
    }
    // Everything from offset on; empty when offset is past the end.
    constexpr ByteSpan From(uint64_t offset) const {
        if (data == nullptr || offset > size) return {};
        return {data + offset, size - size_t(offset)};
    }
};

inline std::optional<uint8_t> ReadU8(ByteSpan s, uint64_t offset) {
    if (!s.Has(offset, 1)) return std::nullopt;
    return s.data[offset];
}
inline std::optional<uint16_t> ReadU16(ByteSpan s, uint64_t offset) {
    if (!s.Has(offset, 2)) return std::nullopt;
    return LoadU16(s.data + offset);
}
inline std::optional<uint32_t> ReadU32(ByteSpan s, uint64_t offset) {
    if (!s.Has(offset, 4)) return std::nullopt;
    return LoadU32(s.data + offset);
}
inline std::optional<uint64_t> ReadU64(ByteSpan s, uint64_t offset) {
    if (!s.Has(offset, 8)) return std::nullopt;
    return LoadU64(s.data + offset);
}
inline std::optional<float> ReadF32(ByteSpan s, uint64_t offset) {
    const std::optional<uint32_t> bits = ReadU32(s, offset);
    if (!bits) return std::nullopt;
    float value;
    std::memcpy(&value, &*bits, sizeof value);
    return value;
}
// True when the span holds exactly these bytes at offset (a signature, a mark, a section name).
inline bool BytesEqual(ByteSpan s, uint64_t offset, const void* expected, size_t count) {
    return s.Has(offset, count) && std::memcmp(s.data + offset, expected, count) == 0;
}

// A cursor for fields read one after another (headers, tables). A read past the end yields 0 and
// leaves ok false for good, so a parser reads a whole record and checks once.
struct ByteCursor {
    ByteSpan span;
    uint64_t at = 0;
    bool ok = true;

    uint8_t U8() { return Take<uint8_t>(ReadU8(span, at), 1); }
    uint16_t U16() { return Take<uint16_t>(ReadU16(span, at), 2); }
    uint32_t U32() { return Take<uint32_t>(ReadU32(span, at), 4); }
    uint64_t U64() { return Take<uint64_t>(ReadU64(span, at), 8); }
    void Skip(uint64_t count) {
        if (ok && RangeInside(at, count, span.size)) {
            at += count;
        } else {
            ok = false;
        }
    }

private:
    template <typename T>
    T Take(std::optional<T> value, uint64_t width) {
        if (!ok || !value) {
            ok = false;
            return 0;
        }
        at += width;
        return *value;
    }
};
