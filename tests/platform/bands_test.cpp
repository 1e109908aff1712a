// Every operation that can be noted for a banded frame, replayed in bands, against the same
// operations drawn directly: both pixel formats, thread counts that give bands of several rows, of
// one row and more threads than rows, and coordinates that stress the clipping a band adds (off
// every edge, near the ends of the int range, a quad and a circle far above the surface that still
// reach into it, strips in runs of eight and cut by band edges, glyph lines cut by band edges). A read of the back buffer in the
// middle of a frame sees what was drawn before it.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tests/support/headless_screen.hpp"

namespace {

constexpr int kWidth = 67, kHeight = 41;

struct Scene {
    int glyph = 0, tall = 0, bar = 0, texture = 0, quad = 0;
};

Scene MakeScene() {
    Scene s;
    s.glyph = CreateSprite(9, 7, SpriteKind::Plain);
    s.tall = CreateSprite(5, 23, SpriteKind::Plain);
    s.bar = CreateSprite(kWidth, 13, SpriteKind::Plain);
    s.texture = CreateSprite(6, 5, SpriteKind::Texture);
    headless_screen::PaintKeyedPattern(s.glyph, 1);
    headless_screen::PaintKeyedPattern(s.tall, 2);
    BeginDraw(s.bar);
    for (int y = 0; y < 13; ++y) DrawHorizontalLine(0, kWidth, y, 0x102030u * uint32_t(y + 1));
    EndDraw();
    headless_screen::PaintKeyedPattern(s.texture, 3);
    InitQuads();
    s.quad = CreateQuad(s.texture);
    return s;
}

using Draw = std::function<void(const Scene&)>;

struct Case {
    const char* name;
    Draw draw;
};

std::vector<uint32_t> Pixels() {
    const Surface& s = BackBuffer();
    std::vector<uint32_t> out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) out.push_back(ReadPixel(s, x, y));
    return out;
}

// The back buffer after `draw`, drawn directly (threads 1) or noted and drawn in bands.
std::vector<uint32_t> Frame(PixelFormat format, int threads, const Draw& draw) {
    SetDrawThreads(threads);
    EXPECT_TRUE(headless_screen::Open(format, kWidth, kHeight));
    const Scene scene = MakeScene();
    SetDrawBuffer(0);
    ClearBackBuffer(0x203040);
    BeginFrame();
    draw(scene);
    DrawFrame();
    std::vector<uint32_t> pixels = Pixels();
    PlatformEnd();
    SetDrawThreads(0);
    return pixels;
}

