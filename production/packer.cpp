// Packer: an optimal parse over the packed-payload format.
//
// Every code of the format is static: a literal costs 1 control bit + 8 bits, a match of length
// len at offset off costs 1 + gamma(len - 2) + gamma(high + 2) + 8 bits, high = (off - 1) / 256,
// where gamma(v) takes 2 * floor(log2 v) bits. So the cheapest stream is a shortest path from
// position 0 to the end, where each position's edges are one literal and every match that starts
// there. Tag words add 16 bits per 16 control bits, which the bit count already holds; only the
// padding of the last tag word is left out, at most 15 bits.
//
// A match's cost grows with its offset, so for every length only the nearest earlier occurrence
// matters. A binary tree of suffixes (one per 4-byte hash bucket, the newest position at the root,
// every child older than its parent) yields exactly those: walking down from the root towards the
// new suffix visits candidates from nearest to farthest, and the nearest occurrence sharing any
// given prefix always lies on that path. Keeping each candidate that beats the longest so far
// gives, per position, the list of (length, nearest offset) pairs; every length from 4 up to a
// pair's length is tried at that pair's offset, because a shorter match at a nearer offset can be
// cheaper.
//
// Limits that keep awkward inputs fast without giving up much: a tree walk visits at most
// kMaxDepth nodes, and compares at most kTreeLimit bytes per node, keeping only the nearest of
// suffixes equal that far. A match that reaches the limit is extended by a plain comparison and
// remembered while it lasts, so a long repeat is compared once, not once per position; a farther
// match that outlasts the tree's nearest one is still offered from that memory.
//
// Inside a long repeat every position would try hundreds of lengths. Most of them cannot win: when
// the match at pos continues one that pos - 1 had (same offset, one byte earlier), pos - 1 has
// already tried each of its end points with a match one byte longer at an offset no farther, which
// costs the same bits except where the longer length enters the next gamma class. So unless pos is
// cheaper to reach than pos - 1, only those few lengths are tried; the parse stays exact.
#include "production/packer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "platform/bytes.hpp"
#include "payload/fetch.hpp"

namespace {

constexpr uint8_t kMark[4] = {'K', 'L', 'U', 'V'};
constexpr size_t kHeaderBytes = 8;
constexpr uint32_t kMinMatch = 4;
constexpr uint32_t kTreeLimit = 1024;
constexpr uint32_t kMaxDepth = 1024;
constexpr uint32_t kNone = UINT32_MAX;
constexpr uint32_t kLiteralBits = 9;
constexpr size_t kProgressStep = size_t(1) << 16;

// Bits of the gamma code of v >= 2: each digit after the leading 1 plus its continue bit.
inline uint32_t GammaBits(uint32_t v) { return 2 * (uint32_t(std::bit_width(v)) - 1); }

// Control bit + offset high part + offset low byte; the length's gamma code comes on top.
inline uint32_t MatchBaseBits(uint32_t offset) { return 1 + GammaBits(((offset - 1) >> 8) + 2) + 8; }

struct Match {
    uint32_t length;
    uint32_t offset;
};

// The longest match found lately that may still run through the current position: offset matches
// at every position from where it was found up to end (exclusive) and not at end.
struct LongMatch {
    uint32_t offset = 0;
    uint32_t end = 0;
};

// Suffix trees per hash bucket; smaller/larger hold each position's two children.
struct MatchTree {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t hashShift = 0;
    std::vector<uint32_t> head;
    std::vector<uint32_t> smaller;
    std::vector<uint32_t> larger;
};

void InitMatchTree(MatchTree& tree, const uint8_t* data, uint32_t size) {
    uint32_t hashBits = std::clamp<uint32_t>(uint32_t(std::bit_width(size)), 12, 22);
    tree.data = data;
    tree.size = size;
    tree.hashShift = 32 - hashBits;
    tree.head.assign(size_t(1) << hashBits, kNone);
    tree.smaller.assign(size, kNone);
    tree.larger.assign(size, kNone);
}

// Length of the common prefix of a and b, from known up to limit.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t known, uint32_t limit) {
    uint32_t len = known;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) {
            const uint64_t diff = x ^ y;  // the first differing byte is the lowest on little-endian
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                       : std::countl_zero(diff);
            return len + uint32_t(bit) / 8;
        }
        len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

