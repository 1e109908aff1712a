// Packer: round trips through the player's Unpack and a small reference decoder of our own, the
// worked examples of the format byte for byte, the all-literal bound, and optimality against a
// brute-force shortest parse on small inputs.
#include "production/packer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "payload/fetch.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Reference decoder, written from the format alone and kept as plain as possible. Besides the
// output it reports the stream's cost in the packer's currency: 8 bits per literal or offset byte
// (the first byte included) plus one bit per control bit read. False on any damage, including
// stream bytes left over after the last step.
bool ReferenceDecode(const Bytes& stream, size_t size, Bytes* out, uint64_t* bits) {
    out->clear();
    *bits = 0;
    if (size == 0) return stream.empty();
    size_t at = 0;
    uint32_t tag = 0;
    int left = 0;
    auto byte = [&](uint8_t* b) {
        if (at >= stream.size()) return false;
        *b = stream[at++];
        *bits += 8;
        return true;
    };
    auto bit = [&](int* b) {
        if (left == 0) {
            if (stream.size() - at < 2) return false;
            tag = uint32_t(stream[at]) | uint32_t(stream[at + 1]) << 8;
            at += 2;
            left = 16;
        }
        --left;
        *b = int(tag >> left) & 1;
        ++*bits;
        return true;
    };
    auto gamma = [&](uint64_t* v) {
        int digit = 0, more = 0;
        *v = 1;
        do {
            if (!bit(&digit) || !bit(&more) || *v > (uint64_t(1) << 40)) return false;
            *v = 2 * *v + uint64_t(digit);
        } while (more);
        return true;
    };
    uint8_t b = 0;
    if (!byte(&b)) return false;
    out->push_back(b);
    while (out->size() < size) {
        int kind = 0;
        if (!bit(&kind)) return false;
        if (kind == 0) {
            if (!byte(&b)) return false;
            out->push_back(b);
            continue;
        }
        uint64_t length = 0, high = 0;
        if (!gamma(&length) || !gamma(&high) || !byte(&b)) return false;
        const uint64_t offset = (high - 2) * 256 + b + 1;
        length += 2;
        if (offset > out->size() || out->size() + length > size) return false;
        for (uint64_t i = 0; i < length; ++i) out->push_back((*out)[out->size() - offset]);
    }
    return at == stream.size();
}

uint32_t GammaBits(uint64_t v) { return 2 * (uint32_t(std::bit_width(v)) - 1); }

// Fewest bits any stream can spend on data, by trying every literal and every match (every length
// at every offset) at every position. Cubic: small inputs only.
uint64_t BruteForceBits(const Bytes& data) {
    const size_t n = data.size();
    if (n == 0) return 0;
    std::vector<uint64_t> best(n + 1, UINT64_MAX);
    best[1] = 8;
    for (size_t pos = 1; pos < n; ++pos) {
        best[pos + 1] = std::min(best[pos + 1], best[pos] + 9);
        for (size_t offset = 1; offset <= pos; ++offset) {
            const uint64_t base = best[pos] + 1 + GammaBits((offset - 1) / 256 + 2) + 8;
            for (size_t len = 1; pos + len <= n && data[pos + len - 1] == data[pos + len - 1 - offset];
                 ++len) {
                if (len >= 4) best[pos + len] = std::min(best[pos + len], base + GammaBits(len - 2));
            }
        }
    }
    return best[n];
}

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng() % uint32_t(alphabet));
    return b;
}

