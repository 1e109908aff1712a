// Span loops in plain C++, SSE2 and AVX2, and the choice between them.
//
// The blends are exact, not approximations: with 16-bit lanes every channel sum
// s * a + d * (255 - a) + 127 is at most 65152, which fits, and for such x the quotient x / 255 is
// (x * 0x8081) >> 23, i.e. the high half of a 16 x 16-bit product shifted right by 7. XRGB8888
// pixels are unpacked to one channel per lane (the top byte rides along and is masked off);
// RGB565 pixels are split into their three fields, which keeps the 5/6/5 rounding of the formula.
// Keyed pixels are selected back from the destination after the whole vector was computed; the
// destination is read and written in full, which is harmless: a span lies in one row, and when a
// frame is drawn in bands each row belongs to one thread.
//
// The AVX2 builds are compiled for that instruction set alone (function attributes) and are only
// called after the processor said it has it; everything else keeps to the x86-64 baseline.
#include "platform/spans.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define INTRO_X86 1
#define INTRO_SSE2 1
#elif defined(__EMSCRIPTEN__) && defined(__SSE2__)
// The web build (-msimd128 -msse2): emscripten's SSE2 header maps these intrinsics onto wasm SIMD,
// so the SSE2 level serves there too (no AVX2: wasm vectors are 128 bits).
#include <emmintrin.h>
#define INTRO_SSE2 1
#endif

namespace {

inline uint32_t Mix(uint32_t s, uint32_t d, uint32_t a) { return (s * a + d * (255 - a) + 127) / 255; }

// ---- Plain C++ -------------------------------------------------------------------------------------

template <typename T>
void KeyedScalar(const T* s, T* d, int n) {
    for (int i = 0; i < n; ++i)
        if (s[i] != 0) d[i] = s[i];
}

void Blend16Scalar(const uint16_t* s, uint16_t* d, int n, uint32_t a) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = s[i], q = d[i];
        if (p == 0) continue;
        const uint32_t r = Mix(p >> 11, q >> 11, a);
        const uint32_t g = Mix((p >> 5) & 0x3F, (q >> 5) & 0x3F, a);
        const uint32_t b = Mix(p & 0x1F, q & 0x1F, a);
        d[i] = uint16_t((r << 11) | (g << 5) | b);
    }
}

void Blend32Scalar(const uint32_t* s, uint32_t* d, int n, uint32_t a) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = s[i], q = d[i];
        if (p == 0) continue;
        const uint32_t r = Mix((p >> 16) & 0xFF, (q >> 16) & 0xFF, a);
        const uint32_t g = Mix((p >> 8) & 0xFF, (q >> 8) & 0xFF, a);
        const uint32_t b = Mix(p & 0xFF, q & 0xFF, a);
        d[i] = (r << 16) | (g << 8) | b;
    }
}

template <typename T>
void KeyedRectScalar(const uint8_t* s, long sp, uint8_t* d, long dp, int w, int h) {
    for (int j = 0; j < h; ++j, s += sp, d += dp) KeyedScalar(reinterpret_cast<const T*>(s), reinterpret_cast<T*>(d), w);
}

// Piece after piece, each a row at a time, in one call: the call, the clipping and the choice of
// loop per glyph are gone. (The vector builds take adjacent pieces of one width together, a row of
// them at a time; see PiecesGrouped.)
template <typename T>
void PiecesScalar(const KeyedPiece* pieces, int count, long sp, int rows, uint8_t* dst, long dp) {
    for (int k = 0; k < count; ++k) {
        const uint8_t* s = pieces[k].source;
        uint8_t* d = dst + long(pieces[k].offset) * long(sizeof(T));
        for (int j = 0; j < rows; ++j, s += sp, d += dp)
            KeyedScalar(reinterpret_cast<const T*>(s), reinterpret_cast<T*>(d), pieces[k].width);
    }
}

// Column after column, each clipped to the rows that may be written.
template <typename T>
void ColumnsScalar(const uint8_t* src, long sp, int rows, int count, const int32_t* tops, uint8_t* dst, long dp,
                   int clipTop, int clipBottom) {
    for (int k = 0; k < count; ++k) {
        const int64_t top = tops[k];
        const int64_t j0 = std::max<int64_t>(0, clipTop - top), j1 = std::min<int64_t>(rows, clipBottom - top);
        if (j0 >= j1) continue;
        const uint8_t* s = src + j0 * sp + long(k) * long(sizeof(T));
        uint8_t* d = dst + (top + j0) * dp + long(k) * long(sizeof(T));
        for (int64_t j = j0; j < j1; ++j, s += sp, d += dp) {
            const T p = *reinterpret_cast<const T*>(s);
            T* q = reinterpret_cast<T*>(d);
            *q = p != 0 ? p : *q;  // a select: glyph edges would keep a branch mispredicting
        }
    }
}

// Row after row: the sources (one column of a few thousand pixels) stay in the cache, and the
// destination is written in order instead of a column at a time, whose rows a power of two apart
// would fight over the same few cache sets.
template <typename T>
void CopyColumnsPart(const uint8_t* const* sources, long step, int k0, int k1, int j0, int j1, uint8_t* dst, long dp) {
    for (int j = j0; j < j1; ++j)
        for (int k = k0; k < k1; ++k)
            reinterpret_cast<T*>(dst + long(j) * dp)[k] = *reinterpret_cast<const T*>(sources[k] + long(j) * step);
}
template <typename T>
void CopyColumnsScalar(const uint8_t* const* sources, long step, int count, int rows, uint8_t* dst, long dp) {
    CopyColumnsPart<T>(sources, step, 0, count, 0, rows, dst, dp);
}

// Strips of four int32 each (sourceX, width, x, y), read as bytes: the caller's array is of its own
// struct type.
inline int32_t StripField(const uint8_t* strips, int n, int field) {
    int32_t v;
    std::memcpy(&v, strips + size_t(n) * 16 + size_t(field) * 4, 4);
    return v;
}

int OnePixelStripsScalar(const uint8_t* strips, int n, int most, int32_t sourceX0, int32_t x0, int32_t yLow,
                         int32_t yHigh, int32_t rowShift, int32_t* tops) {
    for (; n < most; ++n) {
        const int32_t y = StripField(strips, n, 3);
        if (StripField(strips, n, 1) != 1 || StripField(strips, n, 0) != sourceX0 + n ||
            StripField(strips, n, 2) != x0 + n || y < yLow || y > yHigh)
            break;
        tops[n] = y - rowShift;
    }
    return n;
}

template <typename T>
void StretchScalar(const T* t, const uint32_t* texels, const uint32_t* starts, int runs, T* row) {
    for (int r = 0; r < runs; ++r) std::fill(row + starts[r], row + starts[r + 1], t[texels[r]]);
}

inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

void ConvertScalar(const uint16_t* s, uint32_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = s[i];
        d[i] = (Widen5(p >> 11) << 16) | (Widen6((p >> 5) & 0x3F) << 8) | Widen5(p & 0x1F);
    }
}

#if INTRO_SSE2
// ---- SSE2 ------------------------------------------------------------------------------------------

#if INTRO_X86
inline __m128i Div255(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(int16_t(0x8081))), 7); }
#else
// wasm SIMD has no 16-bit multiply-high (emscripten makes _mm_mulhi_epu16 of two widening multiplies
// and a shuffle); for the sums here (at most 65152) x / 255 is also (x + 1 + (x >> 8)) >> 8, exactly.
inline __m128i Div255(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}
#endif

// Tails: a span of at least one vector ends with a vector that overlaps the one before it. A keyed
// copy may be applied twice to a pixel; a blend may not, so the blends compute their last vector
// from the untouched destination first and store it after the loop (the overlap gets the same
// values twice).

template <typename T>
inline __m128i Keyed128(__m128i sv, __m128i dv) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i key = sizeof(T) == 2 ? _mm_cmpeq_epi16(sv, zero) : _mm_cmpeq_epi32(sv, zero);
    return _mm_or_si128(_mm_and_si128(key, dv), _mm_andnot_si128(key, sv));
}