// Makes pos the root of its bucket's tree and writes to found the (length, offset) pairs of
// strictly increasing length met on the way, lengths of at least kMinMatch and at most limit.
// Needs pos + 4 <= size and limit <= size - pos. Returns the number of pairs.
uint32_t InsertAndFind(MatchTree& tree, uint32_t pos, uint32_t limit, Match* found) {
    const uint8_t* cur = tree.data + pos;
    uint32_t word = uint32_t(cur[0]) | uint32_t(cur[1]) << 8 | uint32_t(cur[2]) << 16 |
                    uint32_t(cur[3]) << 24;
    uint32_t& bucket = tree.head[(word * 2654435761u) >> tree.hashShift];
    uint32_t node = bucket;
    bucket = pos;

    // The new root splits the old tree: older suffixes sorting below it hang under its smaller
    // side, those above under its larger side. lenSmaller/lenLarger are the prefixes the new
    // suffix shares with the nearest bounds so far; every node further down shares at least the
    // lesser of the two.
    uint32_t* smallerLink = &tree.smaller[pos];
    uint32_t* largerLink = &tree.larger[pos];
    uint32_t lenSmaller = 0;
    uint32_t lenLarger = 0;
    uint32_t best = kMinMatch - 1;
    uint32_t count = 0;
    for (uint32_t depth = 0; node != kNone && depth < kMaxDepth; ++depth) {
        const uint8_t* cand = tree.data + node;
        uint32_t len = CommonLength(cand, cur, std::min(lenSmaller, lenLarger), limit);
        if (len > best) {
            best = len;
            found[count++] = {len, pos - node};
        }
        if (len == limit) {
            // Equal as far as we look: the new suffix takes the old one's place, being nearer.
            *smallerLink = tree.smaller[node];
            *largerLink = tree.larger[node];
            return count;
        }
        if (cand[len] < cur[len]) {
            *smallerLink = node;
            smallerLink = &tree.larger[node];
            node = *smallerLink;
            lenSmaller = len;
        } else {
            *largerLink = node;
            largerLink = &tree.smaller[node];
            node = *largerLink;
            lenLarger = len;
        }
    }
    *smallerLink = kNone;
    *largerLink = kNone;
    return count;
}

// Appends control bits, tag words and whole bytes in the order the decoder consumes them.
struct StreamWriter {
    std::vector<uint8_t>* out;
    size_t tagPos = 0;
    int bitsLeft = 0;
};

void PutBit(StreamWriter& w, uint32_t bit) {
    if (w.bitsLeft == 0) {
        w.tagPos = w.out->size();
        w.out->push_back(0);
        w.out->push_back(0);
        w.bitsLeft = 16;
    }
    --w.bitsLeft;
    if (bit) (*w.out)[w.tagPos + size_t(w.bitsLeft >> 3)] |= uint8_t(1u << (w.bitsLeft & 7));
}

void PutGamma(StreamWriter& w, uint32_t v) {
    for (int digit = std::bit_width(v) - 2; digit >= 0; --digit) {
        PutBit(w, (v >> digit) & 1);
        PutBit(w, digit > 0 ? 1 : 0);
    }
}

void PutByte(StreamWriter& w, uint8_t byte) { w.out->push_back(byte); }

// Writes the first byte and then the steps (length 1: a literal) as a stream.
void WriteStream(const uint8_t* data, const std::vector<Match>& steps, std::vector<uint8_t>* out) {
    StreamWriter w{out};
    PutByte(w, data[0]);
    uint32_t at = 1;
    for (const Match& step : steps) {
        if (step.length == 1) {
            PutBit(w, 0);
            PutByte(w, data[at]);
        } else {
            const uint32_t high = (step.offset - 1) >> 8;
            PutBit(w, 1);
            PutGamma(w, step.length - 2);
            PutGamma(w, high + 2);
            PutByte(w, uint8_t(step.offset - 1));
        }
        at += step.length;
    }
}