// Words drawn from a small vocabulary with a fixed seed: text-like, with short and medium repeats.
Bytes MakeText(size_t n, uint32_t seed) {
    static const char* const kWords[] = {
        "the",  "stars", "scroll", "across", "a",      "black",  "sky",   "while", "bars",
        "roll", "over",  "logo",   "in",     "sine",   "waves",  "music", "plays", "from",
        "an",   "old",   "module", "and",    "nothing", "else",  "moves", "\n",    "of"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += kWords[rng() % std::size(kWords)];
        s += ' ';
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// Runs, periodic stretches, text, noise and far repeats (offsets over 64 KiB, lengths past the
// match tree's comparison limit, and long copies with a few bytes changed).
Bytes MakeMixed() {
    Bytes m;
    auto add = [&](const Bytes& b) { m.insert(m.end(), b.begin(), b.end()); };
    add(MakeText(40000, 3));
    add(Bytes(5000, 0));
    add(RandomBytes(30000, 4));
    for (int i = 0; i < 3000; ++i) m.push_back(uint8_t("xyz"[i % 3]));
    add(MakeText(20000, 5));
    Bytes copy(m.begin() + 1000, m.begin() + 9000);
    for (size_t i = 0; i < copy.size(); i += 1500) copy[i] ^= 0x5A;
    add(copy);
    add(RandomBytes(12000, 6, 4));
    add(Bytes(m.begin() + 41000, m.begin() + 45000));  // the run and the noise after it
    add(Bytes(m.begin(), m.begin() + 3000));
    return m;
}

Bytes Period3(size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.push_back(uint8_t("abc"[i % 3]));
    return b;
}

size_t AllLiteralStreamBytes(size_t n) { return n == 0 ? 0 : n + 2 * ((n - 1 + 15) / 16); }

struct Case {
    const char* name;
    Bytes data;
    size_t maxStreamBytes = SIZE_MAX;  // a bound the stream must meet, for inputs that pack well
};

std::vector<Case> RoundTripCases() {
    Bytes offsetOneRuns;
    for (int r = 0; r < 40; ++r) offsetOneRuns.insert(offsetOneRuns.end(), size_t(3 + r * 37), uint8_t(r * 7));
    return {
        {"empty", {}, 0},
        {"one byte", {0x42}, 1},
        {"three bytes", {1, 2, 3}},
        {"four equal bytes", {9, 9, 9, 9}},
        {"long run", Bytes(300000, 0xEE), 16},
        {"offset-1 runs of many lengths", offsetOneRuns, 40 * 6},
        {"period 3", Period3(20000), 16},
        {"random", RandomBytes(70000, 1)},
        {"text", MakeText(60000, 2)},
        {"mixed", MakeMixed()},
    };
}

TEST(Packer, RoundTripsThroughTheReferenceDecoderAndThePlayersUnpack) {
    for (const Case& c : RoundTripCases()) {
        SCOPED_TRACE(c.name);
        const Bytes payload = PackPayload(c.data.data(), c.data.size());
        ASSERT_GE(payload.size(), 8u);
        EXPECT_EQ(0, std::memcmp(payload.data(), "KLUV", 4));
        const uint32_t stored = uint32_t(payload[4]) | uint32_t(payload[5]) << 8 |
                                uint32_t(payload[6]) << 16 | uint32_t(payload[7]) << 24;
        EXPECT_EQ(c.data.size(), stored);
        EXPECT_LE(payload.size(), 8 + AllLiteralStreamBytes(c.data.size()));
        EXPECT_LE(payload.size() - 8, c.maxStreamBytes);

        const Bytes stream(payload.begin() + 8, payload.end());
        EXPECT_EQ(stream, PackStream(c.data.data(), c.data.size()));
        Bytes decoded;
        uint64_t bits = 0;
        EXPECT_TRUE(ReferenceDecode(stream, c.data.size(), &decoded, &bits));
        EXPECT_TRUE(decoded == c.data);

        // The player's own decoder, into a buffer of the player's size: contents + 4 zero bytes.
        Bytes buffer(c.data.size() + 4, 0);
        EXPECT_EQ(c.data.size(), Unpack(stream.data(), stream.data() + stream.size(), buffer.data(),
                                         uint32_t(c.data.size()), buffer.size()));
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), buffer.begin()));
        EXPECT_EQ(Bytes(4, 0), Bytes(buffer.end() - 4, buffer.end()));

        Bytes unpacked{1, 2, 3};
        EXPECT_TRUE(UnpackPayload(payload.data(), payload.size(), &unpacked));
        EXPECT_TRUE(unpacked == c.data);
    }
}