// kOpaque as for the AVX2 build below.
template <typename T, bool kOpaque = true>
void KeyedSse2(const T* s, T* d, int n) {
    constexpr int kLanes = 16 / int(sizeof(T));
    if (n < kLanes) {
        KeyedScalar(s, d, n);
        return;
    }
    auto step = [&](int i) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i zero = _mm_setzero_si128();
        const __m128i key = sizeof(T) == 2 ? _mm_cmpeq_epi16(sv, zero) : _mm_cmpeq_epi32(sv, zero);
        if (kOpaque && _mm_movemask_epi8(key) == 0) return _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_and_si128(key, dv), _mm_andnot_si128(key, sv)));
    };
    for (int i = 0; i < n - kLanes; i += kLanes) step(i);
    step(n - kLanes);
}
void Keyed16Sse2(const uint16_t* s, uint16_t* d, int n) { KeyedSse2(s, d, n); }
void Keyed32Sse2(const uint32_t* s, uint32_t* d, int n) { KeyedSse2(s, d, n); }
// One row of a rectangle: whole vector pairs when the width is made of them (a glyph), as in the
// AVX2 build; else the span loop without the opaque test.
template <typename T>
__attribute__((always_inline)) inline void KeyedRowSse2(const T* s, T* d, int w) {
    constexpr int kLanes = 16 / int(sizeof(T));
    if (w % (2 * kLanes) != 0) return KeyedSse2<T, false>(s, d, w);
    for (int i = 0; i < w / kLanes; i += 2) {
        __m128i* q = reinterpret_cast<__m128i*>(d) + i;
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s) + i);
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s) + i + 1);
        const __m128i d0 = _mm_loadu_si128(q), d1 = _mm_loadu_si128(q + 1);
        _mm_storeu_si128(q, Keyed128<T>(s0, d0));
        _mm_storeu_si128(q + 1, Keyed128<T>(s1, d1));
    }
}
template <typename T>
void KeyedRectSse2(const uint8_t* s, long sp, uint8_t* d, long dp, int w, int h) {
    for (int j = 0; j < h; ++j, s += sp, d += dp) KeyedRowSse2(reinterpret_cast<const T*>(s), reinterpret_cast<T*>(d), w);
}
// A line of glyphs is mostly pieces of one width side by side. Adjacent pieces 1, 2, 4 or 8 vectors
// wide go in groups of up to 16 vectors a row (256 bytes with SSE2, 512 with AVX2), copied a row of
// the whole group at a time: the group's stretch of a frame row is loaded and stored in order.
// Glyph after glyph (the loop before) took each frame line alone and, when the font's rows and the
// frame's rows met at the same addresses modulo 4 KB (as in the effects benchmark), had the font's
// loads wait behind the frame's stores; the whole line a row at a time loses that much again to
// the work per piece.
//
// The keyed select in three operations: where the key is, the source is 0, so or-ing in the
// destination under the key mask gives it back.
template <typename T>
inline __m128i KeyedOr128(__m128i sv, __m128i dv) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i key = sizeof(T) == 2 ? _mm_cmpeq_epi16(sv, zero) : _mm_cmpeq_epi32(sv, zero);
    return _mm_or_si128(sv, _mm_and_si128(key, dv));
}

// GroupSse2<T, kVectors, kGroup>::Rows: kGroup adjacent pieces of kVectors vectors each, all
// rows; the pieces' destination starts at d. Two rows at a time, in chunks of four vectors of
// each, the chunk's loads before its stores: in a loop of the kernel alone, 12 % faster than a
// row at a time in chunks of eight, and up to 40 % faster than three or four rows, a vector at a
// time or a whole group row at once (with AVX2 the shapes measured the same).
template <typename T, int kVectors, int kGroup>
struct GroupSse2 {
    static void Rows(const KeyedPiece* pieces, long sp, int rows, uint8_t* d, long dp) {
        constexpr int kRow = kVectors * kGroup, kChunk = kRow < 4 ? kRow : 4;
        const uint8_t* s[kGroup];
#pragma GCC unroll 16
        for (int g = 0; g < kGroup; ++g) s[g] = pieces[g].source;
        auto from = [&](int v, int j) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[v / kVectors] + long(j) * sp) + v % kVectors);
        };
        int j = 0;
        for (; j + 2 <= rows; j += 2, d += 2 * dp) {
#pragma GCC unroll 16
            for (int c = 0; c < kRow; c += kChunk) {
                __m128i a[2][kChunk], b[2][kChunk];
#pragma GCC unroll 2
                for (int r = 0; r < 2; ++r)
#pragma GCC unroll 4
                    for (int v = 0; v < kChunk; ++v) a[r][v] = from(c + v, j + r);
#pragma GCC unroll 2
                for (int r = 0; r < 2; ++r)
#pragma GCC unroll 4
                    for (int v = 0; v < kChunk; ++v) b[r][v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + r * dp) + c + v);
#pragma GCC unroll 2
                for (int r = 0; r < 2; ++r)
#pragma GCC unroll 4
                    for (int v = 0; v < kChunk; ++v)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + r * dp) + c + v, KeyedOr128<T>(a[r][v], b[r][v]));
            }
        }
        if (j < rows)
            for (int v = 0; v < kRow; ++v) {
                __m128i* q = reinterpret_cast<__m128i*>(d) + v;
                _mm_storeu_si128(q, KeyedOr128<T>(from(v, j), _mm_loadu_si128(q)));
            }
    }
};

// The pieces in order: groups where they allow (as many adjacent pieces of the same width as make
// at most kMostVectors vectors a row, taken in powers of two), else a piece a row at a time with
// `row`, its rows asked for eight ahead (glyph rows lie a frame's pitch apart, too far for the
// processor's own stride prefetching).
template <typename T, int kLanes, template <typename, int, int> class Group, typename Row>
inline void PiecesGrouped(const KeyedPiece* pieces, int count, long sp, int rows, uint8_t* dst, long dp, Row row) {
    constexpr int kMostVectors = 16;
    for (int k = 0; k < count;) {
        const int w = pieces[k].width, vectors = w / kLanes;
        uint8_t* d = dst + long(pieces[k].offset) * long(sizeof(T));
        if (w % kLanes != 0 || (vectors != 1 && vectors != 2 && vectors != 4 && vectors != 8)) {
            const uint8_t* s = pieces[k].source;
            for (int j = 0; j < rows; ++j, s += sp, d += dp) {
                __builtin_prefetch(d + 8 * dp, 1);
                __builtin_prefetch(s + 8 * sp, 0);
                row(reinterpret_cast<const T*>(s), reinterpret_cast<T*>(d), w);
            }
            ++k;
            continue;
        }
        int n = 1;
        while (n < kMostVectors / vectors && k + n < count && pieces[k + n].width == w &&
               pieces[k + n].offset == pieces[k + n - 1].offset + w)
            ++n;
        const int group = n >= 16 ? 16 : n >= 8 ? 8 : n >= 4 ? 4 : n >= 2 ? 2 : 1;
        switch (vectors * 16 + group) {
            case 0x11: Group<T, 1, 1>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x12: Group<T, 1, 2>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x14: Group<T, 1, 4>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x18: Group<T, 1, 8>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x20: Group<T, 1, 16>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x21: Group<T, 2, 1>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x22: Group<T, 2, 2>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x24: Group<T, 2, 4>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x28: Group<T, 2, 8>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x41: Group<T, 4, 1>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x42: Group<T, 4, 2>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x44: Group<T, 4, 4>::Rows(pieces + k, sp, rows, d, dp); break;
            case 0x81: Group<T, 8, 1>::Rows(pieces + k, sp, rows, d, dp); break;
            default: Group<T, 8, 2>::Rows(pieces + k, sp, rows, d, dp); break;
        }
        k += group;
    }
}

template <typename T>
__attribute__((flatten)) void PiecesSse2(const KeyedPiece* pieces, int count, long sp, int rows, uint8_t* dst, long dp) {
    PiecesGrouped<T, 16 / int(sizeof(T)), GroupSse2>(pieces, count, sp, rows, dst, dp,
                              [](const T* s, T* d, int w) { KeyedRowSse2(s, d, w); });
}

struct BlendWeights128 {
    explicit BlendWeights128(uint32_t a)
        : wa(_mm_set1_epi16(int16_t(a))), wb(_mm_set1_epi16(int16_t(255 - a))), half(_mm_set1_epi16(127)) {}
    __m128i Mix(__m128i sc, __m128i dc) const {
        return Div255(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sc, wa), _mm_mullo_epi16(dc, wb)), half));
    }
    __m128i wa, wb, half;
};

inline __m128i Blend16x8(__m128i sv, __m128i dv, const BlendWeights128& w) {
    const __m128i m6 = _mm_set1_epi16(0x3F), m5 = _mm_set1_epi16(0x1F);
    const __m128i r = w.Mix(_mm_srli_epi16(sv, 11), _mm_srli_epi16(dv, 11));
    const __m128i g = w.Mix(_mm_and_si128(_mm_srli_epi16(sv, 5), m6), _mm_and_si128(_mm_srli_epi16(dv, 5), m6));
    const __m128i b = w.Mix(_mm_and_si128(sv, m5), _mm_and_si128(dv, m5));
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
}

inline __m128i Blend32x4(__m128i sv, __m128i dv, const BlendWeights128& w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = w.Mix(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    const __m128i hi = w.Mix(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    return _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
}

template <typename T, typename Scalar>
void BlendSse2(const T* s, T* d, int n, uint32_t a, Scalar scalar) {
    constexpr int kLanes = 16 / int(sizeof(T));
    if (n < kLanes) {
        scalar(s, d, n, a);
        return;
    }
    const BlendWeights128 w(a);
    auto blend = [&](int i) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i out = sizeof(T) == 2 ? Blend16x8(sv, dv, w) : Blend32x4(sv, dv, w);
        // Keyed texels keep the destination: select it back under the key mask.
        const __m128i key = sizeof(T) == 2 ? _mm_cmpeq_epi16(sv, _mm_setzero_si128()) : _mm_cmpeq_epi32(sv, _mm_setzero_si128());
        return _mm_or_si128(_mm_and_si128(key, dv), _mm_andnot_si128(key, out));
    };
    const int last = n - kLanes;
    const __m128i tail = blend(last);
    for (int i = 0; i < last; i += kLanes) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), blend(i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + last), tail);
}
void Blend16Sse2(const uint16_t* s, uint16_t* d, int n, uint32_t a) { BlendSse2(s, d, n, a, Blend16Scalar); }
void Blend32Sse2(const uint32_t* s, uint32_t* d, int n, uint32_t a) { BlendSse2(s, d, n, a, Blend32Scalar); }

