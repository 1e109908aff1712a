// FetchBlock and Unpack: the format's worked vectors, the mark, plain payloads, and damaged streams
// that must stay inside their slot and their output buffer.
#include "payload/fetch.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tests/support/packed_stream.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        PlatformInit();
    }
    void TearDown() override {
        ReleaseAllBlocks();
        PlatformEnd();
    }
};

// Fetches a payload that fills its slot exactly (so a read past it is a heap overflow under ASan),
// in both forms: FetchBlock's shared values must say what FetchPayload's result says.
Bytes FetchAll(const Bytes& payload) {
    const FetchedPayload fetched = FetchPayload(payload.data(), payload.size(), FetchedSize);
    const uint8_t* out = FetchBlock(payload.data(), payload.size());
    EXPECT_EQ(out, FetchedAddress);
    EXPECT_EQ(FetchedSize, fetched.size);
    return Bytes(fetched.address, fetched.address + fetched.capacity);
}

TEST_F(FetchTest, WorkedVectorsUnpack) {
    struct Case {
        const char* name;
        Bytes payload;
        std::string contents;
    };
    const Case cases[] = {
        // A literal, tag 0xB000 (match, gamma 5, gamma 2), offset byte 0: length 7, offset 1.
        {"eight a", {'K', 'L', 'U', 'V', 8, 0, 0, 0, 0x61, 0x00, 0xB0, 0x00}, "aaaaaaaa"},
        // Literal a, tag 0x2800 (0, 0, match, gamma 4, gamma 2), b, c, offset byte 2.
        {"abcabcabc", {'K', 'L', 'U', 'V', 9, 0, 0, 0, 0x61, 0x00, 0x28, 0x62, 0x63, 0x02}, "abcabcabc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchedSize = 12345;
        const Bytes out = FetchAll(c.payload);
        EXPECT_NE(FetchedAddress, c.payload.data());
        EXPECT_EQ(FetchedSize, c.contents.size());
        ASSERT_EQ(out.size(), c.contents.size() + 4);
        EXPECT_EQ(std::string(out.begin(), out.begin() + c.contents.size()), c.contents);
        EXPECT_EQ(Bytes(out.end() - 4, out.end()), Bytes(4, 0));
    }
}

TEST_F(FetchTest, OnlyTheExactMarkMeansPacked) {
    struct Case {
        Bytes payload;
        bool packed;
    };
    const Case cases[] = {
        {{'K', 'L', 'U', 'V', 1, 0, 0, 0, 'x'}, true},
        {{'K', 'L', 'U', 'X', 1, 0, 0, 0, 'x'}, false},
        {{'K', 'L', 'U', 0, 1, 0, 0, 0, 'x'}, false},
        {{'k', 'l', 'u', 'v', 1, 0, 0, 0, 'x'}, false},
        {{'K', 'l', 'U', 'V', 1, 0, 0, 0, 'x'}, false},
        // The mark with a header cut short by the end of the slot cannot be unpacked.
        {{'K', 'L', 'U', 'V', 1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.payload.begin(), c.payload.begin() + 4));
        FetchedSize = 777;
        const uint8_t* out = FetchBlock(c.payload.data(), c.payload.size());
        if (c.packed) {
            EXPECT_NE(out, c.payload.data());
            EXPECT_EQ(FetchedSize, 1u);
            EXPECT_EQ(out[0], 'x');
        } else {
            EXPECT_EQ(out, c.payload.data());
            EXPECT_EQ(FetchedAddress, c.payload.data());
            EXPECT_EQ(FetchedSize, 777u);
            EXPECT_EQ(FetchPayload(c.payload.data(), c.payload.size()).capacity, c.payload.size());
        }
    }
}

TEST_F(FetchTest, SizeZeroGivesAFreshZeroBufferAndReadsNothing) {
    // The slot ends right after the header: any read of the stream would leave it.
    const Bytes payload = {'K', 'L', 'U', 'V', 0, 0, 0, 0};
    FetchedSize = 99;
    const Bytes out = FetchAll(payload);
    EXPECT_NE(FetchedAddress, payload.data());
    EXPECT_EQ(FetchedSize, 0u);
    EXPECT_EQ(out, Bytes(4, 0));
}

TEST_F(FetchTest, OffsetOneRepeatsThePreviousByte) {
    for (uint32_t length : {4u, 5u, 17u, 300u, 70000u}) {
        SCOPED_TRACE(length);
        PackedStreamWriter w('q');
        w.Literal('z');
        w.Match(length, 1);
        w.Literal('e');
        const Bytes out = FetchAll(w.Payload());
        ASSERT_EQ(FetchedSize, length + 3);
        EXPECT_EQ(std::string(out.begin(), out.begin() + FetchedSize), "qz" + std::string(length, 'z') + "e");
    }
}

// Random mixes of literals and matches (short and long, overlapping, offsets past 256 so the
// high part is used, tag words split between them) decode to what a byte-by-byte copy gives.
TEST_F(FetchTest, RandomStreamsDecodeToTheReferenceCopy) {
    std::mt19937 rng(20240601);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        PackedStreamWriter w{uint8_t(rng())};
        const int steps = 1 + int(rng() % 400);
        for (int s = 0; s < steps; ++s) {
            const uint32_t have = uint32_t(w.Output().size());
            if (rng() % 3 == 0) {
                w.Literal(uint8_t(rng()));
            } else {
                const uint32_t offset = 1 + rng() % (rng() % 4 == 0 ? have : std::min(have, 40u));
                const uint32_t length = 4 + rng() % (rng() % 8 == 0 ? 3000 : 30);
                w.Match(length, offset);
            }
        }
        const Bytes out = FetchAll(w.Payload());
        ASSERT_EQ(FetchedSize, w.Output().size());
        EXPECT_TRUE(std::equal(w.Output().begin(), w.Output().end(), out.begin()));
    }
}

