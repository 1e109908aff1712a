// The pseudo-random generator: PCG32 (XSH-RR output, 64-bit LCG state) with a fixed stream, so
// a 32-bit seed fixes every number that follows, on every machine.
//
// RandomInt(n) draws uniformly from 0..n with Lemire's multiply-and-reject method: the 64-bit
// product of a draw and the range keeps its high word; low words below 2^32 mod range are
// rejected, which removes the bias of a plain modulo.
#include "platform/platform.hpp"

namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ull;
constexpr uint64_t kIncrement = 1442695040888963407ull;  // odd: the stream

struct RandomState {
    uint64_t state = 0;
};
RandomState randomState;

uint32_t Next() {
    uint64_t old = randomState.state;
    randomState.state = old * kMultiplier + kIncrement;
    uint32_t xorShifted = uint32_t(((old >> 18) ^ old) >> 27);
    uint32_t rot = uint32_t(old >> 59);
    return (xorShifted >> rot) | (xorShifted << ((32 - rot) & 31));
}

}  // namespace

void SeedRandom(uint32_t seed) {
    // The reference PCG seeding: step once from 0, add the seed, step again.
    randomState.state = 0;
    Next();
    randomState.state += seed;
    Next();
}

int32_t RandomInt(int32_t n) {
    if (n <= 0) return 0;
    uint32_t range = uint32_t(n) + 1;  // at most 2^31
    uint64_t m = uint64_t(Next()) * range;
    uint32_t low = uint32_t(m);
    if (low < range) {
        uint32_t threshold = uint32_t(-range) % range;
        while (low < threshold) {
            m = uint64_t(Next()) * range;
            low = uint32_t(m);
        }
    }
    return int32_t(m >> 32);
}
