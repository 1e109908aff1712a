// Internal to platform/: the innermost span loops of keyed copies, keyed blends, keyed column copies
// and the present's format conversion, each in three builds: plain C++, SSE2 (every x86-64) and AVX2
// (chosen at run time when the processor has it). All three give the same bytes; the plain one is
// the reference the tests hold the others to, and SetSimdLevel lets them (and benchmarks) pick one.
//
// Spans trust their arguments: both pointers cover n pixels and the ranges do not overlap.
#pragma once

#include <cstdint>

enum class SimdLevel { Scalar = 0, Sse2 = 1, Avx2 = 2 };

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

// Keyed copies of kSpanColumns one-pixel source columns into as many adjacent destination columns:
// for k < kSpanColumns and j < rows, the source pixel (sourceX[k], j) goes to the destination pixel
// (k, tops[k] + j) unless it is 0. `src` and `dst` point at pixel (0, 0) of their surfaces (dst at
// the first of the columns); pitches are in bytes. The caller keeps every pixel inside: tops[k] >= 0
// and tops[k] + rows within the destination, sourceX[k] within the source, rows * srcPitch below
// 2^31, and for 16-bit pixels one more pixel after each sourceX[k] inside the source row's pitch
// (the vector build reads pixels in 32-bit lanes).
constexpr int kSpanColumns = 8;
void KeyedColumns16(const uint8_t* src, long srcPitch, int rows, const int32_t* sourceX, const int32_t* tops,
                    uint8_t* dst, long dstPitch);
void KeyedColumns32(const uint8_t* src, long srcPitch, int rows, const int32_t* sourceX, const int32_t* tops,
                    uint8_t* dst, long dstPitch);

// RGB565 to XRGB8888, each channel widened by repeating its top bits (0x1F -> 0xFF, 0 -> 0), as
// PixelToColour does and as SDL_ConvertPixels does.
void ConvertRgb565ToXrgb8888(const uint16_t* s, uint32_t* d, int n);