// The vector builds of the columns turn them twice: a batch of adjacent source columns is
// transposed into a scratch of columns, each laid out top to bottom with its own offset (its top
// below the batch's highest) and the key above and below it; transposing that scratch back gives
// whole destination rows, stored as keyed vectors. Moving a column down is then a change of address
// instead of a read and a write per pixel on rows of its own. `Forward` transposes kGroup source
// rows of kLanes columns into the scratch, `Back` kGroup scratch rows into n destination rows.
constexpr int kColumnSpan = 256;                      // rows a batch's scratch holds
constexpr int kColumnStride = kColumnSpan + 24;       // one scratch column, with room to read and clear past it

// Columns that lie close together (a wave's neighbouring strips are a row or less apart) are not
// turned at all. A batch of kLanes columns is then one vector of each source row, and destination
// row lo + r takes column k from source row r - offset[k]. Each column is moved down by its offset
// as a barrel shifter moves bits, a power of two at a time: the stage for 2^t takes, in the columns
// whose offset has bit t, the row 2^t above instead of the row itself. Shifts add up, so the order
// of the stages does not matter; the largest reads the source rows, and each smaller one keeps the
// last 2^t rows of the stage before it in registers. A destination row costs a select per bit of
// the batch's spread and its keyed store, and no shuffles, where turning costs about six shuffles
// per row and column vector. `Ops` holds the level's vector operations; they take and give their
// vectors by reference, since this template itself is compiled for no particular level (it is
// inlined into each level's function, where they are inlined in turn). A select is three
// instructions in SSE2 and one blend in AVX2 (three micro-operations on recent Intel cores), and a
// batch spread over many rows has many rows to select: each level shifts the spreads up to the
// number of bits (kMaxStages) where that still beats turning (timed on the benchmark's steep and
// gentle waves, one bit more and one fewer), and turns the others.
//
// The rows are walked by byte offsets, with no multiplication per row. Source rows above and below
// the source (the first rows of the largest stage, the last rows of the spread) are read from a row
// of the key instead, so that those rows need no branch of their own. Every destination row between
// the first and last loads and stores its whole vector even where all of it is the key: a row of
// the frame belongs to one thread, and the test cost more than the store on the wave of the
// productions, whose rows are seldom wholly transparent.
alignas(64) const uint8_t kKeyRow[64] = {};

template <typename T, typename Ops, int kStages>
__attribute__((always_inline)) inline void ColumnsShifted(const uint8_t* s, long sp, int rows, const int32_t* offset,
                                                          uint8_t* d, int64_t lo, long dp, int first, int last) {
    using V = typename Ops::V;
    if constexpr (kStages == 0) {
        long from = long(first) * sp, to = long(lo + first) * dp;
        for (int r = first; r < last; ++r, from += sp, to += dp) {
            V v;
            Ops::Load(v, s + from);
            Ops::template StoreKeyed<T>(d + to, v);
        }
    } else {
        constexpr int kTop = 1 << (kStages - 1);                   // the first stage's shift
        constexpr int kBehind = kTop - 1;                           // rows the rings carry a row's past
        constexpr int kRing = kStages > 1 ? 1 << (kStages - 2) : 1;  // the longest ring, and the unrolling
        typename Ops::M mask[kStages];
        Ops::template Masks<T, kStages>(offset, mask);
        // hist[t][r % 2^t] holds the output of stage t + 1 for row r - 2^t; rows above the source are
        // the key.
        V hist[kStages > 1 ? kStages - 1 : 1][kRing];
        for (auto& ring : hist)
            for (V& v : ring) Ops::Zero(v);
        // A row depends on the kBehind rows above it through the rings: start that far above the
        // first one drawn (on a multiple of kRing, which keeps the ring slots fixed in the unrolled
        // body). `from` is source row y's offset, `to` destination row lo + y's.
        int y = std::max(0, first - kBehind) / kRing * kRing;
        long from = long(y) * sp, to = long(lo + y) * dp;
        constexpr long kUp = long(kTop);
        // kRing rows from y on; `checked` is a constant at each call, so the loop between the first
        // and last rows tests neither the source's rows nor the clip.
        auto step = [&](int y, bool checked) __attribute__((always_inline)) {
#pragma GCC unroll 8
            for (int u = 0; u < kRing; ++u) {
                const int r = y + u;
                const long at = from + long(u) * sp;
                V v, up;
                Ops::Load(v, !checked || unsigned(r) < unsigned(rows) ? s + at : kKeyRow);
                Ops::Load(up, !checked || unsigned(r - kTop) < unsigned(rows) ? s + (at - kUp * sp) : kKeyRow);
                Ops::template Select<T>(v, mask[kStages - 1], up);
#pragma GCC unroll 8
                for (int t = kStages - 2; t >= 0; --t) {
                    V& slot = hist[t][u & ((1 << t) - 1)];
                    const V above = slot;
                    slot = v;
                    Ops::template Select<T>(v, mask[t], above);
                }
                if (!checked || (r >= first && r < last)) Ops::template StoreKeyedAlways<T>(d + (to + long(u) * dp), v);
            }
            from += kRing * sp;
            to += kRing * dp;
        };
        for (; y < last && (y < kTop || y < first); y += kRing) step(y, true);
        for (const int end = std::min(rows, last); y + kRing <= end; y += kRing) step(y, false);
        for (; y < last; y += kRing) step(y, true);
    }
}

template <typename T, typename Ops, int kStages>
__attribute__((always_inline)) inline void ColumnsShiftedBy(int stages, const uint8_t* s, long sp, int rows,
                                                            const int32_t* offset, uint8_t* d, int64_t lo, long dp,
                                                            int first, int last) {
    if constexpr (kStages > 0)
        if (stages < kStages)
            return ColumnsShiftedBy<T, Ops, kStages - 1>(stages, s, sp, rows, offset, d, lo, dp, first, last);
    ColumnsShifted<T, Ops, kStages>(s, sp, rows, offset, d, lo, dp, first, last);
}

// Inlined into each level's function, where its transpositions are inlined in turn.
template <typename T, int kLanes, int kGroup, auto forward, auto back, typename Ops, int kMaxStages>
__attribute__((always_inline)) inline void ColumnsTurned(const uint8_t* src, long sp, int rows, int count,
                                                         const int32_t* tops, uint8_t* dst, long dp, int clipTop,
                                                         int clipBottom) {
    alignas(32) T cells[kLanes * kColumnStride];
    // Each batch's least and greatest tops first, in a pass of their own: the batch's rows start
    // from its least top, and worked out just before them they would hold back each batch's first
    // loads by the whole reduction (a third of the time of a batch of level columns).
    constexpr int kRanges = 64;
    int32_t least[kRanges], most[kRanges];
    int b = 0;
    for (int g = kRanges; b + kLanes <= count; b += kLanes, ++g) {
        if (g == kRanges) {
            for (int i = 0, c = b; i < kRanges && c + kLanes <= count; ++i, c += kLanes)
                Ops::template Range<kLanes>(tops + c, least[i], most[i]);
            g = 0;
        }
        const int32_t* t = tops + b;
        const int32_t lo32 = least[g], hi32 = most[g];
        const int64_t lo = lo32, hi = hi32;
        const int64_t y0 = std::max<int64_t>(lo, clipTop), y1 = std::min<int64_t>(hi + rows, clipBottom);
        if (y0 >= y1) continue;
        const int64_t span = hi - lo + rows;
        const uint8_t* s = src + long(b) * long(sizeof(T));
        uint8_t* d = dst + long(b) * long(sizeof(T));
        if (hi - lo < (int64_t(1) << kMaxStages)) {
            alignas(32) int32_t offset[kLanes];
            Ops::template Offsets<kLanes>(t, lo32, offset);
            const int spread = int(hi - lo);
            const int stages = spread == 0 ? 0 : 32 - __builtin_clz(unsigned(spread));
            ColumnsShiftedBy<T, Ops, kMaxStages>(stages, s, sp, rows, offset, d, lo, dp, int(y0 - lo), int(y1 - lo));
            continue;
        }
        if (span > kColumnSpan || rows < kGroup) {  // columns far apart, or too short to turn
            ColumnsScalar<T>(s, sp, rows, kLanes, t, d, dp, clipTop, clipBottom);
            continue;
        }
        int32_t offset[kLanes];
        const int64_t filled = span + kGroup;  // the back transposition reads up to kGroup - 1 rows past the span
        // The key above and below each column, in whole vectors (a call per column would cost more
        // than the column): those above may reach into the column's rows, written right after.
        constexpr int kPerVector = 16 / int(sizeof(T));
        const __m128i zero = _mm_setzero_si128();
        for (int k = 0; k < kLanes; ++k) {
            offset[k] = int32_t(t[k] - lo);
            T* c = cells + k * kColumnStride;
            for (int i = 0; i < offset[k]; i += kPerVector) _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i), zero);
            for (int64_t i = offset[k] + rows; i < filled; i += kPerVector)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(c + i), zero);
        }
        int r = 0;
        for (; r + kGroup <= rows; r += kGroup) forward(s + long(r) * sp, sp, cells + r, offset);
        for (; r < rows; ++r)
            for (int k = 0; k < kLanes; ++k)
                cells[k * kColumnStride + offset[k] + r] = reinterpret_cast<const T*>(s + long(r) * sp)[k];
        for (int64_t y = y0; y < y1; y += kGroup)
            back(cells + (y - lo), d + y * dp, dp, int(std::min<int64_t>(kGroup, y1 - y)));
    }
    if (b < count)
        ColumnsScalar<T>(src + long(b) * long(sizeof(T)), sp, rows, count - b, tops + b, dst + long(b) * long(sizeof(T)),
                         dp, clipTop, clipBottom);
}

