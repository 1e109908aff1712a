// The span loops at every instruction-set level this processor runs, against the per-pixel
// formulas: lengths around every vector width (the overlapping last vector), keys scattered
// through the span, every alpha class, and bytes outside the span left alone; the column copy
// against its per-pixel definition.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/blit.hpp"
#include "platform/spans.hpp"

namespace {

std::vector<SimdLevel> Levels() {
    std::vector<SimdLevel> levels;
    for (int l = 0; l <= int(BestSimdLevel()); ++l) levels.push_back(SimdLevel(l));
    return levels;
}

struct LevelGuard {
    ~LevelGuard() { SetSimdLevel(BestSimdLevel()); }
};

// Pseudo-random pixel values with about one in five the key 0, and every fourth run of 24 pixels
// wholly the key (the transparent background of a logo or glyph); top bytes left 0 as in surfaces.
template <typename T>
std::vector<T> Pixels(int n, uint32_t seed) {
    std::vector<T> v(size_t(n) + 16);
    for (size_t i = 0; i < v.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t p = seed >> 8;
        v[i] = (seed >> 29) < 2 || (i / 24) % 4 == 2 ? 0 : T(sizeof(T) == 2 ? p & 0xFFFF : p & 0xFFFFFF);
    }
    return v;
}

const int kLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 47, 191, 1927};

template <typename T>
void CheckKeyedAndBlend(PixelFormat format) {
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        for (int n : kLengths)
            for (int alpha : {0, 1, 77, 128, 200, 254, 255}) {
                SCOPED_TRACE(testing::Message() << "level " << int(level) << " n " << n << " alpha " << alpha);
                const std::vector<T> s = Pixels<T>(n, uint32_t(n * 31 + alpha));
                std::vector<T> keyed = Pixels<T>(n, 99), blended = keyed, expectKeyed = keyed, expectBlend = keyed;
                for (int i = 0; i < n; ++i) {
                    if (s[size_t(i)] == 0) continue;
                    expectKeyed[size_t(i)] = s[size_t(i)];
                    expectBlend[size_t(i)] = T(BlendPixel(s[size_t(i)], keyed[size_t(i)], uint32_t(alpha), format));
                }
                if constexpr (sizeof(T) == 2) {
                    KeyedSpan16(s.data(), keyed.data(), n);
                    BlendKeyedSpan16(s.data(), blended.data(), n, uint32_t(alpha));
                } else {
                    KeyedSpan32(s.data(), keyed.data(), n);
                    BlendKeyedSpan32(s.data(), blended.data(), n, uint32_t(alpha));
                }
                ASSERT_EQ(keyed, expectKeyed);
                ASSERT_EQ(blended, expectBlend);
            }
    }
}

TEST(Spans, KeyedCopyAndBlendMatchThePixelFormulaAtEveryLevel) {
    CheckKeyedAndBlend<uint16_t>(PixelFormat::Rgb565);
    CheckKeyedAndBlend<uint32_t>(PixelFormat::Xrgb8888);
}

// A rectangle of rows at their own pitches: each row as the keyed span formula has it, and the
// pixels between the rows (past the width) left alone.
template <typename T>
void CheckKeyedRect() {
    constexpr int kRows = 5;
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        for (int w : kLengths) {
            SCOPED_TRACE(testing::Message() << "level " << int(level) << " w " << w);
            const int sp = w + 3, dp = w + 7;  // pixels
            const std::vector<T> s = Pixels<T>(sp * kRows, uint32_t(w));
            std::vector<T> d = Pixels<T>(dp * kRows, 7), expect = d;
            for (int j = 0; j < kRows; ++j)
                for (int i = 0; i < w; ++i)
                    if (T p = s[size_t(j * sp + i)]; p != 0) expect[size_t(j * dp + i)] = p;
            const uint8_t* from = reinterpret_cast<const uint8_t*>(s.data());
            uint8_t* to = reinterpret_cast<uint8_t*>(d.data());
            if constexpr (sizeof(T) == 2) KeyedRect16(from, sp * 2, to, dp * 2, w, kRows);
            else KeyedRect32(from, sp * 4, to, dp * 4, w, kRows);
            ASSERT_EQ(d, expect);
        }
    }
}

TEST(Spans, KeyedRectangleCopiesEachRowAtEveryLevel) {
    CheckKeyedRect<uint16_t>();
    CheckKeyedRect<uint32_t>();
}

TEST(Spans, BlendTakesTheTopByteOffAndKeepsItOutOfTheChannels) {
    // XRGB8888 pixels made elsewhere may carry a top byte; it must not leak into red.
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        std::vector<uint32_t> s(40, 0xFF808080u), d(40, 0xFF404040u);
        BlendKeyedSpan32(s.data(), d.data(), 40, 128);
        for (uint32_t p : d) ASSERT_EQ(p, BlendPixel(0x808080, 0x404040, 128, PixelFormat::Xrgb8888)) << int(level);
    }
}

TEST(Spans, ConversionWidensEveryRgb565Value) {
    std::vector<uint16_t> all(65536 + 5);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i * 40503u);
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 65541}) {
            std::vector<uint32_t> out(size_t(n) + 4, 0xDEADBEEFu);
            ConvertRgb565ToXrgb8888(all.data(), out.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(out[size_t(i)], ConvertColour(PixelToColour(all[size_t(i)], PixelFormat::Rgb565), PixelFormat::Xrgb8888))
                    << "level " << int(level) << " n " << n << " at " << i;
            for (size_t i = size_t(n); i < out.size(); ++i) ASSERT_EQ(out[i], 0xDEADBEEFu);
        }
    }
}

// Eight columns of a 5 x 7 source (pitch one pixel wider, as the 16-bit lanes need), tops
// staggered, equal and apart, into a 12-row destination; keys and bytes outside untouched.
template <typename T>
void CheckColumns() {
    const int srcW = 5, rows = 7, dstH = 12;
    const long sp = long(srcW + 1) * long(sizeof(T)), dp = long(kSpanColumns + 2) * long(sizeof(T));
    const std::vector<T> src = Pixels<T>(rows * (srcW + 1), 7);
    const int32_t sourceX[kSpanColumns] = {0, 4, 4, 1, 2, 3, 0, 2};
    const int32_t tops[3][kSpanColumns] = {{0, 1, 2, 3, 4, 5, 4, 3}, {2, 2, 2, 2, 2, 2, 2, 2}, {5, 0, 5, 0, 1, 4, 3, 5}};
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        for (const auto& top : tops) {
            SCOPED_TRACE(testing::Message() << "level " << int(level) << " top " << top[0]);
            std::vector<T> d = Pixels<T>(dstH * (kSpanColumns + 2), 3), expect = d;
            for (int k = 0; k < kSpanColumns; ++k)
                for (int j = 0; j < rows; ++j) {
                    const T p = src[size_t(j * (srcW + 1) + sourceX[k])];
                    if (p != 0) expect[size_t((top[k] + j) * (kSpanColumns + 2) + 1 + k)] = p;
                }
            uint8_t* to = reinterpret_cast<uint8_t*>(d.data() + 1);
            const uint8_t* from = reinterpret_cast<const uint8_t*>(src.data());
            if constexpr (sizeof(T) == 2) KeyedColumns16(from, sp, rows, sourceX, top, to, dp);
            else KeyedColumns32(from, sp, rows, sourceX, top, to, dp);
            ASSERT_EQ(d, expect);
        }
    }
}

TEST(Spans, KeyedColumnsCopyEachColumnToItsRowsAtEveryLevel) {
    CheckColumns<uint16_t>();
    CheckColumns<uint32_t>();
}

}  // namespace
