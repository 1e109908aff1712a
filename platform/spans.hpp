// Internal to platform/: the innermost span loops of keyed copies, keyed blends, keyed column copies
// and the present's format conversion, each in three builds: plain C++, SSE2 (every x86-64) and AVX2
// (chosen at run time when the processor has it); the keyed columns have a fourth, AVX-512, on
// processors with its byte, word and 256-bit forms. All give the same bytes; the plain one is the
// reference the tests hold the others to, and SetSimdLevel lets them (and benchmarks) pick one.
//
// Spans trust their arguments: both pointers cover n pixels and the ranges do not overlap.
#pragma once

#include <cstdint>

// Avx512: AVX-512's byte, word and 256-bit forms where a loop has them (the columns), AVX2's
// elsewhere.
enum class SimdLevel { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// The best level this processor and build can run.
SimdLevel BestSimdLevel();
// The level in use (the best one unless set lower).
SimdLevel CurrentSimdLevel();
// Uses `level`, held to BestSimdLevel(); for tests and benchmarks.
void SetSimdLevel(SimdLevel level);

// d[i] = s[i] wherever s[i] is not 0 (the colour key).
void KeyedSpan16(const uint16_t* s, uint16_t* d, int n);
void KeyedSpan32(const uint32_t* s, uint32_t* d, int n);

// d[i] = BlendPixel(s[i], d[i], a) wherever s[i] is not 0, for 0 <= a <= 255: per channel
// (s * a + d * (255 - a) + 127) / 255, on the 5/6/5-bit channel values for RGB565 and on the three
// 8-bit channels for XRGB8888 (whose top byte comes out 0).
void BlendKeyedSpan16(const uint16_t* s, uint16_t* d, int n, uint32_t a);
void BlendKeyedSpan32(const uint32_t* s, uint32_t* d, int n, uint32_t a);

// The keyed copy of a w x h rectangle: row j of the source (s + j * sp, pitches in bytes) onto row
// j of the destination as KeyedSpan does. Source and destination rows do not overlap.
void KeyedRect16(const uint8_t* s, long sp, uint8_t* d, long dp, int w, int h);
void KeyedRect32(const uint8_t* s, long sp, uint8_t* d, long dp, int w, int h);

// One rectangle of a KeyedPieces call: `width` pixels of each row from `source` on, shown from
// pixel `offset` of each destination row.
struct KeyedPiece {
    const uint8_t* source;
    int32_t offset, width;
};
// Keyed copies of `count` rectangles of `rows` rows that share their destination rows (a line of
// glyphs), in one call: for each piece in order and j < rows, row j of the piece
// (source + j * srcPitch) onto destination row j (dst + j * dstPitch) from its offset on, as
// KeyedSpan does. Pieces may overlap one another in the destination (the later one is copied
// later, as with a call per piece), never their sources.
void KeyedPieces16(const KeyedPiece* pieces, int count, long srcPitch, int rows, uint8_t* dst, long dstPitch);
void KeyedPieces32(const KeyedPiece* pieces, int count, long srcPitch, int rows, uint8_t* dst, long dstPitch);

// Keyed copies of `count` adjacent one-pixel source columns into as many adjacent destination
// columns, each moved to its own rows (a wave scroller's strips): for k < count and j < rows, the
// source pixel (k, j) goes to the destination pixel (k, tops[k] + j) unless it is 0 or that row
// lies outside clipTop..clipBottom - 1. `src` points at row 0 of the first source column, `dst` at
// row 0 of the first destination column; pitches are in bytes. The caller keeps every pixel
// inside: rows * srcPitch below 2^31, the count columns within both surfaces' rows, and the
// destination rows clipTop..clipBottom - 1 inside the destination.
void KeyedColumns16(const uint8_t* src, long srcPitch, int rows, int count, const int32_t* tops, uint8_t* dst,
                    long dstPitch, int clipTop, int clipBottom);
void KeyedColumns32(const uint8_t* src, long srcPitch, int rows, int count, const int32_t* tops, uint8_t* dst,
                    long dstPitch, int clipTop, int clipBottom);

// The run of one-pixel strips at the start of `strips` (four int32 each: sourceX, width, x, y, a
// SpriteStrip's fields), at most `most` of them: strip n belongs to it while its width is 1, its
// sourceX is sourceX0 + n, its x is x0 + n and yLow <= y <= yHigh. Writes tops[n] = y - rowShift
// for each and returns the run's length. The caller keeps sourceX0 + most, x0 + most and
// y - rowShift for every such y inside int32.
int OnePixelStrips(const void* strips, int most, int32_t sourceX0, int32_t x0, int32_t yLow, int32_t yHigh,
                   int32_t rowShift, int32_t* tops);

// Opaque copies of `count` one-pixel columns of `rows` pixels each into as many adjacent
// destination columns, from row 0 down: destination pixel (k, j) becomes the pixel at
// sources[k] + j * step (bytes; a one-pixel-wide surface's pitch). `dst` points at pixel (0, 0) of
// the first destination column. Sources and destination do not overlap.
void CopyColumns16(const uint8_t* const* sources, long step, int count, int rows, uint8_t* dst, long dstPitch);
void CopyColumns32(const uint8_t* const* sources, long step, int count, int rows, uint8_t* dst, long dstPitch);

// A texture row stretched into `row` by runs of one texel: for r < runs, the pixels
// starts[r] .. starts[r + 1] - 1 of `row` all become t[texels[r]]; starts rises from 0 and
// starts[runs] is the stretched row's length. The vector builds store whole vectors from each
// run's start, so `row` has kStretchSlack pixels of room past that length, left unspecified.
constexpr int kStretchSlack = 32;
void StretchRow16(const uint16_t* t, const uint32_t* texels, const uint32_t* starts, int runs, uint16_t* row);
void StretchRow32(const uint32_t* t, const uint32_t* texels, const uint32_t* starts, int runs, uint32_t* row);

// RGB565 to XRGB8888, each channel widened by repeating its top bits (0x1F -> 0xFF, 0 -> 0), as
// PixelToColour does and as SDL_ConvertPixels does.
void ConvertRgb565ToXrgb8888(const uint16_t* s, uint32_t* d, int n);