// 8 x 8 16-bit pixels (AVX2 does two such blocks at once, one per 128-bit lane).
__attribute__((always_inline)) inline void Transpose16Sse2(__m128i a[8]) {
    __m128i b[8], c[8];
    for (int i = 0; i < 4; ++i) {
        b[2 * i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
        b[2 * i + 1] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        c[4 * i] = _mm_unpacklo_epi32(b[4 * i], b[4 * i + 2]);
        c[4 * i + 1] = _mm_unpackhi_epi32(b[4 * i], b[4 * i + 2]);
        c[4 * i + 2] = _mm_unpacklo_epi32(b[4 * i + 1], b[4 * i + 3]);
        c[4 * i + 3] = _mm_unpackhi_epi32(b[4 * i + 1], b[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm_unpacklo_epi64(c[i], c[i + 4]);
        a[2 * i + 1] = _mm_unpackhi_epi64(c[i], c[i + 4]);
    }
}

// 4 x 4 32-bit pixels.
__attribute__((always_inline)) inline void Transpose32Sse2(__m128i a[4]) {
    const __m128i t0 = _mm_unpacklo_epi32(a[0], a[1]), t1 = _mm_unpackhi_epi32(a[0], a[1]);
    const __m128i t2 = _mm_unpacklo_epi32(a[2], a[3]), t3 = _mm_unpackhi_epi32(a[2], a[3]);
    a[0] = _mm_unpacklo_epi64(t0, t2);
    a[1] = _mm_unpackhi_epi64(t0, t2);
    a[2] = _mm_unpacklo_epi64(t1, t3);
    a[3] = _mm_unpackhi_epi64(t1, t3);
}

// The shifted batches' vector operations. StoreKeyed leaves a wholly transparent destination row
// (above or below the letters, between them) untouched; StoreKeyedAlways, for the shifted rows,
// stores it back unchanged.
struct ShiftSse2 {
    using V = __m128i;
    // SSE2 has no 32-bit minimum or maximum: a compare and a select.
    static __m128i Min32(__m128i a, __m128i b) {
        const __m128i g = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(g, b), _mm_andnot_si128(g, a));
    }
    static __m128i Max32(__m128i a, __m128i b) {
        const __m128i g = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(g, a), _mm_andnot_si128(g, b));
    }
    // The least and greatest of kLanes tops.
    template <int kLanes>
    static void Range(const int32_t* t, int32_t& lo, int32_t& hi) {
        __m128i mn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), mx = mn;
        if constexpr (kLanes == 8) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4));
            mn = Min32(mn, b);
            mx = Max32(mx, b);
        }
        mn = Min32(mn, _mm_shuffle_epi32(mn, 0x4E));
        mx = Max32(mx, _mm_shuffle_epi32(mx, 0x4E));
        mn = Min32(mn, _mm_shuffle_epi32(mn, 0xB1));
        mx = Max32(mx, _mm_shuffle_epi32(mx, 0xB1));
        lo = _mm_cvtsi128_si32(mn);
        hi = _mm_cvtsi128_si32(mx);
    }
    template <int kLanes>
    static void Offsets(const int32_t* t, int32_t lo, int32_t* offset) {
        const __m128i l = _mm_set1_epi32(lo);
        for (int k = 0; k < kLanes; k += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(offset + k),
                             _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k)), l));
    }
    static void Load(V& v, const void* p) { v = _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void Zero(V& v) { v = _mm_setzero_si128(); }
    using M = V;
    // v becomes b where m is set.
    template <typename T>
    static void Select(V& v, const M& m, const V& b) {
        v = _mm_or_si128(_mm_and_si128(m, b), _mm_andnot_si128(m, v));
    }
    // mask[t]: the lanes whose offset has bit t.
    template <typename T, int kStages>
    static void Masks(const int32_t* offset, V* mask) {
        const V a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offset));
        V o = a;
        if constexpr (sizeof(T) == 2)
            o = _mm_packs_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(offset + 4)));
        for (int t = 0; t < kStages; ++t) {
            const V bit = sizeof(T) == 2 ? _mm_set1_epi16(int16_t(1 << t)) : _mm_set1_epi32(1 << t);
            const V has = _mm_and_si128(o, bit);
            mask[t] = sizeof(T) == 2 ? _mm_cmpeq_epi16(has, bit) : _mm_cmpeq_epi32(has, bit);
        }
    }
    template <typename T>
    static V KeyOf(const V& v) {
        const V zero = _mm_setzero_si128();
        return sizeof(T) == 2 ? _mm_cmpeq_epi16(v, zero) : _mm_cmpeq_epi32(v, zero);
    }
    // v is 0 wherever the key is: the destination's pixels there are ORed in.
    template <typename T>
    static void StoreKeyedAlways(uint8_t* p, const V& v) {
        V* q = reinterpret_cast<V*>(p);
        _mm_storeu_si128(q, _mm_or_si128(v, _mm_and_si128(KeyOf<T>(v), _mm_loadu_si128(q))));
    }
    template <typename T>
    static void StoreKeyed(uint8_t* p, const V& v) {
        if (_mm_movemask_epi8(KeyOf<T>(v)) != 0xFFFF) StoreKeyedAlways<T>(p, v);
    }
};

template <typename T>
__attribute__((always_inline)) inline void ForwardSse2(const uint8_t* s, long sp, T* cells, const int32_t* offset) {
    constexpr int kLanes = 16 / int(sizeof(T));
    __m128i a[kLanes];
    for (int i = 0; i < kLanes; ++i) a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * sp));
    if constexpr (sizeof(T) == 2) Transpose16Sse2(a);
    else Transpose32Sse2(a);
    for (int k = 0; k < kLanes; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + k * kColumnStride + offset[k]), a[k]);
}

template <typename T>
__attribute__((always_inline)) inline void BackSse2(const T* cells, uint8_t* d, long dp, int n) {
    constexpr int kLanes = 16 / int(sizeof(T));
    __m128i a[kLanes];
    for (int k = 0; k < kLanes; ++k) a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + k * kColumnStride));
    if constexpr (sizeof(T) == 2) Transpose16Sse2(a);
    else Transpose32Sse2(a);
    for (int i = 0; i < n; ++i, d += dp) ShiftSse2::StoreKeyed<T>(d, a[i]);
}


// Four strips at a time: each strip is one vector, compared field by field with the strip the run
// expects there; the four rows are gathered into one vector by two unpacks. The first four that
// do not all continue the run are left to the plain loop, which finds where it ends.
int OnePixelStripsSse2(const uint8_t* strips, int most, int32_t sourceX0, int32_t x0, int32_t yLow, int32_t yHigh,
                       int32_t rowShift, int32_t* tops) {
    const __m128i step = _mm_setr_epi32(4, 0, 4, 0), low = _mm_set1_epi32(yLow), high = _mm_set1_epi32(yHigh);
    const __m128i shift = _mm_set1_epi32(rowShift);
    __m128i want[4];
    for (int j = 0; j < 4; ++j) want[j] = _mm_setr_epi32(sourceX0 + j, 1, x0 + j, 0);
    int n = 0;
    for (; n + 4 <= most; n += 4) {
        __m128i a[4];
        for (int j = 0; j < 4; ++j) a[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(strips + size_t(n + j) * 16));
        const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(a[0], want[0]), _mm_cmpeq_epi32(a[1], want[1])),
                                           _mm_and_si128(_mm_cmpeq_epi32(a[2], want[2]), _mm_cmpeq_epi32(a[3], want[3])));
        const __m128i y = _mm_unpackhi_epi64(_mm_unpackhi_epi32(a[0], a[1]), _mm_unpackhi_epi32(a[2], a[3]));
        const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(y, high), _mm_cmpgt_epi32(low, y));
        if ((_mm_movemask_epi8(same) & 0x0FFF) != 0x0FFF || _mm_movemask_epi8(outside) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tops + n), _mm_sub_epi32(y, shift));
        for (__m128i& w : want) w = _mm_add_epi32(w, step);
    }
    return OnePixelStripsScalar(strips, n, most, sourceX0, x0, yLow, yHigh, rowShift, tops);
}

template <typename T>
void ColumnsSse2(const uint8_t* src, long sp, int rows, int count, const int32_t* tops, uint8_t* dst, long dp,
                 int clipTop, int clipBottom) {
    constexpr int kLanes = 16 / int(sizeof(T));
    ColumnsTurned<T, kLanes, kLanes, ForwardSse2<T>, BackSse2<T>, ShiftSse2, 3>(src, sp, rows, count, tops, dst, dp,
                                                                               clipTop, clipBottom);
}

