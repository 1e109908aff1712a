// The span loops at every instruction-set level this processor runs, against the per-pixel
// formulas: lengths around every vector width (the overlapping last vector), keys scattered
// through the span, every alpha class, and bytes outside the span left alone; the column copy
// and the stretched row against their per-pixel definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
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

// Pieces sharing their destination rows (a glyph line): every width of kLengths from odd source
// columns and destination offsets, some overlapping the piece before (the later one wins), each row
// of each piece as the keyed span formula has it, and the pixels around them left alone.
template <typename T>
void CheckKeyedPieces() {
    constexpr int kRows = 5;  // row pairs and a last row alone
    std::vector<int> offsets, widths, columns;
    int end = 3;
    for (size_t i = 0; i < std::size(kLengths); ++i) {
        const int w = kLengths[i];
        const int at = i % 3 == 2 ? end - w / 2 - 1 : end + int(i % 2);  // every third overlaps
        offsets.push_back(std::max(at, 0));
        widths.push_back(w);
        columns.push_back(int(i * 5) % 11);
        end = std::max(end, offsets.back() + w);
    }
    const int sp = 1960, dp = end + 9;  // pixels
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        for (int count : {1, 2, int(widths.size())}) {
            SCOPED_TRACE(testing::Message() << "level " << int(level) << " count " << count);
            const std::vector<T> s = Pixels<T>(sp * kRows, uint32_t(count));
            std::vector<T> d = Pixels<T>(dp * kRows, 11), expect = d;
            std::vector<KeyedPiece> pieces;
            for (int k = 0; k < count; ++k) {
                pieces.push_back({reinterpret_cast<const uint8_t*>(s.data() + columns[size_t(k)]), offsets[size_t(k)],
                                  widths[size_t(k)]});
                for (int j = 0; j < kRows; ++j)
                    for (int i = 0; i < widths[size_t(k)]; ++i)
                        if (T p = s[size_t(j * sp + columns[size_t(k)] + i)]; p != 0)
                            expect[size_t(j * dp + offsets[size_t(k)] + i)] = p;
            }
            uint8_t* to = reinterpret_cast<uint8_t*>(d.data());
            if constexpr (sizeof(T) == 2) KeyedPieces16(pieces.data(), count, sp * 2, kRows, to, dp * 2);
            else KeyedPieces32(pieces.data(), count, sp * 4, kRows, to, dp * 4);
            ASSERT_EQ(d, expect);
        }
    }
}

TEST(Spans, KeyedPiecesCopyEachRowOfEachPieceInOrderAtEveryLevel) {
    CheckKeyedPieces<uint16_t>();
    CheckKeyedPieces<uint32_t>();
}

// A line of glyphs: runs of adjacent pieces of one width (whole vectors at some levels, not at
// others), of every run length around the group sizes, from scattered source columns, followed by
// a piece that overlaps the run's last two (it must land after the run) and one a pixel apart.
template <typename T>
void CheckGlyphRuns() {
    constexpr int kRows = 3, sp = 1100;  // pixels
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        for (int w : {4, 8, 16, 24, 32, 64, 128})
            for (int run : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17}) {
                SCOPED_TRACE(testing::Message() << "level " << int(level) << " width " << w << " run " << run);
                std::vector<KeyedPiece> pieces;
                std::vector<int> columns;
                const std::vector<T> s = Pixels<T>(sp * kRows, uint32_t(w * 100 + run));
                for (int k = 0; k < run + 2; ++k) {
                    const int at = k < run ? 5 + k * w : k == run ? 5 + (run - 2) * w + w / 2 : 6 + (run + 1) * w;
                    columns.push_back((k * 37) % (sp - w));
                    pieces.push_back({reinterpret_cast<const uint8_t*>(s.data() + columns.back()), std::max(at, 0), w});
                }
                const int dp = 8 + (run + 2) * w;
                std::vector<T> d = Pixels<T>(dp * kRows, 5), expect = d;
                for (size_t k = 0; k < pieces.size(); ++k)
                    for (int j = 0; j < kRows; ++j)
                        for (int i = 0; i < w; ++i)
                            if (T p = s[size_t(j * sp + columns[k] + i)]; p != 0) expect[size_t(j * dp + pieces[k].offset + i)] = p;
                uint8_t* to = reinterpret_cast<uint8_t*>(d.data());
                if constexpr (sizeof(T) == 2) KeyedPieces16(pieces.data(), int(pieces.size()), sp * 2, kRows, to, dp * 2);
                else KeyedPieces32(pieces.data(), int(pieces.size()), sp * 4, kRows, to, dp * 4);
                ASSERT_EQ(d, expect);
            }
    }
}