TEST(Packer, WritesTheFormatsWorkedExamplesByteForByte) {
    struct Example {
        const char* text;
        Bytes stream;
    };
    const Example examples[] = {
        // Literal 'a', then one match of length 7 at offset 1: tag word 0xB000, low byte 0.
        {"aaaaaaaa", {0x61, 0x00, 0xB0, 0x00}},
        // Literals a, b, c (the tag word comes before b), then length 6 at offset 3.
        {"abcabcabc", {0x61, 0x00, 0x28, 0x62, 0x63, 0x02}},
        {"Z", {0x5A}},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.text);
        const size_t n = std::strlen(e.text);
        const Bytes payload = PackPayload(reinterpret_cast<const uint8_t*>(e.text), n);
        Bytes expected{'K', 'L', 'U', 'V', uint8_t(n), 0, 0, 0};
        expected.insert(expected.end(), e.stream.begin(), e.stream.end());
        EXPECT_EQ(expected, payload);
    }
    EXPECT_EQ((Bytes{'K', 'L', 'U', 'V', 0, 0, 0, 0}), PackPayload(nullptr, 0));
}

TEST(Packer, SpendsNoMoreBitsThanTheBestPossibleParse) {
    // Small inputs of every flavour, so that the brute force stays quick; offsets past 256 and
    // 512 make the offset's cost classes matter.
    std::vector<Case> cases = {
        {"text", MakeText(1500, 7)},
        {"four-letter noise", RandomBytes(1200, 8, 4)},
        // Seeds at which skipping lengths that a position before has tried is one bit too eager.
        {"three-letter noise", RandomBytes(800, 138, 3)},
        {"four-letter noise, another seed", RandomBytes(800, 71, 4)},
        {"binary noise", RandomBytes(600, 9)},
        {"period 3", Period3(400)},
    };
    Bytes patched = MakeText(700, 10);
    Bytes tail(patched.begin(), patched.begin() + 600);
    for (size_t i = 0; i < tail.size(); i += 45) tail[i] = '#';
    patched.insert(patched.end(), tail.begin(), tail.end());
    cases.push_back({"copy with changes", patched});
    Bytes longCopy = MakeText(1300, 13);
    longCopy.insert(longCopy.end(), longCopy.begin(), longCopy.end());
    longCopy[1300 + 1200] = '#';
    cases.push_back({"copy longer than the match tree compares", longCopy});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = PackStream(c.data.data(), c.data.size());
        Bytes decoded;
        uint64_t bits = 0;
        ASSERT_TRUE(ReferenceDecode(stream, c.data.size(), &decoded, &bits));
        ASSERT_TRUE(decoded == c.data);
        EXPECT_EQ(BruteForceBits(c.data), bits);
    }
}

TEST(Packer, UnpackPayloadRefusesWhatIsNotAGoodPayload) {
    const Bytes text = MakeText(5000, 11);
    const Bytes good = PackPayload(text.data(), text.size());
    Bytes out{7};

    Bytes lowerCase = good;
    lowerCase[0] = 'k';
    EXPECT_FALSE(UnpackPayload(lowerCase.data(), lowerCase.size(), &out));
    EXPECT_TRUE(out.empty());

    const Bytes headerOnly(good.begin(), good.begin() + 7);
    EXPECT_FALSE(UnpackPayload(headerOnly.data(), headerOnly.size(), &out));

    EXPECT_FALSE(UnpackPayload(good.data(), good.size() - 10, &out));  // stream cut short

    Bytes longer = good;
    longer[4] = uint8_t(longer[4] + 1);  // one byte more than the stream holds
    EXPECT_FALSE(UnpackPayload(longer.data(), longer.size(), &out));
}

size_t gProgressCalls = 0;
size_t gProgressLast = 0;
size_t gProgressTotal = 0;
bool gProgressMonotonic = true;

void RecordProgress(size_t done, size_t total) {
    if (done < gProgressLast || done > total) gProgressMonotonic = false;
    ++gProgressCalls;
    gProgressLast = done;
    gProgressTotal = total;
}

TEST(Packer, ReportsProgressUpToTheWholeInput) {
    const Bytes data = MakeText(300000, 12);
    const Bytes plain = PackStream(data.data(), data.size());
    EXPECT_EQ(plain, PackStream(data.data(), data.size(), RecordProgress));
    EXPECT_GT(gProgressCalls, 2u);
    EXPECT_TRUE(gProgressMonotonic);
    EXPECT_EQ(data.size(), gProgressLast);
    EXPECT_EQ(data.size(), gProgressTotal);
}

}  // namespace