// Eight pixels of a column from p on: contiguous, or 16-bit pixels in 32-bit steps (an RGB565
// surface one pixel wide), whose low halves are packed (sign-extended first, so that the signed
// saturation of the pack leaves them as they are).
inline __m128i ColumnPixels16(const uint8_t* p, long step) {
    if (step == 2) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// Blocks of kLanes columns by kLanes rows, transposed into whole destination rows; what is left
// (the last columns and rows) row by row.
template <typename T>
void CopyColumnsSse2(const uint8_t* const* sources, long step, int count, int rows, uint8_t* dst, long dp) {
    constexpr int kLanes = 16 / int(sizeof(T));
    if (sizeof(T) == 2 ? step != 2 && step != 4 : step != 4) return CopyColumnsScalar<T>(sources, step, count, rows, dst, dp);
    const int columns = count - count % kLanes, blockRows = rows - rows % kLanes;
    for (int k0 = 0; k0 < columns; k0 += kLanes)
        for (int j = 0; j < blockRows; j += kLanes) {
            __m128i a[kLanes];
            for (int k = 0; k < kLanes; ++k) {
                const uint8_t* p = sources[k0 + k] + long(j) * step;
                a[k] = sizeof(T) == 2 ? ColumnPixels16(p, step) : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            }
            if constexpr (sizeof(T) == 2) Transpose16Sse2(a);
            else Transpose32Sse2(a);
            uint8_t* d = dst + long(j) * dp + long(k0) * long(sizeof(T));
            for (int i = 0; i < kLanes; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + long(i) * dp), a[i]);
        }
    CopyColumnsPart<T>(sources, step, columns, count, 0, blockRows, dst, dp);
    CopyColumnsPart<T>(sources, step, 0, count, blockRows, rows, dst, dp);
}

// A run's texel broadcast and stored a vector at a time from the run's start: the vector that
// reaches past the run is overwritten by the next run's (runs are most often shorter than a
// vector: a 256-texel row stretched to a screen's width).
template <typename T>
void StretchSse2(const T* t, const uint32_t* texels, const uint32_t* starts, int runs, T* row) {
    constexpr uint32_t kLanes = 16 / sizeof(T);
    for (int r = 0; r < runs; ++r) {
        const __m128i v = sizeof(T) == 2 ? _mm_set1_epi16(int16_t(t[texels[r]])) : _mm_set1_epi32(int32_t(t[texels[r]]));
        for (uint32_t x = starts[r]; x < starts[r + 1]; x += kLanes) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), v);
    }
}

void ConvertSse2(const uint16_t* s, uint32_t* d, int n) {
    const __m128i m6 = _mm_set1_epi16(0x3F), m5 = _mm_set1_epi16(0x1F);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i r5 = _mm_srli_epi16(p, 11);
        const __m128i g6 = _mm_and_si128(_mm_srli_epi16(p, 5), m6);
        const __m128i b5 = _mm_and_si128(p, m5);
        const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r5, 3), _mm_srli_epi16(r5, 2));
        const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_srli_epi16(g6, 4));
        const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b5, 3), _mm_srli_epi16(b5, 2));
        const __m128i gb = _mm_or_si128(_mm_slli_epi16(g8, 8), b8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi16(gb, r8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 4), _mm_unpackhi_epi16(gb, r8));
    }
    ConvertScalar(s + i, d + i, n - i);
}
#endif  // INTRO_SSE2

#if INTRO_X86
// ---- AVX2 ------------------------------------------------------------------------------------------

#define INTRO_AVX2 __attribute__((target("avx2")))

INTRO_AVX2 inline __m256i Div255Avx2(__m256i x) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(int16_t(0x8081))), 7);
}

template <typename T>
INTRO_AVX2 inline __m256i KeyOf256(__m256i sv) {
    const __m256i zero = _mm256_setzero_si256();
    return sizeof(T) == 2 ? _mm256_cmpeq_epi16(sv, zero) : _mm256_cmpeq_epi32(sv, zero);
}

// kOpaque: vectors without the key (a stretched background's texels) are stored without reading
// the destination; rectangles (glyphs, logos) mostly mix keyed and opaque pixels and skip the test.
template <typename T, bool kOpaque = true>
INTRO_AVX2 void KeyedAvx2(const T* s, T* d, int n) {
    constexpr int kLanes = 32 / int(sizeof(T));
    if (n < kLanes) {
        KeyedSse2<T, kOpaque>(s, d, n);
        return;
    }
    auto step = [&](int i) __attribute__((target("avx2"))) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        // A wholly transparent vector leaves the destination as it is: not touching it spares the
        // cache the line (a logo's or glyph's background is mostly such vectors).
        if (_mm256_testz_si256(sv, sv)) return;
        const __m256i key = KeyOf256<T>(sv);
        if (kOpaque && _mm256_testz_si256(key, key)) return _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_blendv_epi8(sv, dv, key));
    };
    for (int i = 0; i < n - kLanes; i += kLanes) step(i);
    step(n - kLanes);
}
INTRO_AVX2 void Keyed16Avx2(const uint16_t* s, uint16_t* d, int n) { KeyedAvx2(s, d, n); }
INTRO_AVX2 void Keyed32Avx2(const uint32_t* s, uint32_t* d, int n) { KeyedAvx2(s, d, n); }
// Whole rectangles in one call, the row loop inlined (glyphs are 16 or 32 pixels wide, where a
// call per row costs as much as the row).
template <typename T>
INTRO_AVX2 __attribute__((always_inline)) inline void KeyedRowAvx2(const T* s, T* d, int w) {
    constexpr int kLanes = 32 / int(sizeof(T));
    if (w % (2 * kLanes) != 0) return KeyedAvx2<T, false>(s, d, w);
    // Pairs of whole vectors (a glyph: 32 pixels), without a tail or a test per vector: both
    // reads of the frame are issued before either write.
    for (int i = 0; i < w / kLanes; i += 2) {
        __m256i* q = reinterpret_cast<__m256i*>(d) + i;
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s) + i);
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s) + i + 1);
        const __m256i d0 = _mm256_loadu_si256(q), d1 = _mm256_loadu_si256(q + 1);
        _mm256_storeu_si256(q, _mm256_blendv_epi8(s0, d0, KeyOf256<T>(s0)));
        _mm256_storeu_si256(q + 1, _mm256_blendv_epi8(s1, d1, KeyOf256<T>(s1)));
    }
}
template <typename T>
INTRO_AVX2 void KeyedRectAvx2(const uint8_t* s, long sp, uint8_t* d, long dp, int w, int h) {
    for (int j = 0; j < h; ++j, s += sp, d += dp) KeyedRowAvx2(reinterpret_cast<const T*>(s), reinterpret_cast<T*>(d), w);
}
// As GroupSse2, with 32-byte vectors.
template <typename T, int kVectors, int kGroup>
struct GroupAvx2 {
    INTRO_AVX2 static __m256i Keyed(__m256i sv, __m256i dv) {
        return _mm256_or_si256(sv, _mm256_and_si256(KeyOf256<T>(sv), dv));
    }
    INTRO_AVX2 static void Rows(const KeyedPiece* pieces, long sp, int rows, uint8_t* d, long dp) {
        constexpr int kRow = kVectors * kGroup, kChunk = kRow < 4 ? kRow : 4;
        const uint8_t* s[kGroup];
#pragma GCC unroll 16
        for (int g = 0; g < kGroup; ++g) s[g] = pieces[g].source;
        auto from = [&](int v, int j) __attribute__((target("avx2"))) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s[v / kVectors] + long(j) * sp) + v % kVectors);
        };
        int j = 0;
        for (; j + 2 <= rows; j += 2, d += 2 * dp) {
#pragma GCC unroll 16
            for (int c = 0; c < kRow; c += kChunk) {
                __m256i a[2][kChunk], b[2][kChunk];
#pragma GCC unroll 2
                for (int r = 0; r < 2; ++r)
#pragma GCC unroll 4
                    for (int v = 0; v < kChunk; ++v) a[r][v] = from(c + v, j + r);
#pragma GCC unroll 2
                for (int r = 0; r < 2; ++r)
#pragma GCC unroll 4
                    for (int v = 0; v < kChunk; ++v) b[r][v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + r * dp) + c + v);
#pragma GCC unroll 2
                for (int r = 0; r < 2; ++r)
#pragma GCC unroll 4
                    for (int v = 0; v < kChunk; ++v)
                        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + r * dp) + c + v, Keyed(a[r][v], b[r][v]));
            }
        }
        if (j < rows)
            for (int v = 0; v < kRow; ++v) {
                __m256i* q = reinterpret_cast<__m256i*>(d) + v;
                _mm256_storeu_si256(q, Keyed(from(v, j), _mm256_loadu_si256(q)));
            }
    }
};
// As PiecesSse2, with 32-byte vectors.
template <typename T>
INTRO_AVX2 __attribute__((flatten)) void PiecesAvx2(const KeyedPiece* pieces, int count, long sp, int rows, uint8_t* dst, long dp) {
    PiecesGrouped<T, 32 / int(sizeof(T)), GroupAvx2>(pieces, count, sp, rows, dst, dp,
                              [](const T* s, T* d, int w) __attribute__((target("avx2"))) { KeyedRowAvx2(s, d, w); });
}

