// The bounded byte reader: every read of a field that ends one byte past its span is refused, the
// same field in a span one byte longer is read, little-endian.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/bytes.hpp"

namespace {

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(Bytes, ReadsStopOneByteShortOfTheEnd) {
    struct Case {
        const char* what;
        size_t width;
        uint64_t value;  // of the field at offset 1
    } cases[] = {
        {"u8", 1, 0x02},
        {"u16", 2, 0x0302},
        {"u32", 4, 0x05040302},
        {"u64", 8, 0x0908070605040302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = [&](ByteSpan s) -> std::optional<uint64_t> {
            switch (c.width) {
                case 1: return ReadU8(s, 1);
                case 2: return ReadU16(s, 1);
                case 4: return ReadU32(s, 1);
                default: return ReadU64(s, 1);
            }
        };
        const ByteSpan exact{kBytes, 1 + c.width};
        const ByteSpan short1{kBytes, c.width};  // ends one byte early
        EXPECT_EQ(read(exact), c.value);
        EXPECT_EQ(read(short1), std::nullopt);
        EXPECT_EQ(read(ByteSpan{}), std::nullopt);
    }
}

TEST(Bytes, RangesNeverOverflow) {
    const ByteSpan s{kBytes, sizeof kBytes};
    EXPECT_TRUE(s.Has(0, 9));
    EXPECT_TRUE(s.Has(9, 0));
    EXPECT_FALSE(s.Has(0, 10));
    EXPECT_FALSE(s.Has(10, 0));
    EXPECT_FALSE(s.Has(1, UINT64_MAX));            // offset + count wraps around
    EXPECT_FALSE(s.Has(UINT64_MAX, 2));
    EXPECT_EQ(ReadU32(s, UINT64_MAX - 1), std::nullopt);
    EXPECT_EQ(s.Sub(8, 2).data, nullptr);
    EXPECT_EQ(s.Sub(7, 2).size, 2u);
    EXPECT_EQ(s.From(9).size, 0u);
    EXPECT_NE(s.From(9).data, nullptr);
    EXPECT_EQ(s.From(10).data, nullptr);
    EXPECT_FALSE(BytesEqual(s, 7, "\x08\x09\x00", 3));
    EXPECT_TRUE(BytesEqual(s, 7, "\x08\x09", 2));
}

// A cursor that runs past its span reads zeros from then on and says so once, at the end.
TEST(Bytes, CursorFailsForGoodPastTheEnd) {
    ByteCursor c{{kBytes, 7}};
    EXPECT_EQ(c.U16(), 0x0201);
    EXPECT_EQ(c.U32(), 0x06050403u);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.U16(), 0);  // needs bytes 6 and 7: the span ends after byte 6
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.U8(), 0);   // byte 6 exists, but the cursor has failed
    EXPECT_FALSE(c.ok);

    ByteCursor skip{{kBytes, 4}};
    skip.Skip(4);
    EXPECT_TRUE(skip.ok);
    skip.Skip(1);
    EXPECT_FALSE(skip.ok);
}

TEST(Bytes, StoresAreLittleEndian) {
    uint8_t b[8] = {};
    StoreU32(b, 0x11223344);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    StoreU64(b, 0x0102030405060708ull);
    EXPECT_EQ(LoadU64(b), 0x0102030405060708ull);
    EXPECT_EQ(ReadF32(ByteSpan{b, 3}, 0), std::nullopt);
}

}  // namespace
