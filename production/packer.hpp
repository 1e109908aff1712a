// Packer for the payload format that FetchBlock unpacks in the player.
//
// A packed payload is the mark "KLUV", the unpacked size (32-bit little-endian) and a stream:
// the first byte a literal, then control bits in 16-bit little-endian tag words (bit 15 first),
// a 0 bit for a literal byte, a 1 bit for a match (gamma-coded length - 2, gamma-coded offset
// high part + 2, offset low byte). Tag words sit in the stream at the point where the decoder
// first needs one of their bits, between the literal and offset bytes it reads.
//
// The packer chooses the cheapest parse the format allows: every code is static, so the exact bit
// cost of each literal and match is known in advance and a shortest-path search over positions,
// fed with every useful match (for each length, the nearest offset), gives the smallest stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Called from time to time during a pack with the input bytes parsed so far and the total; the last
// call has doneBytes == totalBytes.
using PackProgress = void (*)(size_t doneBytes, size_t totalBytes);

// Largest input the packer takes: its bit costs are 32-bit (at most 9 bits per byte plus one
// match), and no payload slot comes anywhere near this. Larger inputs throw std::length_error.
constexpr size_t kMaxPackInput = size_t(1) << 28;

// The stream alone (no mark, no size); empty for an empty input.
std::vector<uint8_t> PackStream(const uint8_t* data, size_t size, PackProgress progress = nullptr);

// Mark + unpacked size + stream: exactly 8 bytes for an empty input.
std::vector<uint8_t> PackPayload(const uint8_t* data, size_t size, PackProgress progress = nullptr);

// True when the payload opens with the four mark bytes and has room for the size field.
bool IsPackedPayload(const uint8_t* payload, size_t payloadSize);

// Unpacks a packed payload with the player's own Unpack. False (and out cleared) when the payload
// carries no mark or its stream does not decode to exactly the stored size within its bytes.
bool UnpackPayload(const uint8_t* payload, size_t payloadSize, std::vector<uint8_t>* out);