TEST(Spans, KeyedPiecesSideBySideCopyAsOneAtATimeAtEveryLevel) {
    CheckGlyphRuns<uint16_t>();
    CheckGlyphRuns<uint32_t>();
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

// Runs of adjacent columns against the per-pixel definition: counts around every level's batch
// (4, 8 or 16 columns) with a few left over, heights around its 4 or 8 rows, tops on a steep wave,
// level, far apart (beyond one batch's scratch), above and below the destination, close together
// (a gentle wave's), with the rows clipped to the whole destination or a window of it (one that
// cuts through the close columns' rows too), from and to odd pixel positions; keys and everything
// outside the columns and the window left alone.
struct ColumnTops {
    const char* name;
    int32_t (*top)(int k);
};
const ColumnTops kColumnTops[] = {
    {"wave", [](int k) { return int32_t(40 + (k * 7) % 23 - (k / 5) * 2); }},
    {"level", [](int) { return int32_t(12); }},
    {"apart", [](int k) { return int32_t(k % 3 == 1 ? 290 : 4 + k % 5); }},
    {"outside", [](int k) { return int32_t(k % 4 == 0 ? -20 : k % 4 == 1 ? 335 : k % 4 == 2 ? -3 : 320); }},
    // Close columns, whose batches' spreads need from one to five bits.
    {"one step", [](int k) { return int32_t(k % 16 < 5 ? 40 : 41); }},
    {"half a row a column", [](int k) { return int32_t(40 + k / 2); }},
    {"a row a column", [](int k) { return int32_t(60 - k); }},
    {"two rows a column", [](int k) { return int32_t(40 + 2 * k); }},
    {"crest", [](int k) { return int32_t(40 + (k > 12 ? k - 12 : 12 - k) * 3 / 4); }},
};

template <typename T>
void CheckColumns() {
    constexpr int kDstH = 340, kSrcPad = 3, kDstPad = 5;
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        for (int count : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 40})
            for (int rows : {1, 3, 4, 7, 8, 9, 16, 32, 33})
                for (const ColumnTops& tops : kColumnTops)
                    for (auto [clipTop, clipBottom] : {std::pair{0, kDstH}, std::pair{17, 301}, std::pair{53, 71}}) {
                        SCOPED_TRACE(testing::Message() << "level " << int(level) << " count " << count << " rows "
                                                        << rows << " tops " << tops.name << " clip " << clipTop);
                        const int srcW = count + 2 * kSrcPad, dstW = count + 2 * kDstPad;
                        const std::vector<T> src = Pixels<T>(rows * srcW, uint32_t(count * 131 + rows));
                        std::vector<T> d = Pixels<T>(kDstH * dstW, 3), expect = d;
                        std::vector<int32_t> top(static_cast<size_t>(count));
                        for (int k = 0; k < count; ++k) top[size_t(k)] = tops.top(k);
                        for (int k = 0; k < count; ++k)
                            for (int j = 0; j < rows; ++j) {
                                const T p = src[size_t(j * srcW + kSrcPad + k)];
                                const int y = top[size_t(k)] + j;
                                if (p != 0 && y >= clipTop && y < clipBottom) expect[size_t(y * dstW + kDstPad + k)] = p;
                            }
                        const uint8_t* from = reinterpret_cast<const uint8_t*>(src.data() + kSrcPad);
                        uint8_t* to = reinterpret_cast<uint8_t*>(d.data() + kDstPad);
                        const long sp = long(srcW) * long(sizeof(T)), dp = long(dstW) * long(sizeof(T));
                        if constexpr (sizeof(T) == 2)
                            KeyedColumns16(from, sp, rows, count, top.data(), to, dp, clipTop, clipBottom);
                        else
                            KeyedColumns32(from, sp, rows, count, top.data(), to, dp, clipTop, clipBottom);
                        ASSERT_EQ(d, expect);
                    }
    }
}

TEST(Spans, KeyedColumnsCopyEachColumnToItsRowsAtEveryLevel) {
    CheckColumns<uint16_t>();
    CheckColumns<uint32_t>();
}

// Stretched rows: runs of every length from 1 to past two vectors, one run alone, a row of single
// columns, and lengths that leave the last vector partly past the row; each pixel the texel of its
// run (the slack past the row is not looked at).
template <typename T>
void CheckStretch() {
    const std::vector<T> texels = Pixels<T>(300, 5);
    const std::vector<std::vector<uint32_t>> lengths = {
        {1}, {37}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {8, 9, 8, 9, 8, 9, 8}, {5, 6, 5, 6, 6, 5, 6, 5, 6},
        {16, 17, 15, 33, 1, 2, 31, 32, 3}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}};
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        for (const std::vector<uint32_t>& runs : lengths) {
            SCOPED_TRACE(testing::Message() << "level " << int(level) << " runs " << runs.size() << " first " << runs[0]);
            std::vector<uint32_t> starts{0}, which;
            for (size_t r = 0; r < runs.size(); ++r) {
                starts.push_back(starts.back() + runs[r]);
                which.push_back(uint32_t(r * 7 % texels.size()));
            }
            const size_t n = starts.back();
            std::vector<T> row(n + kStretchSlack, T(0x5A5A)), expect(n);
            for (size_t r = 0; r < runs.size(); ++r)
                for (uint32_t i = starts[r]; i < starts[r + 1]; ++i) expect[i] = texels[which[r]];
            if constexpr (sizeof(T) == 2) StretchRow16(texels.data(), which.data(), starts.data(), int(runs.size()), row.data());
            else StretchRow32(texels.data(), which.data(), starts.data(), int(runs.size()), row.data());
            ASSERT_EQ(std::vector<T>(row.begin(), row.begin() + long(n)), expect);
        }
    }
}

