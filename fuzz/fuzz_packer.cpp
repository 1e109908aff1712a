// Packs arbitrary bytes and unpacks them with the player's Unpack: the result must be the input,
// and the stream never longer than plain literals. The first input byte picks a repetition of the
// rest so that long runs and far repeats (the match tree's long-match paths) get exercised too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "payload/fetch.hpp"
#include "production/packer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input;
    if (size > 0) {
        const size_t copies = 1 + data[0] % 8;
        for (size_t c = 0; c < copies; ++c) input.insert(input.end(), data + 1, data + size);
        if (copies > 1 && !input.empty()) input[input.size() / 2] ^= 1;
    }
    const std::vector<uint8_t> payload = PackPayload(input.data(), input.size());
    const size_t n = input.size();
    const size_t literalBytes = n == 0 ? 0 : n + 2 * ((n - 1 + 15) / 16);
    if (payload.size() > 8 + literalBytes) std::abort();

    std::vector<uint8_t> out;
    if (!UnpackPayload(payload.data(), payload.size(), &out)) std::abort();
    if (out != input) std::abort();
    return 0;
}
