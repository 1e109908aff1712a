// The batched sprite operations against the plain ones they stand for: ShowSpriteStripsKeyed
// and ShowSpriteRectsKeyed against SetSpriteSource + ShowSpriteKeyed per strip or rectangle,
// ShowSpriteColumns against ShowSprite per column, ShowSpriteRowFills against ShowSprite on
// sprites whose rows are each one colour; both pixel formats, positions off every edge, into the
// back buffer, into another sprite and into the sprite itself.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/blit.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "platform/spans.hpp"
#include "tests/support/headless_screen.hpp"

namespace {

const PixelFormat kFormats[] = {PixelFormat::Rgb565, PixelFormat::Xrgb8888};

// A small deterministic generator for strip lists.
struct Lcg {
    uint32_t state;
    int Next(int lo, int hi) {
        state = state * 1664525u + 1013904223u;
        return lo + int((state >> 8) % uint32_t(hi - lo + 1));
    }
};

std::vector<uint32_t> Pixels(const Surface& s) {
    std::vector<uint32_t> out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) out.push_back(ReadPixel(s, x, y));
    return out;
}

// Strip lists of one-pixel and wider strips, with runs that continue each other (joined by the
// fast path), overlaps (order matters), empty and negative sources and widths.
std::vector<SpriteStrip> StripList(Lcg& rng, int spriteWidth) {
    std::vector<SpriteStrip> strips;
    const int count = rng.Next(1, 24);
    for (int i = 0; i < count; ++i) {
        SpriteStrip s{rng.Next(-4, spriteWidth + 2), rng.Next(-1, rng.Next(0, 1) ? 2 : 24), rng.Next(-30, 60), rng.Next(-12, 14)};
        if (!strips.empty() && rng.Next(0, 2) != 0) {  // continue the previous strip
            const SpriteStrip& p = strips.back();
            s = SpriteStrip{p.sourceX + p.width, rng.Next(1, 3), p.x + p.width, rng.Next(0, 3) != 0 ? p.y : p.y + 1};
        }
        strips.push_back(s);
    }
    return strips;
}

TEST(SpriteBatches, StripsMatchOneByOneIntoEveryTarget) {
    for (PixelFormat format : kFormats) {
        SCOPED_TRACE(int(format));
        ASSERT_TRUE(headless_screen::Open(format, 48, 10));
        const int sprite = CreateSprite(40, 6, SpriteKind::Plain);
        const int other = CreateSprite(45, 9, SpriteKind::Plain);
        Lcg rng{12345};
        for (int round = 0; round < 600; ++round) {
            SCOPED_TRACE(round);
            const std::vector<SpriteStrip> strips = StripList(rng, 40);
            const int target = round % 6 == 5 ? sprite : round % 3 == 2 ? other : 0;
            std::vector<uint32_t> got[2];
            for (int pass = 0; pass < 2; ++pass) {
                headless_screen::PaintKeyedPattern(sprite, 1);
                headless_screen::PaintKeyedPattern(other, 2);
                SetDrawBuffer(0);
                ClearBackBuffer(0x00332211);
                SetSpriteSource(sprite, 3, 1, 2, 2);  // to be replaced by the last strip's
                SetDrawBuffer(target);
                if (pass == 0) ShowSpriteStripsKeyed(sprite, strips.data(), int(strips.size()));
                else ReferenceShowSpriteStripsKeyed(sprite, strips.data(), int(strips.size()));
                // The source rectangle left behind, shown into the other targets.
                SetDrawBuffer(0);
                ShowSpriteKeyed(sprite, 1, 2);
                SetDrawBuffer(other);
                ShowSprite(sprite, 0, 0);
                for (int s : {0, sprite, other}) {
                    const std::vector<uint32_t> p = Pixels(s == 0 ? BackBuffer() : *SpriteSurface(s));
                    got[pass].insert(got[pass].end(), p.begin(), p.end());
                }
            }
            ASSERT_EQ(got[0], got[1]) << "target " << target;
        }
        PlatformEnd();
    }
}