// Offset of the entry that covers length within a frontier, or kNone when none reaches it.
inline uint32_t OffsetFor(const Match* frontier, uint32_t count, uint32_t length) {
    for (uint32_t k = 0; k < count; ++k)
        if (frontier[k].length >= length) return frontier[k].offset;
    return kNone;
}

// The matches at pos: the tree's frontier, its longest entry (if it reached the tree's limit)
// extended to its true length, and the longest match known to run through pos appended when it is
// longer still. Returns the number of entries in found.
uint32_t FindMatches(MatchTree& tree, uint32_t pos, LongMatch& longMatch, Match* found) {
    const uint32_t n = tree.size;
    if (n - pos < kMinMatch) return 0;
    const uint32_t limit = std::min(kTreeLimit, n - pos);
    uint32_t count = InsertAndFind(tree, pos, limit, found);
    if (count == 0 || found[count - 1].length < kTreeLimit) return count;

    Match& last = found[count - 1];
    const bool known = longMatch.offset == last.offset && pos < longMatch.end;
    if (known) {
        last.length = longMatch.end - pos;
    } else {
        const uint8_t* cur = tree.data + pos;
        last.length = CommonLength(cur - last.offset, cur, last.length, n - pos);
        if (pos >= longMatch.end || pos + last.length > longMatch.end)
            longMatch = {last.offset, pos + last.length};
    }
    // The tree keeps only the nearest of suffixes equal up to its limit, so a farther match that
    // runs longer is remembered here instead.
    if (pos < longMatch.end && longMatch.end - pos > last.length && longMatch.offset > last.offset)
        found[count++] = {longMatch.end - pos, longMatch.offset};
    return count;
}

}  // namespace