TEST(FrameBands, EveryOperationDrawsInBandsAsItDrawsDirectly) {
    const Case cases[] = {
        {"opaque and keyed copies off every edge",
         [](const Scene& s) {
             for (int y : {-6, 0, 3, 17, 20, 36, 40})
                 for (int x : {-8, 0, 30, 60, 66}) {
                     ShowSprite(s.glyph, x, y);
                     ShowSpriteKeyed(s.tall, x + 2, y - 9);
                 }
             ShowSpriteKeyed(s.glyph, INT_MIN, INT_MIN);
             ShowSpriteKeyed(s.glyph, INT_MAX, INT_MAX);
             SetSpriteSource(s.tall, 1, 4, 3, 12);
             ShowSpriteKeyed(s.tall, 5, 33);
         }},
        {"row fills and clears",
         [](const Scene& s) {
             ShowSpriteRowFills(s.bar, 0, -5);
             ShowSpriteRowFills(s.bar, -3, 33);
             ClearDrawBuffer(0x000080);
             ShowSpriteRowFills(s.bar, 4, 14);
             SetSpriteSource(s.bar, 0, 3, 40, 7);
             ShowSpriteRowFills(s.bar, 10, 19);
             ClearBackBuffer(0x804000);
             ShowSpriteRowFills(s.bar, 0, 28);
         }},
        {"strips: runs of one-pixel columns, wide strips, rows off both edges",
         [](const Scene& s) {
             std::vector<SpriteStrip> strips;
             for (int i = 0; i < 60; ++i) strips.push_back({i % 5, 1, i, (i * 7) % 45 - 12});
             for (int i = 0; i < 16; ++i) strips.push_back({0, 1, 20 + i, 9});  // one row: joined
             strips.push_back({0, 5, 50, INT_MIN});
             strips.push_back({1, 3, 30, INT_MAX - 4});
             strips.push_back({0, 4, -2, 30});
             ShowSpriteStripsKeyed(s.tall, strips.data(), int(strips.size()));
             ShowSpriteKeyed(s.tall, 40, 2);  // the batch left its last strip as the source
         }},
        {"glyph lines: rectangles on one row cut by band edges, overlapping, off every edge",
         [](const Scene& s) {
             std::vector<SpriteRect> rects;
             for (int y : {-3, 5, 18, 37})
                 for (int i = 0; i < 9; ++i) rects.push_back({(i * 3) % 7 - 1, i % 3, 5, 6, i * 8 - 4, y});
             rects.push_back({2, 1, 9, 9, 30, 8});  // another height, over the line before
             rects.push_back({0, 0, 4, 4, INT_MIN, INT_MAX});
             rects.push_back({0, 0, 9, 7, 60, INT_MIN});
             ShowSpriteRectsKeyed(s.glyph, rects.data(), int(rects.size()));
             ShowSpriteKeyed(s.glyph, 12, 25);  // the batch left its last rectangle as the source
         }},
        {"quads: stretched, blended, far above and reaching in",
         [](const Scene& s) {
             BeginQuads();
             ZoomQuad(s.quad, 23, 29);
             DrawQuad(s.quad, -4, -7, 255);
             DrawQuad(s.quad, 40, 20, 128);
             ZoomQuad(s.quad, 3, 2);
             DrawQuad(s.quad, 10, 39, 200);
             ZoomQuad(s.quad, 50, INT_MAX);
             DrawQuad(s.quad, 8, INT_MIN + 20, 90);
             ZoomQuad(s.quad, 6, 5);
             DrawQuad(s.quad, 60, 36, 255);
             EndQuads();
         }},
        {"quads into a render target drawn in the middle of the frame, then shown",
         [](const Scene& s) {
             const int target = CreateSprite(kWidth - 9, kHeight - 5, SpriteKind::RenderTarget);
             ShowSprite(s.glyph, 0, 0);
             BeginQuads();
             SetQuadTarget(target);
             ZoomQuad(s.quad, 70, 37);
             DrawQuad(s.quad, -3, 2, 255);
             ZoomQuad(s.quad, 11, 9);
             DrawQuad(s.quad, 20, -4, 100);
             SetQuadTarget(-1);
             EndQuads();
             ShowSprite(target, 4, 3);
             BeginQuads();
             SetQuadTarget(target);
             DrawQuad(s.quad, 30, 20, 255);  // after the show: the frame keeps the earlier pixels
             SetQuadTarget(-1);
             EndQuads();
             ShowSprite(target, 4, 30);
         }},
        {"pixels, lines, boxes and circles",
         [](const Scene&) {
             BeginDraw(0);
             for (int i = 0; i < 50; ++i) PlotPixel(i * 13 % 70 - 2, i * 7 % 44 - 2, 0x00FF00u + uint32_t(i));
             DrawHorizontalLine(-5, 80, 0, 0x0000FF);
             DrawHorizontalLine(60, 3, 40, 0xFF00FF);
             DrawHorizontalLine(INT_MIN, INT_MAX, 21, 0x00FFFF);
             FillBox2x2(-1, -1, 0xFFFFFF);
             FillBox2x2(66, 40, 0xFFFFFF);
             FillBox2x2(30, 19, 0x808080);
             FillCircle(33, 20, 9, 0x4080C0);
             FillCircle(0, 40, 30, 0xC08040);
             FillCircle(33, -1000000, 1000010, 0x40C080);
             FillCircle(33, INT_MIN, INT_MAX, 0x101010);
             EndDraw();
         }},
        {"a copy of the back buffer taken in the middle of the frame",
         [](const Scene& s) {
             ShowSprite(s.glyph, 3, 2);
             ShowSprite(s.tall, 20, 10);
             const int grabbed = GrabSprite(0, 0, 30, 30, SpriteKind::Plain);
             ClearBackBuffer(0);
             ShowSprite(grabbed, 31, 8);
             ShowSpriteKeyed(s.glyph, 50, 30);
         }},
    };
    const int threadCounts[] = {2, 3, 7, 64};
    for (const Case& c : cases) {
        for (PixelFormat format : {PixelFormat::Rgb565, PixelFormat::Xrgb8888}) {
            const std::vector<uint32_t> direct = Frame(format, 1, c.draw);
            for (int threads : threadCounts) {
                SCOPED_TRACE(std::string(c.name) + (format == PixelFormat::Rgb565 ? ", RGB565, " : ", XRGB8888, ") +
                             std::to_string(threads) + " threads");
                EXPECT_EQ(Frame(format, threads, c.draw), direct);
            }
        }
    }
    HeadlessReset();
}

}  // namespace