TEST(SpriteBatches, LongWavesOfOnePixelStripsMatchAtEveryLevel) {
    // The wave scroller's shape: a strip per column, rows along a wave, a wide display; columns off
    // the top, the bottom and both sides, and the sprite's last column (read in 32-bit lanes by the
    // vector column copy only where the row has room). Run at every span level, as the column runs
    // go through each level's own column copy. The waves: a steep saw, and gentle ones whose
    // neighbouring strips share their rows in pairs and longer stretches, as the productions' do.
    struct Wave {
        const char* name;
        int (*row)(int x);
    };
    const Wave waves[] = {
        {"steep saw", [](int x) { return 24 + (x * 7 / 3) % 50 - 25; }},
        {"half a row a strip", [](int x) { return int(std::lround(20 + 30 * std::sin(x * 0.0175))); }},
        {"stairs", [](int x) { return 10 + (x / 7) % 40 - (x / 60) * 3; }},
    };
    for (int level = 0; level <= int(BestSimdLevel()); ++level)
        for (PixelFormat format : kFormats)
            for (int screenHeight : {80, 60})
                for (const Wave& wave : waves) {
                    SCOPED_TRACE(testing::Message() << "level " << level << " format " << int(format) << " height "
                                                    << screenHeight << " wave " << wave.name);
                    SetSimdLevel(SimdLevel(level));
                    ASSERT_TRUE(headless_screen::Open(format, 300, screenHeight));
                    const int sprite = CreateSprite(340, 32, SpriteKind::Plain);
                    headless_screen::PaintKeyedPattern(sprite, 3);
                    std::vector<SpriteStrip> strips;
                    for (int x = -20; x < 320; ++x) strips.push_back({x + 21, 1, x, wave.row(x)});
                    std::vector<uint32_t> got[2];
                    for (int pass = 0; pass < 2; ++pass) {
                        ClearBackBuffer(0x00102030);
                        if (pass == 0) ShowSpriteStripsKeyed(sprite, strips.data(), int(strips.size()));
                        else ReferenceShowSpriteStripsKeyed(sprite, strips.data(), int(strips.size()));
                        got[pass] = Pixels(BackBuffer());
                    }
                    EXPECT_EQ(got[0], got[1]);
                    PlatformEnd();
                }
    SetSimdLevel(BestSimdLevel());
}

TEST(SpriteBatches, RectanglesMatchOneByOneAtEveryLevel) {
    // Glyph lines: rectangles side by side on one row (copied a row at a time across them), widths
    // around every vector size and pair of vectors, odd starts, overlaps (order matters), sources
    // cut by the image's edges or empty, lines off every edge of the target, runs of other rows
    // between them and a line longer than one call takes; into the back buffer, another sprite and
    // the sprite itself.
    struct Case {
        const char* name;
        int width, height, count, step, sourceX, sourceY, x, y;
    };
    const Case cases[] = {
        {"32-pixel glyphs side by side", 32, 32, 6, 32, 0, 0, 3, 5},
        {"16-pixel glyphs from an odd column", 16, 16, 9, 16, 1, 2, -7, 30},
        {"widths around the vectors", 17, 9, 7, 17, 3, 1, 0, 0},
        {"31 and 33 pixels", 31, 5, 4, 33, 0, 7, 11, 40},
        {"64 pixels, overlapping", 64, 8, 4, 40, 2, 0, -20, 12},
        {"one pixel wide", 1, 20, 50, 1, 5, 0, 0, 17},
        {"off the left, top and right", 33, 32, 8, 33, 0, 0, -50, -20},
        {"below the bottom", 32, 32, 5, 32, 0, 0, 0, 60},
        {"sources past the image", 40, 40, 5, 32, 70, 30, 0, 10},
        {"a line longer than one call", 2, 6, 300, 1, 0, 0, -2, 21},
    };
    for (int level = 0; level <= int(BestSimdLevel()); ++level)
        for (PixelFormat format : kFormats)
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "level " << level << " format " << int(format) << " " << c.name);
                SetSimdLevel(SimdLevel(level));
                ASSERT_TRUE(headless_screen::Open(format, 203, 70));
                const int font = CreateSprite(100, 64, SpriteKind::Plain);
                const int other = CreateSprite(150, 50, SpriteKind::Plain);
                std::vector<SpriteRect> rects;
                for (int i = 0; i < c.count; ++i)
                    rects.push_back({c.sourceX + (i * 7) % 29, c.sourceY + (i * 5) % 13, c.width, c.height,
                                     c.x + i * c.step, c.y});
                // A rectangle of another height between two lines, and one on another row.
                rects.insert(rects.begin() + c.count / 2, SpriteRect{4, 3, 20, 11, c.x + 5, c.y + 2});
                rects.push_back({0, 0, 37, 30, c.x + 9, c.y + 25});
                for (int target : {0, other, font}) {
                    std::vector<uint32_t> got[2];
                    for (int pass = 0; pass < 2; ++pass) {
                        headless_screen::PaintKeyedPattern(font, 6);
                        headless_screen::PaintKeyedPattern(other, 7);
                        SetDrawBuffer(0);
                        ClearBackBuffer(0x00102030);
                        SetDrawBuffer(target);
                        if (pass == 0) ShowSpriteRectsKeyed(font, rects.data(), int(rects.size()));
                        else ReferenceShowSpriteRectsKeyed(font, rects.data(), int(rects.size()));
                        SetDrawBuffer(0);
                        ShowSpriteKeyed(font, 2, 3);  // the source rectangle left behind
                        for (int s : {0, font, other}) {
                            const std::vector<uint32_t> p = Pixels(s == 0 ? BackBuffer() : *SpriteSurface(s));
                            got[pass].insert(got[pass].end(), p.begin(), p.end());
                        }
                    }
                    ASSERT_EQ(got[0], got[1]) << "target " << target;
                }
                PlatformEnd();
            }
    SetSimdLevel(BestSimdLevel());
}