TEST(Spans, StretchedRowGivesEachRunItsTexelAtEveryLevel) {
    CheckStretch<uint16_t>();
    CheckStretch<uint32_t>();
}

// Opaque columns read from one tall column at offsets of their own (as the colour background's
// wave image reads its colour strip), in the steps of a one-pixel surface's pitch and others,
// counts and heights around the blocks of every level, into a destination with pixels on both
// sides: each pixel its source's, key 0 copied too, and nothing outside the columns touched.
template <typename T>
void CheckCopyColumns() {
    const std::vector<long> steps = sizeof(T) == 2 ? std::vector<long>{2, 4, 6} : std::vector<long>{4, 8};
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        for (long step : steps)
            for (int count : {1, 3, 4, 7, 8, 9, 15, 16, 17, 33})
                for (int rows : {1, 7, 8, 9, 16, 17, 40}) {
                    SCOPED_TRACE(testing::Message() << "level " << int(level) << " step " << step << " count " << count
                                                    << " rows " << rows);
                    const int tall = 120, dstW = count + 3;
                    const std::vector<uint8_t> column = [&] {
                        const std::vector<T> p = Pixels<T>(int(tall * step / long(sizeof(T))), uint32_t(step));
                        const auto* b = reinterpret_cast<const uint8_t*>(p.data());
                        return std::vector<uint8_t>(b, b + p.size() * sizeof(T));
                    }();
                    std::vector<const uint8_t*> sources;
                    for (int k = 0; k < count; ++k) sources.push_back(column.data() + long((k * 37) % (tall - rows)) * step);
                    std::vector<T> d = Pixels<T>(rows * dstW, 9), expect = d;
                    for (int j = 0; j < rows; ++j)
                        for (int k = 0; k < count; ++k) {
                            T p;
                            std::memcpy(&p, sources[size_t(k)] + long(j) * step, sizeof(T));
                            expect[size_t(j * dstW + 1 + k)] = p;
                        }
                    uint8_t* to = reinterpret_cast<uint8_t*>(d.data() + 1);
                    const long dp = long(dstW) * long(sizeof(T));
                    if constexpr (sizeof(T) == 2) CopyColumns16(sources.data(), step, count, rows, to, dp);
                    else CopyColumns32(sources.data(), step, count, rows, to, dp);
                    ASSERT_EQ(d, expect);
                }
    }
}

TEST(Spans, CopiedColumnsTakeEachPixelFromTheirSourceAtEveryLevel) {
    CheckCopyColumns<uint16_t>();
    CheckCopyColumns<uint32_t>();
}

}  // namespace

// A run of one-pixel strips, broken at every position by each of the ways a strip can leave it (a
// wider strip, a gap in the source or the destination, a row past either bound), and never broken;
// the rows moved by a row shift. Each level finds the same length and tops as the rule says.
TEST(Spans, OnePixelStripsEndWhereAStripLeavesTheRunAtEveryLevel) {
    struct Strip {
        int32_t sourceX, width, x, y;
    };
    constexpr int kMost = 23;
    const int32_t sourceX0 = 40, x0 = 7, yLow = -5000, yHigh = 5000, rowShift = 96;
    enum Break { kNone, kWidth, kSource, kPlace, kAbove, kBelow };
    for (SimdLevel level : Levels()) {
        LevelGuard guard;
        SetSimdLevel(level);
        for (Break why : {kNone, kWidth, kSource, kPlace, kAbove, kBelow})
            for (int at = 0; at < kMost; ++at) {
                SCOPED_TRACE(testing::Message() << "level " << int(level) << " break " << int(why) << " at " << at);
                std::vector<Strip> strips;
                for (int n = 0; n < kMost; ++n) strips.push_back({sourceX0 + n, 1, x0 + n, int32_t(n * 37 % 200 - 100)});
                strips[size_t(at)].y = at % 2 ? yLow : yHigh;  // the bounds themselves belong to the run
                Strip& s = strips[size_t(at)];
                if (why == kWidth) s.width = 2;
                if (why == kSource) s.sourceX += 1;
                if (why == kPlace) s.x -= 1;
                if (why == kAbove) s.y = yLow - 1;
                if (why == kBelow) s.y = yHigh + 1;
                std::vector<int32_t> tops(kMost, -1);
                const int n = OnePixelStrips(strips.data(), kMost, sourceX0, x0, yLow, yHigh, rowShift, tops.data());
                ASSERT_EQ(n, why == kNone ? kMost : at);
                for (int k = 0; k < n; ++k) ASSERT_EQ(tops[size_t(k)], strips[size_t(k)].y - rowShift);
            }
    }
}