// Two 8 x 8 blocks of 16-bit pixels, one per 128-bit lane.
INTRO_AVX2 __attribute__((always_inline)) inline void Transpose16Avx2(__m256i a[8]) {
    __m256i b[8], c[8];
    for (int i = 0; i < 4; ++i) {
        b[2 * i] = _mm256_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
        b[2 * i + 1] = _mm256_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        c[4 * i] = _mm256_unpacklo_epi32(b[4 * i], b[4 * i + 2]);
        c[4 * i + 1] = _mm256_unpackhi_epi32(b[4 * i], b[4 * i + 2]);
        c[4 * i + 2] = _mm256_unpacklo_epi32(b[4 * i + 1], b[4 * i + 3]);
        c[4 * i + 3] = _mm256_unpackhi_epi32(b[4 * i + 1], b[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm256_unpacklo_epi64(c[i], c[i + 4]);
        a[2 * i + 1] = _mm256_unpackhi_epi64(c[i], c[i + 4]);
    }
}

// 8 x 8 32-bit pixels: 4 x 4 blocks within the lanes, then the lanes' halves exchanged.
INTRO_AVX2 __attribute__((always_inline)) inline void Transpose32Avx2(__m256i a[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(a[2 * i], a[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        u[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        a[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        a[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// 16-bit: 16 columns, column k in the low lane and column k + 8 in the high one.
INTRO_AVX2 inline void Forward16Avx2(const uint8_t* s, long sp, uint16_t* cells, const int32_t* offset) {
    __m256i a[8];
    for (int i = 0; i < 8; ++i) a[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * sp));
    Transpose16Avx2(a);
    for (int k = 0; k < 8; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + k * kColumnStride + offset[k]), _mm256_castsi256_si128(a[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + (k + 8) * kColumnStride + offset[k + 8]),
                         _mm256_extracti128_si256(a[k], 1));
    }
}

INTRO_AVX2 inline void Forward32Avx2(const uint8_t* s, long sp, uint32_t* cells, const int32_t* offset) {
    __m256i a[8];
    for (int i = 0; i < 8; ++i) a[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * sp));
    Transpose32Avx2(a);
    for (int k = 0; k < 8; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + k * kColumnStride + offset[k]), a[k]);
}

struct ShiftAvx2 {
    using V = __m256i;
    template <int kLanes>
    INTRO_AVX2 static void Range(const int32_t* t, int32_t& lo, int32_t& hi) {
        __m256i mn = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t)), mx = mn;
        if constexpr (kLanes == 16) {
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 8));
            mn = _mm256_min_epi32(mn, b);
            mx = _mm256_max_epi32(mx, b);
        }
        __m128i n = _mm_min_epi32(_mm256_castsi256_si128(mn), _mm256_extracti128_si256(mn, 1));
        __m128i x = _mm_max_epi32(_mm256_castsi256_si128(mx), _mm256_extracti128_si256(mx, 1));
        n = _mm_min_epi32(n, _mm_shuffle_epi32(n, 0x4E));
        x = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0x4E));
        n = _mm_min_epi32(n, _mm_shuffle_epi32(n, 0xB1));
        x = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0xB1));
        lo = _mm_cvtsi128_si32(n);
        hi = _mm_cvtsi128_si32(x);
    }
    template <int kLanes>
    INTRO_AVX2 static void Offsets(const int32_t* t, int32_t lo, int32_t* offset) {
        const __m256i l = _mm256_set1_epi32(lo);
        for (int k = 0; k < kLanes; k += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(offset + k),
                                _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + k)), l));
    }
    INTRO_AVX2 static void Load(V& v, const void* p) { v = _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    INTRO_AVX2 static void Zero(V& v) { v = _mm256_setzero_si256(); }
    using M = V;
    template <typename T>
    INTRO_AVX2 static void Select(V& v, const M& m, const V& b) { v = _mm256_blendv_epi8(v, b, m); }
    template <typename T, int kStages>
    INTRO_AVX2 static void Masks(const int32_t* offset, V* mask) {
        const V a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset));
        V o = a;
        if constexpr (sizeof(T) == 2) {
            // The pack works within 128-bit lanes: the permute puts the offsets back in order.
            const V b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset + 8));
            o = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        }
        for (int t = 0; t < kStages; ++t) {
            const V bit = sizeof(T) == 2 ? _mm256_set1_epi16(int16_t(1 << t)) : _mm256_set1_epi32(1 << t);
            const V has = _mm256_and_si256(o, bit);
            mask[t] = sizeof(T) == 2 ? _mm256_cmpeq_epi16(has, bit) : _mm256_cmpeq_epi32(has, bit);
        }
    }
    // As ShiftSse2's: a blend costs more than an AND and an OR, and the compare's mask tests for a
    // wholly transparent row as well as vptest does.
    template <typename T>
    INTRO_AVX2 static void StoreKeyedAlways(uint8_t* p, const V& v) {
        V* q = reinterpret_cast<V*>(p);
        _mm256_storeu_si256(q, _mm256_or_si256(v, _mm256_and_si256(KeyOf256<T>(v), _mm256_loadu_si256(q))));
    }
    template <typename T>
    INTRO_AVX2 static void StoreKeyed(uint8_t* p, const V& v) {
        if (_mm256_movemask_epi8(KeyOf256<T>(v)) != -1) StoreKeyedAlways<T>(p, v);
    }
};

// Destination rows, stored as the shifted batches store theirs.
template <typename T>
INTRO_AVX2 __attribute__((always_inline)) inline void StoreKeyedRows(__m256i a[8], uint8_t* d, long dp, int n) {
    for (int i = 0; i < n; ++i, d += dp) ShiftAvx2::StoreKeyed<T>(d, a[i]);
}

INTRO_AVX2 inline void Back16Avx2(const uint16_t* cells, uint8_t* d, long dp, int n) {
    __m256i a[8];
    for (int k = 0; k < 8; ++k)
        a[k] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + k * kColumnStride))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + (k + 8) * kColumnStride)), 1);
    Transpose16Avx2(a);
    StoreKeyedRows<uint16_t>(a, d, dp, n);
}

INTRO_AVX2 inline void Back32Avx2(const uint32_t* cells, uint8_t* d, long dp, int n) {
    __m256i a[8];
    for (int k = 0; k < 8; ++k) a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + k * kColumnStride));
    Transpose32Avx2(a);
    StoreKeyedRows<uint32_t>(a, d, dp, n);
}


INTRO_AVX2 __attribute__((flatten)) void Columns16Avx2(const uint8_t* src, long sp, int rows, int count, const int32_t* tops, uint8_t* dst,
                              long dp, int clipTop, int clipBottom) {
    ColumnsTurned<uint16_t, 16, 8, Forward16Avx2, Back16Avx2, ShiftAvx2, 4>(src, sp, rows, count, tops, dst, dp,
                                                                             clipTop, clipBottom);
}
INTRO_AVX2 __attribute__((flatten)) void Columns32Avx2(const uint8_t* src, long sp, int rows, int count, const int32_t* tops, uint8_t* dst,
                              long dp, int clipTop, int clipBottom) {
    ColumnsTurned<uint32_t, 8, 8, Forward32Avx2, Back32Avx2, ShiftAvx2, 4>(src, sp, rows, count, tops, dst, dp, clipTop,
                                                                           clipBottom);
}

// As OnePixelStripsSse2, eight strips at a time, two a vector; the rows come out of the unpacks in
// the order 0 2 4 6 | 1 3 5 7 and are put back in order by one permutation.
INTRO_AVX2 int OnePixelStripsAvx2(const uint8_t* strips, int most, int32_t sourceX0, int32_t x0, int32_t yLow,
                                  int32_t yHigh, int32_t rowShift, int32_t* tops) {
    const __m256i step = _mm256_setr_epi32(8, 0, 8, 0, 8, 0, 8, 0), low = _mm256_set1_epi32(yLow);
    const __m256i high = _mm256_set1_epi32(yHigh), shift = _mm256_set1_epi32(rowShift);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i want[4];
    for (int j = 0; j < 4; ++j)
        want[j] = _mm256_setr_epi32(sourceX0 + 2 * j, 1, x0 + 2 * j, 0, sourceX0 + 2 * j + 1, 1, x0 + 2 * j + 1, 0);
    int n = 0;
    for (; n + 8 <= most; n += 8) {
        __m256i a[4];
        for (int j = 0; j < 4; ++j)
            a[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(strips + size_t(n + 2 * j) * 16));
        const __m256i same =
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(a[0], want[0]), _mm256_cmpeq_epi32(a[1], want[1])),
                             _mm256_and_si256(_mm256_cmpeq_epi32(a[2], want[2]), _mm256_cmpeq_epi32(a[3], want[3])));
        const __m256i y = _mm256_permutevar8x32_epi32(
            _mm256_unpackhi_epi64(_mm256_unpackhi_epi32(a[0], a[1]), _mm256_unpackhi_epi32(a[2], a[3])), order);
        const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(y, high), _mm256_cmpgt_epi32(low, y));
        if ((uint32_t(_mm256_movemask_epi8(same)) & 0x0FFF0FFFu) != 0x0FFF0FFFu || _mm256_movemask_epi8(outside) != 0)
            break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(tops + n), _mm256_sub_epi32(y, shift));
        for (__m256i& w : want) w = _mm256_add_epi32(w, step);
    }
    return OnePixelStripsScalar(strips, n, most, sourceX0, x0, yLow, yHigh, rowShift, tops);
}