TEST(SpriteBatches, ColumnsMatchShowPerColumnAtEveryLevel) {
    // The colour background's wave image: a tall one-pixel strip shown into each column of a sprite
    // at its own row, covering the sprite (the block copy) or not (one column after another), more
    // columns than the sprite has and a source two pixels wide; into a sprite and the back buffer.
    struct Case {
        const char* name;
        int srcW, count;
        int32_t (*top)(int i);
    };
    const Case cases[] = {
        {"covering", 1, 37, [](int i) { return int32_t(-((i * 13) % 40)); }},
        {"covering, more columns than the target", 1, 70, [](int i) { return int32_t(-(i % 7)); }},
        {"some columns short", 1, 37, [](int i) { return int32_t(i % 9 == 4 ? 3 : -(i % 5)); }},
        {"two pixels wide", 2, 37, [](int i) { return int32_t(-(i % 11)); }},
    };
    for (int level = 0; level <= int(BestSimdLevel()); ++level)
        for (PixelFormat format : kFormats)
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "level " << level << " format " << int(format) << " " << c.name);
                SetSimdLevel(SimdLevel(level));
                ASSERT_TRUE(headless_screen::Open(format, 41, 25));
                const int strip = CreateSprite(2, 90, SpriteKind::Plain);
                const int image = CreateSprite(41, 23, SpriteKind::Plain);
                headless_screen::PaintKeyedPattern(strip, 4);
                std::vector<int32_t> tops;
                for (int i = 0; i < c.count; ++i) tops.push_back(c.top(i));
                for (int target : {image, 0}) {
                    std::vector<uint32_t> got[2];
                    for (int pass = 0; pass < 2; ++pass) {
                        headless_screen::PaintKeyedPattern(image, 5);
                        SetDrawBuffer(0);
                        ClearBackBuffer(0x00102030);
                        SetSpriteSource(strip, 0, 20, c.srcW, 60);
                        SetDrawBuffer(target);
                        if (pass == 0) ShowSpriteColumns(strip, tops.data(), c.count);
                        else
                            for (int i = 0; i < c.count; ++i) ShowSprite(strip, i, tops[size_t(i)]);
                        got[pass] = Pixels(target == 0 ? BackBuffer() : *SpriteSurface(image));
                    }
                    EXPECT_EQ(got[0], got[1]) << "target " << target;
                }
                PlatformEnd();
            }
    SetSimdLevel(BestSimdLevel());
}

TEST(SpriteBatches, RowFillsMatchOpaqueShowOnUniformRows) {
    for (PixelFormat format : kFormats) {
        SCOPED_TRACE(int(format));
        ASSERT_TRUE(headless_screen::Open(format, 12, 9));
        for (int w : {1, 3, 12, 17})
            for (int h : {1, 4}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h);
                const int bar = CreateSprite(w, h, SpriteKind::Plain);
                const int other = CreateSprite(10, 7, SpriteKind::Plain);
                BeginDraw(bar);
                for (int y = 0; y < h; ++y) DrawHorizontalLine(0, w, y, y == 1 ? 0 : 0x00102040u * uint32_t(y + 1));
                EndDraw();
                struct Source {
                    int x, y, w, h;
                } sources[] = {{0, 0, w, h}, {1, 1, 2, 2}, {-3, -1, w + 9, 2}, {w - 1, h - 1, 5, 5}, {w, 0, 1, 1}};
                for (const Source& src : sources)
                    for (int target : {0, other, bar})
                        for (int y = -h - 1; y <= 10; y += 2)
                            for (int x : {-w - 1, -w, -2, 0, 1, 5, 9, 11, 12}) {
                                std::vector<uint32_t> got[2];
                                for (int pass = 0; pass < 2; ++pass) {
                                    SetDrawBuffer(0);
                                    ClearDrawBuffer(0x00998877);
                                    SetDrawBuffer(other);
                                    ClearDrawBuffer(0x00556677);
                                    SetSpriteSource(bar, src.x, src.y, src.w, src.h);
                                    SetDrawBuffer(target);
                                    pass == 0 ? ShowSpriteRowFills(bar, x, y) : ShowSprite(bar, x, y);
                                    got[pass] = Pixels(BackBuffer());
                                    for (int s : {other, bar}) {
                                        const std::vector<uint32_t> p = Pixels(*SpriteSurface(s));
                                        got[pass].insert(got[pass].end(), p.begin(), p.end());
                                    }
                                    if (target == bar) {  // put the bar back for the next case
                                        BeginDraw(bar);
                                        for (int r = 0; r < h; ++r)
                                            DrawHorizontalLine(0, w, r, r == 1 ? 0 : 0x00102040u * uint32_t(r + 1));
                                        EndDraw();
                                    }
                                }
                                ASSERT_EQ(got[0], got[1]) << "source " << src.x << "," << src.y << " target "
                                                          << target << " at " << x << "," << y;
                            }
                FreeSprite(bar);
                FreeSprite(other);
            }
        PlatformEnd();
    }
}

}  // namespace
