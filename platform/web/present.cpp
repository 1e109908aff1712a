// The present's pixel conversion of the web back end: a row of the back buffer into the canvas's
// RGBA bytes (R, G, B, A in memory, A = 255). RGB565 channels are widened by repeating their top
// bits, as PixelToColour does, so the canvas shows exactly the colours the other back ends show.
//
// This is the one per-pixel pass of a browser frame, so it runs eight pixels at a time with wasm
// SIMD where the build has it (-msimd128); the plain loop beside it is the reference and the
// remainder loop.
#include <cstdint>

#include "platform/web/web_internal.hpp"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace {

inline uint32_t Rgb565ToRgba(uint32_t p) {
    const uint32_t r5 = p >> 11, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
    const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
    return r | g << 8 | b << 16 | 0xFF000000u;
}

inline uint32_t Xrgb8888ToRgba(uint32_t p) {
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16 | 0xFF000000u;
}

}  // namespace

void ConvertRgb565ToRgba(const uint16_t* s, uint32_t* d, int n) {
    int i = 0;
#if defined(__wasm_simd128__)
    const v128_t mask5 = wasm_i16x8_splat(0x1F), mask6 = wasm_i16x8_splat(0x3F);
    const v128_t alpha = wasm_i16x8_splat(int16_t(0xFF00));
    for (; i + 8 <= n; i += 8) {
        const v128_t p = wasm_v128_load(s + i);
        const v128_t r5 = wasm_u16x8_shr(p, 11);
        const v128_t g6 = wasm_v128_and(wasm_u16x8_shr(p, 5), mask6);
        const v128_t b5 = wasm_v128_and(p, mask5);
        const v128_t r = wasm_v128_or(wasm_i16x8_shl(r5, 3), wasm_u16x8_shr(r5, 2));
        const v128_t g = wasm_v128_or(wasm_i16x8_shl(g6, 2), wasm_u16x8_shr(g6, 4));
        const v128_t b = wasm_v128_or(wasm_i16x8_shl(b5, 3), wasm_u16x8_shr(b5, 2));
        const v128_t rg = wasm_v128_or(r, wasm_i16x8_shl(g, 8));  // bytes R, G per pixel
        const v128_t ba = wasm_v128_or(b, alpha);                 // bytes B, A per pixel
        // Interleave the 16-bit halves: pixel k is (rg[k], ba[k]).
        wasm_v128_store(d + i, wasm_i16x8_shuffle(rg, ba, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(d + i + 4, wasm_i16x8_shuffle(rg, ba, 4, 12, 5, 13, 6, 14, 7, 15));
    }
#endif
    for (; i < n; ++i) d[i] = Rgb565ToRgba(s[i]);
}

void ConvertXrgb8888ToRgba(const uint32_t* s, uint32_t* d, int n) {
    int i = 0;
#if defined(__wasm_simd128__)
    const v128_t alpha = wasm_i32x4_splat(int32_t(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        // Bytes B, G, R, X per pixel become R, G, B, A.
        const v128_t p = wasm_v128_load(s + i);
        const v128_t swapped = wasm_i8x16_shuffle(p, p, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        wasm_v128_store(d + i, wasm_v128_or(wasm_v128_and(swapped, wasm_i32x4_splat(0x00FFFFFF)), alpha));
    }
#endif
    for (; i < n; ++i) d[i] = Xrgb8888ToRgba(s[i]);
}