// AVX-512 (its byte and word instructions on 256-bit vectors; no 512-bit vector is used, which
// keeps older cores' clocks up) has masks of one bit a lane: a select is one blend under a mask,
// one micro-operation where AVX2's is three, and a keyed row is one masked store of the lanes that
// are not the key, without reading the frame. Only the columns have a loop of this level; the
// other span loops are AVX2's.
#define INTRO_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

struct ShiftAvx512 {
    using V = __m256i;
    using M = __mmask16;  // XRGB8888 uses its low eight bits
    INTRO_AVX512 static void Load(V& v, const void* p) { v = _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    INTRO_AVX512 static void Zero(V& v) { v = _mm256_setzero_si256(); }
    template <typename T>
    INTRO_AVX512 static void Select(V& v, const M& m, const V& b) {
        v = sizeof(T) == 2 ? _mm256_mask_blend_epi16(m, v, b) : _mm256_mask_blend_epi32(__mmask8(m), v, b);
    }
    template <typename T, int kStages>
    INTRO_AVX512 static void Masks(const int32_t* offset, M* mask) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset));
        for (int t = 0; t < kStages; ++t) {
            const __m256i bit = _mm256_set1_epi32(1 << t);
            M m = _mm256_test_epi32_mask(a, bit);
            if constexpr (sizeof(T) == 2)
                m = M(m | (_mm256_test_epi32_mask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset + 8)), bit)
                           << 8));
            mask[t] = m;
        }
    }
    template <typename T>
    INTRO_AVX512 static M NotKey(const V& v) {
        return sizeof(T) == 2 ? _mm256_test_epi16_mask(v, v) : M(_mm256_test_epi32_mask(v, v));
    }
    template <typename T>
    INTRO_AVX512 static void StoreKeyedAlways(uint8_t* p, const V& v) {
        if constexpr (sizeof(T) == 2) _mm256_mask_storeu_epi16(p, NotKey<T>(v), v);
        else _mm256_mask_storeu_epi32(p, __mmask8(NotKey<T>(v)), v);
    }
    template <typename T>
    INTRO_AVX512 static void StoreKeyed(uint8_t* p, const V& v) { StoreKeyedAlways<T>(p, v); }
    template <int kLanes>
    INTRO_AVX512 static void Range(const int32_t* t, int32_t& lo, int32_t& hi) { ShiftAvx2::Range<kLanes>(t, lo, hi); }
    template <int kLanes>
    INTRO_AVX512 static void Offsets(const int32_t* t, int32_t lo, int32_t* offset) {
        ShiftAvx2::Offsets<kLanes>(t, lo, offset);
    }
};

// Spreads of up to 31 rows are shifted (five selects a row, each a micro-operation); the steep
// wave's wider ones are turned as at AVX2.
INTRO_AVX512 __attribute__((flatten)) void Columns16Avx512(const uint8_t* src, long sp, int rows, int count,
                                                           const int32_t* tops, uint8_t* dst, long dp, int clipTop,
                                                           int clipBottom) {
    ColumnsTurned<uint16_t, 16, 8, Forward16Avx2, Back16Avx2, ShiftAvx512, 5>(src, sp, rows, count, tops, dst, dp,
                                                                               clipTop, clipBottom);
}
INTRO_AVX512 __attribute__((flatten)) void Columns32Avx512(const uint8_t* src, long sp, int rows, int count,
                                                           const int32_t* tops, uint8_t* dst, long dp, int clipTop,
                                                           int clipBottom) {
    ColumnsTurned<uint32_t, 8, 8, Forward32Avx2, Back32Avx2, ShiftAvx512, 5>(src, sp, rows, count, tops, dst, dp,
                                                                             clipTop, clipBottom);
}

struct BlendWeights256 {
    INTRO_AVX2 explicit BlendWeights256(uint32_t a)
        : wa(_mm256_set1_epi16(int16_t(a))), wb(_mm256_set1_epi16(int16_t(255 - a))), half(_mm256_set1_epi16(127)) {}
    INTRO_AVX2 __m256i Mix(__m256i sc, __m256i dc) const {
        return Div255Avx2(
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(sc, wa), _mm256_mullo_epi16(dc, wb)), half));
    }
    __m256i wa, wb, half;
};

INTRO_AVX2 inline __m256i Blend16x16(__m256i sv, __m256i dv, const BlendWeights256& w) {
    const __m256i m6 = _mm256_set1_epi16(0x3F), m5 = _mm256_set1_epi16(0x1F);
    const __m256i r = w.Mix(_mm256_srli_epi16(sv, 11), _mm256_srli_epi16(dv, 11));
    const __m256i g = w.Mix(_mm256_and_si256(_mm256_srli_epi16(sv, 5), m6), _mm256_and_si256(_mm256_srli_epi16(dv, 5), m6));
    const __m256i b = w.Mix(_mm256_and_si256(sv, m5), _mm256_and_si256(dv, m5));
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r, 11), _mm256_slli_epi16(g, 5)), b);
}

// Unpacking and packing both work within 128-bit lanes, so the pixel order comes back as it was.
INTRO_AVX2 inline __m256i Blend32x8(__m256i sv, __m256i dv, const BlendWeights256& w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = w.Mix(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    const __m256i hi = w.Mix(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    return _mm256_and_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(0x00FFFFFF));
}

template <typename T>
INTRO_AVX2 void BlendAvx2(const T* s, T* d, int n, uint32_t a) {
    constexpr int kLanes = 32 / int(sizeof(T));
    if (n < kLanes) {
        if constexpr (sizeof(T) == 2) Blend16Sse2(s, d, n, a);
        else Blend32Sse2(s, d, n, a);
        return;
    }
    const BlendWeights256 w(a);
    auto blend = [&](int i) __attribute__((target("avx2"))) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i out = sizeof(T) == 2 ? Blend16x16(sv, dv, w) : Blend32x8(sv, dv, w);
        return _mm256_blendv_epi8(out, dv, KeyOf256<T>(sv));
    };
    const int last = n - kLanes;
    const __m256i tail = blend(last);
    for (int i = 0; i < last; i += kLanes) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), blend(i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + last), tail);
}
INTRO_AVX2 void Blend16Avx2(const uint16_t* s, uint16_t* d, int n, uint32_t a) { BlendAvx2(s, d, n, a); }
INTRO_AVX2 void Blend32Avx2(const uint32_t* s, uint32_t* d, int n, uint32_t a) { BlendAvx2(s, d, n, a); }

// As CopyColumnsSse2, in blocks of 16 (RGB565: column k and k + 8 in the two lanes) or 8 columns by
// 8 rows.
template <typename T>
INTRO_AVX2 void CopyColumnsAvx2(const uint8_t* const* sources, long step, int count, int rows, uint8_t* dst, long dp) {
    constexpr int kLanes = 32 / int(sizeof(T));
    if (sizeof(T) == 2 ? step != 2 && step != 4 : step != 4) return CopyColumnsScalar<T>(sources, step, count, rows, dst, dp);
    const int columns = count - count % kLanes, blockRows = rows - rows % 8;
    for (int k0 = 0; k0 < columns; k0 += kLanes)
        for (int j = 0; j < blockRows; j += 8) {
            __m256i a[8];
            const uint8_t* const* from = sources + k0;
            const long at = long(j) * step;
            if constexpr (sizeof(T) == 2) {
                for (int k = 0; k < 8; ++k)
                    a[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(ColumnPixels16(from[k] + at, step)),
                                                   ColumnPixels16(from[k + 8] + at, step), 1);
                Transpose16Avx2(a);
            } else {
                for (int k = 0; k < 8; ++k) a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[k] + at));
                Transpose32Avx2(a);
            }
            uint8_t* d = dst + long(j) * dp + long(k0) * long(sizeof(T));
            for (int i = 0; i < 8; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + long(i) * dp), a[i]);
        }
    CopyColumnsPart<T>(sources, step, columns, count, 0, blockRows, dst, dp);
    CopyColumnsPart<T>(sources, step, 0, count, blockRows, rows, dst, dp);
}

template <typename T>
INTRO_AVX2 void StretchAvx2(const T* t, const uint32_t* texels, const uint32_t* starts, int runs, T* row) {
    constexpr uint32_t kLanes = 32 / sizeof(T);
    for (int r = 0; r < runs; ++r) {
        const __m256i v =
            sizeof(T) == 2 ? _mm256_set1_epi16(int16_t(t[texels[r]])) : _mm256_set1_epi32(int32_t(t[texels[r]]));
        for (uint32_t x = starts[r]; x < starts[r + 1]; x += kLanes)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), v);
    }
}