TEST_F(FetchTest, PlainPayloadStaysWhereItLies) {
    const Bytes payload = {0x89, 'P', 'N', 'G', 1, 2, 3};
    FetchedSize = 1999;
    EXPECT_EQ(FetchBlock(payload.data(), payload.size()), payload.data());
    EXPECT_EQ(FetchedSize, 1999u);
    const FetchedPayload fetched = FetchPayload(payload.data(), payload.size(), 1999);
    EXPECT_EQ(fetched.address, payload.data());
    EXPECT_EQ(fetched.size, 1999u);
    EXPECT_EQ(fetched.capacity, payload.size());
}

// Each damaged stream lies in a buffer of exactly its size and decodes into one of exactly its
// capacity, so the sanitizer build sees any access outside them. Decoding stops at the damage.
TEST(UnpackTest, DamagedStreamsStopInsideTheirBuffers) {
    struct Case {
        const char* name;
        Bytes stream;
        uint32_t unpackedSize;
        size_t capacity;
        std::string expected;
    };
    auto stream = [](auto build) {
        PackedStreamWriter w('a');
        build(w);
        return w.Stream();
    };
    const Case cases[] = {
        {"match before the output's start", stream([](auto& w) { w.Literal('b'); w.Match(4, 3); }), 20, 24, "ab"},
        {"match past the capacity", stream([](auto& w) { w.Literal('b'); w.Match(7, 1); }), 4, 8, "ab"},
        {"match ending exactly at the capacity", stream([](auto& w) { w.Literal('b'); w.Match(6, 1); }), 4, 8,
         "abbbbbbb"},
        {"capacity below the stated size", stream([](auto& w) { for (int i = 0; i < 9; ++i) w.Literal('c'); }), 10, 5,
         "acccc"},
        {"tag word cut by the slot's end", {'a', 0x00}, 10, 14, "a"},
        {"literal byte missing", {'a', 0x00, 0x00}, 10, 14, "a"},
        {"offset byte missing", {'a', 0x00, 0xB0}, 10, 14, "a"},
        {"gamma without an end", {'a', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1000,
         1004, "a"},
        // 31 digits then more: the length would leave 32 bits.
        {"gamma past 32 bits", Bytes{'a', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, 0xFFFFFFFFu, 64,
         "a"},
        {"empty stream", {}, 10, 14, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source(c.stream);
        std::vector<uint8_t> out(c.capacity, 0xEE);
        const uint32_t n = Unpack(source.data(), source.data() + source.size(), out.data(), c.unpackedSize, out.size());
        ASSERT_EQ(n, c.expected.size());
        EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.expected);
        for (size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i << " written";
    }
}

TEST_F(FetchTest, AHugeStatedSizeFetchesNothing) {
    const Bytes payload = {'K', 'L', 'U', 'V', 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0x00, 0xB0, 0x00};
    FetchBlock(payload.data(), payload.size());
    EXPECT_EQ(FetchedSize, 0u);
    EXPECT_EQ(FetchPayload(payload.data(), payload.size()).capacity, 0u);
    ASSERT_NE(FetchedAddress, nullptr);
    EXPECT_NE(FetchedAddress, payload.data());
}

}  // namespace