std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackProgress progress) {
    if (size > kMaxPackInput) throw std::length_error("input too large to pack");
    std::vector<uint8_t> out;
    if (size == 0) {
        if (progress) progress(0, 0);
        return out;
    }
    const uint32_t n = uint32_t(size);

    // cost[p]: fewest bits that produce the first p bytes; arrival[p]: the last step of that way.
    std::vector<uint32_t> cost(size_t(n) + 1, UINT32_MAX);
    std::vector<Match> arrival(size_t(n) + 1, Match{0, 0});
    cost[1] = 8;  // the first byte is a literal without a control bit
    arrival[1] = {1, 0};

    MatchTree tree;
    InitMatchTree(tree, data, n);
    LongMatch longMatch;
    std::vector<Match> found(kTreeLimit + 2);
    std::vector<Match> previous(kTreeLimit + 2);
    uint32_t previousCount = FindMatches(tree, 0, longMatch, previous.data());
    size_t nextProgress = kProgressStep;

    for (uint32_t pos = 1; pos < n; ++pos) {
        const uint32_t here = cost[pos];
        if (here + kLiteralBits < cost[pos + 1]) {
            cost[pos + 1] = here + kLiteralBits;
            arrival[pos + 1] = {1, 0};
        }
        const uint32_t count = FindMatches(tree, pos, longMatch, found.data());
        // rise = cost[pos] - cost[pos - 1], when pos - 1 was a parse position.
        const int64_t rise = pos > 1 ? int64_t(here) - int64_t(cost[pos - 1]) : INT64_MIN;

        uint32_t shorter = kMinMatch - 1;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t length = found[k].length;
            const uint32_t offset = found[k].offset;
            // If offset also matches one byte earlier, pos - 1 already tried every end point of
            // this entry with a match one longer at an offset no farther. One more length byte
            // costs nothing, except from a length 2^k + 1 on, where the gamma code grows by 2
            // bits; so unless pos is cheaper to reach than pos - 1, only those lengths can win
            // here, and none can when it is dearer by 2 bits or more.
            bool boundariesOnly = false;
            if (rise >= 0 && offset < pos && data[pos - 1] == data[pos - 1 - offset] &&
                OffsetFor(previous.data(), previousCount, length + 1) <= offset) {
                if (rise >= 2) {
                    shorter = length;
                    continue;
                }
                boundariesOnly = true;
            }
            const uint32_t base = here + MatchBaseBits(offset);
            if (boundariesOnly) {
                // Lengths len with len - 1 a power of two: 5, 9, 17, ...
                for (uint32_t step = 4; step + 1 <= length; step *= 2) {
                    const uint32_t len = step + 1;
                    if (len <= shorter) continue;
                    const uint32_t bits = base + GammaBits(len - 2);
                    if (bits < cost[pos + len]) {
                        cost[pos + len] = bits;
                        arrival[pos + len] = {len, offset};
                    }
                }
                shorter = length;
                continue;
            }
            // Lengths in one gamma class cost the same; walk them class by class.
            for (uint32_t len = shorter + 1; len <= length;) {
                const uint32_t digits = uint32_t(std::bit_width(len - 2)) - 1;
                const uint32_t classEnd = std::min(length, (2u << digits) + 1);
                const uint32_t bits = base + 2 * digits;
                for (; len <= classEnd; ++len) {
                    if (bits < cost[pos + len]) {
                        cost[pos + len] = bits;
                        arrival[pos + len] = {len, offset};
                    }
                }
            }
            shorter = length;
        }
        std::swap(found, previous);
        previousCount = count;

        if (progress && pos >= nextProgress) {
            progress(pos, n);
            nextProgress = size_t(pos) + kProgressStep;
        }
    }

    // Walk the cheapest way back from the end, then write it forwards.
    std::vector<Match> steps;
    for (uint32_t p = n; p > 1; p -= arrival[p].length) steps.push_back(arrival[p]);
    std::reverse(steps.begin(), steps.end());
    WriteStream(data, steps, &out);

    // The bit count leaves out the padding of the last tag word, so in a corner the stream could
    // come out a byte longer than plain literals; never let it.
    const size_t literalBytes = size_t(n) + 2 * ((size_t(n) - 1 + 15) / 16);
    if (out.size() > literalBytes) {
        steps.assign(n - 1, Match{1, 0});
        out.clear();
        WriteStream(data, steps, &out);
    }
    if (progress) progress(n, n);
    return out;
}

std::vector<uint8_t> PackPayload(const uint8_t* data, size_t size, PackProgress progress) {
    std::vector<uint8_t> stream = PackStream(data, size, progress);
    std::vector<uint8_t> payload(kHeaderBytes + stream.size());
    std::memcpy(payload.data(), kMark, 4);
    const uint32_t size32 = uint32_t(size);
    for (int i = 0; i < 4; ++i) payload[4 + i] = uint8_t(size32 >> (8 * i));
    std::copy(stream.begin(), stream.end(), payload.begin() + kHeaderBytes);
    return payload;
}

bool IsPackedPayload(const uint8_t* payload, size_t payloadSize) {
    return payloadSize >= kHeaderBytes && std::memcmp(payload, kMark, 4) == 0;
}

bool UnpackPayload(const uint8_t* payload, size_t payloadSize, std::vector<uint8_t>* out) {
    out->clear();
    if (!IsPackedPayload(payload, payloadSize)) return false;
    const uint32_t size = LoadU32(payload + 4);
    // The player's buffer: unpacked size + 4 zero bytes, the slack a final match may spill into.
    std::vector<uint8_t> buffer(size_t(size) + 4, 0);
    const uint32_t written = Unpack(payload + kHeaderBytes, payload + payloadSize, buffer.data(),
                                    size, buffer.size());
    if (written != size) return false;
    out->assign(buffer.begin(), buffer.begin() + size);
    return true;
}