INTRO_AVX2 void ConvertAvx2(const uint16_t* s, uint32_t* d, int n) {
    const __m256i m6 = _mm256_set1_epi16(0x3F), m5 = _mm256_set1_epi16(0x1F);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i r5 = _mm256_srli_epi16(p, 11);
        const __m256i g6 = _mm256_and_si256(_mm256_srli_epi16(p, 5), m6);
        const __m256i b5 = _mm256_and_si256(p, m5);
        const __m256i r8 = _mm256_or_si256(_mm256_slli_epi16(r5, 3), _mm256_srli_epi16(r5, 2));
        const __m256i g8 = _mm256_or_si256(_mm256_slli_epi16(g6, 2), _mm256_srli_epi16(g6, 4));
        const __m256i b8 = _mm256_or_si256(_mm256_slli_epi16(b5, 3), _mm256_srli_epi16(b5, 2));
        const __m256i gb = _mm256_or_si256(_mm256_slli_epi16(g8, 8), b8);
        // Within each lane: pixels 0-3 and 8-11 (lo), 4-7 and 12-15 (hi); the permutes put them in order.
        const __m256i lo = _mm256_unpacklo_epi16(gb, r8), hi = _mm256_unpackhi_epi16(gb, r8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    ConvertSse2(s + i, d + i, n - i);
}
#endif  // INTRO_X86

struct Kernels {
    void (*keyed16)(const uint16_t*, uint16_t*, int);
    void (*keyed32)(const uint32_t*, uint32_t*, int);
    void (*blend16)(const uint16_t*, uint16_t*, int, uint32_t);
    void (*blend32)(const uint32_t*, uint32_t*, int, uint32_t);
    void (*convert)(const uint16_t*, uint32_t*, int);
    void (*columns16)(const uint8_t*, long, int, int, const int32_t*, uint8_t*, long, int, int);
    void (*columns32)(const uint8_t*, long, int, int, const int32_t*, uint8_t*, long, int, int);
    void (*rect16)(const uint8_t*, long, uint8_t*, long, int, int);
    void (*rect32)(const uint8_t*, long, uint8_t*, long, int, int);
    void (*stretch16)(const uint16_t*, const uint32_t*, const uint32_t*, int, uint16_t*);
    void (*stretch32)(const uint32_t*, const uint32_t*, const uint32_t*, int, uint32_t*);
    void (*copyColumns16)(const uint8_t* const*, long, int, int, uint8_t*, long);
    void (*copyColumns32)(const uint8_t* const*, long, int, int, uint8_t*, long);
    void (*pieces16)(const KeyedPiece*, int, long, int, uint8_t*, long);
    void (*pieces32)(const KeyedPiece*, int, long, int, uint8_t*, long);
    int (*onePixelStrips)(const uint8_t*, int, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*);
};

Kernels KernelsFor(SimdLevel level) {
#if INTRO_X86
    if (level == SimdLevel::Avx512) return {Keyed16Avx2, Keyed32Avx2, Blend16Avx2, Blend32Avx2, ConvertAvx2,
            Columns16Avx512, Columns32Avx512, KeyedRectAvx2<uint16_t>, KeyedRectAvx2<uint32_t>,
            StretchAvx2<uint16_t>, StretchAvx2<uint32_t>, CopyColumnsAvx2<uint16_t>, CopyColumnsAvx2<uint32_t>,
            PiecesAvx2<uint16_t>, PiecesAvx2<uint32_t>, OnePixelStripsAvx2};
    if (level == SimdLevel::Avx2) return {Keyed16Avx2, Keyed32Avx2, Blend16Avx2, Blend32Avx2, ConvertAvx2,
            Columns16Avx2, Columns32Avx2, KeyedRectAvx2<uint16_t>, KeyedRectAvx2<uint32_t>,
            StretchAvx2<uint16_t>, StretchAvx2<uint32_t>, CopyColumnsAvx2<uint16_t>, CopyColumnsAvx2<uint32_t>,
            PiecesAvx2<uint16_t>, PiecesAvx2<uint32_t>, OnePixelStripsAvx2};
#endif
#if INTRO_SSE2
    if (level == SimdLevel::Sse2) return {Keyed16Sse2, Keyed32Sse2, Blend16Sse2, Blend32Sse2, ConvertSse2,
            ColumnsSse2<uint16_t>, ColumnsSse2<uint32_t>, KeyedRectSse2<uint16_t>, KeyedRectSse2<uint32_t>,
            StretchSse2<uint16_t>, StretchSse2<uint32_t>, CopyColumnsSse2<uint16_t>, CopyColumnsSse2<uint32_t>,
            PiecesSse2<uint16_t>, PiecesSse2<uint32_t>, OnePixelStripsSse2};
#endif
    (void)level;
    return {KeyedScalar<uint16_t>, KeyedScalar<uint32_t>, Blend16Scalar, Blend32Scalar, ConvertScalar,
            ColumnsScalar<uint16_t>, ColumnsScalar<uint32_t>, KeyedRectScalar<uint16_t>, KeyedRectScalar<uint32_t>,
            StretchScalar<uint16_t>, StretchScalar<uint32_t>, CopyColumnsScalar<uint16_t>, CopyColumnsScalar<uint32_t>,
            PiecesScalar<uint16_t>, PiecesScalar<uint32_t>,
            [](const uint8_t* strips, int most, int32_t sourceX0, int32_t x0, int32_t yLow, int32_t yHigh,
               int32_t rowShift, int32_t* tops) {
                return OnePixelStripsScalar(strips, 0, most, sourceX0, x0, yLow, yHigh, rowShift, tops);
            }};
}

struct SpanState {
    SimdLevel level;
    Kernels kernels;
};

SpanState& Spans() {
    static SpanState state{BestSimdLevel(), KernelsFor(BestSimdLevel())};
    return state;
}

}  // namespace

SimdLevel BestSimdLevel() {
#if INTRO_X86
    static const SimdLevel best = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
                                      ? SimdLevel::Avx512
                                  : __builtin_cpu_supports("avx2") ? SimdLevel::Avx2
                                                                   : SimdLevel::Sse2;
    return best;
#elif INTRO_SSE2
    return SimdLevel::Sse2;
#else
    return SimdLevel::Scalar;
#endif
}

SimdLevel CurrentSimdLevel() { return Spans().level; }

void SetSimdLevel(SimdLevel level) {
    if (int(level) > int(BestSimdLevel())) level = BestSimdLevel();
    Spans() = SpanState{level, KernelsFor(level)};
}

void KeyedSpan16(const uint16_t* s, uint16_t* d, int n) { Spans().kernels.keyed16(s, d, n); }
void KeyedSpan32(const uint32_t* s, uint32_t* d, int n) { Spans().kernels.keyed32(s, d, n); }
void BlendKeyedSpan16(const uint16_t* s, uint16_t* d, int n, uint32_t a) {
    assert(a <= 255);
    Spans().kernels.blend16(s, d, n, a);
}
void BlendKeyedSpan32(const uint32_t* s, uint32_t* d, int n, uint32_t a) {
    assert(a <= 255);
    Spans().kernels.blend32(s, d, n, a);
}
void ConvertRgb565ToXrgb8888(const uint16_t* s, uint32_t* d, int n) { Spans().kernels.convert(s, d, n); }
void KeyedColumns16(const uint8_t* src, long srcPitch, int rows, int count, const int32_t* tops, uint8_t* dst,
                    long dstPitch, int clipTop, int clipBottom) {
    Spans().kernels.columns16(src, srcPitch, rows, count, tops, dst, dstPitch, clipTop, clipBottom);
}
void KeyedColumns32(const uint8_t* src, long srcPitch, int rows, int count, const int32_t* tops, uint8_t* dst,
                    long dstPitch, int clipTop, int clipBottom) {
    Spans().kernels.columns32(src, srcPitch, rows, count, tops, dst, dstPitch, clipTop, clipBottom);
}

int OnePixelStrips(const void* strips, int most, int32_t sourceX0, int32_t x0, int32_t yLow, int32_t yHigh,
                   int32_t rowShift, int32_t* tops) {
    return Spans().kernels.onePixelStrips(static_cast<const uint8_t*>(strips), most, sourceX0, x0, yLow, yHigh,
                                          rowShift, tops);
}
void KeyedRect16(const uint8_t* s, long sp, uint8_t* d, long dp, int w, int h) { Spans().kernels.rect16(s, sp, d, dp, w, h); }
void KeyedRect32(const uint8_t* s, long sp, uint8_t* d, long dp, int w, int h) { Spans().kernels.rect32(s, sp, d, dp, w, h); }
void StretchRow16(const uint16_t* t, const uint32_t* texels, const uint32_t* starts, int runs, uint16_t* row) {
    Spans().kernels.stretch16(t, texels, starts, runs, row);
}
void StretchRow32(const uint32_t* t, const uint32_t* texels, const uint32_t* starts, int runs, uint32_t* row) {
    Spans().kernels.stretch32(t, texels, starts, runs, row);
}
void CopyColumns16(const uint8_t* const* sources, long step, int count, int rows, uint8_t* dst, long dstPitch) {
    Spans().kernels.copyColumns16(sources, step, count, rows, dst, dstPitch);
}
void CopyColumns32(const uint8_t* const* sources, long step, int count, int rows, uint8_t* dst, long dstPitch) {
    Spans().kernels.copyColumns32(sources, step, count, rows, dst, dstPitch);
}
void KeyedPieces16(const KeyedPiece* pieces, int count, long srcPitch, int rows, uint8_t* dst, long dstPitch) {
    Spans().kernels.pieces16(pieces, count, srcPitch, rows, dst, dstPitch);
}
void KeyedPieces32(const KeyedPiece* pieces, int count, long srcPitch, int rows, uint8_t* dst, long dstPitch) {
    Spans().kernels.pieces32(pieces, count, srcPitch, rows, dst, dstPitch);
}
