// Each effect's drawing beside SDL2 doing the same work, at 1280 x 720 and 1920 x 1080 in both
// pixel formats. SDL's sources are copies of our own sprites (same format, same pixels), so both
// move the same pixels; the table at the end gives SDL's time over ours (target: at least 2.5).
//
// Each effect is also timed against the memory-bound limit of its work, measured in the same run:
// a memcpy of the bytes it reads and writes, or for the bars (which only write) a memset of the
// rows they cover. Targets: at most 1.3 x the limit for bars, background and glyphs, at most 3 x
// for the wave strips (the limit copies their bytes as one block; they are one-pixel columns) and
// the blended bobs. --simd=scalar|sse2|avx2|avx512 times our side at that level of the span loops.
//
//   strips      the wave scroller's W + 32 one-pixel strips of a 32-row scroller buffer, each at
//               its own height, keyed (ours: the strip list filled and shown in one
//               ShowSpriteStripsKeyed, as fx/text.cpp draws them; SDL: SDL_BlitSurface with a
//               colour key per strip)
//               The rows climb up to 3 per column (amplitude 60, 0.05 radians a strip).
//   wave        the same strips along the wave the example productions use (32-pixel scroller:
//               amplitude 60, half a degree of phase a strip, so at most 0.52 rows per column)
//   glyphs      a line of 32 x 32 glyphs across the screen, keyed (ours: the glyph list filled and
//               shown in one ShowSpriteRectsKeyed, as fx/text.cpp draws a text; SDL:
//               SDL_BlitSurface per glyph)
//   bars        eight 24-row moving bars and the 8-row border bar twice (ours: FX_DrawBars and
//               FX_DrawBar as the player calls them, row fills, rows that a later bar covers left
//               out; SDL: opaque SDL_BlitSurface of the same bar images, one after the other, at
//               the rows ours draws them that frame: before timing, both sides' frames are
//               compared byte for byte)
//   background  the colour-cycling background (FX_DrawColourCycle: 256 strips, 256 rows, one
//               stretched keyed texture over the area, the area shown; SDL: the same blits with
//               SDL_BlitSurface and SDL_BlitScaled)
//   logo        the example logo in 1-row slices along a sine (a quad per slice at alpha 255;
//               SDL: a keyed SDL_BlitSurface per slice)
//   bobs        500 bobs on a sphere, sizes up to 191, most of them blended (FX_DrawBobs; SDL: its
//               software renderer, SDL_RenderCopy with the alpha as the texture's alpha mod, of the
//               same rectangles in the same order)
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "fx/fx.hpp"
#include "fx/numbers.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "platform/spans.hpp"
#include "production/production.hpp"

namespace {

struct Size {
    int w, h;
};
const Size kSizes[] = {{1280, 720}, {1920, 1080}};
const PixelFormat kFormats[] = {PixelFormat::Rgb565, PixelFormat::Xrgb8888};
const char* kEffects[] = {"strips", "wave", "glyphs", "bars", "background", "logo", "bobs"};

const char* FormatName(PixelFormat f) { return f == PixelFormat::Rgb565 ? "565" : "8888"; }
std::string SizeName(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

std::vector<uint8_t> ExampleFile(const std::string& name) { return ReadSourceFile("examples/assets/" + name); }

// Wave offsets, worked out once so that neither side's time includes them.
struct Waves {
    Waves() {
        for (int i = 0; i < 4096; ++i) sine[i] = std::sin(i * 0.05);
    }
    int Row(int i, int centre, int amplitude) const { return centre + int(std::lround(amplitude * sine[i & 4095])); }
    double sine[4096];
};
const Waves WAVES;
struct WaveTable {
    WaveTable(int count, int centre, int amplitude, int step = 1) {
        for (int i = 0; i < count; ++i) rows.push_back(WAVES.Row(i * step, centre, amplitude));
    }
    int operator[](int i) const { return rows[size_t(i)]; }
    std::vector<int> rows;
};

// A wave scroller's strip rows as fx/text.cpp computes them with the phase step the player sets
// (1, in half degrees).
std::vector<int> PlayerWave(int count, int centre, int amplitude) {
    std::vector<int> rows;
    for (int i = 0; i < count; ++i) rows.push_back(centre + int(std::lround(amplitude * std::sin(i * kFxPi / 360.0))));
    return rows;
}

// Glyph-like colour at (x, y): soft greys with about 40% black.
uint32_t GlyphColour(int x, int y) {
    const int v = (x * 13 + y * 7 + (x / 32) * 5) % 10;
    return v < 4 ? 0 : 0x00010101u * uint32_t(60 + v * 20);
}

void Paint(int sprite, int w, int h, uint32_t (*colour)(int, int)) {
    BeginDraw(sprite);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) PlotPixel(x, y, colour(x, y));
    EndDraw();
}

// The same 500-point sphere as the whole-frame benchmark, still (no spin), at depth offset 0.
struct SphereBob {
    int x, y, z, ball, scale, fade;
};
std::vector<SphereBob> Sphere() {
    std::vector<SphereBob> bobs;
    const int scales[] = {165, 125, 85};
    for (int i = 0; i < 500; ++i) {
        const double y = 1.0 - 2.0 * (i + 0.5) / 500, r = std::sqrt(1.0 - y * y), a = i * 2.399963229728653;
        bobs.push_back({int(std::lround(300 * r * std::cos(a))), int(std::lround(300 * y)),
                        int(std::lround(300 * r * std::sin(a))), i % 8, scales[i % 3], i % 8 == 0 ? 0 : (i * 37) % 120});
    }
    return bobs;
}
std::string SphereText() {
    std::string text;
    for (const SphereBob& b : Sphere())
        text += "DATA " + std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.z) + "," +
                std::to_string(b.ball) + "," + std::to_string(b.scale) + "," + std::to_string(b.fade) + "\n";
    return text;
}

// Our side: a headless full-screen display of the size and format with every effect's sources.
struct Ours {
    Ours(PixelFormat format, Size size) : size(size) {
        HeadlessReset();
        HeadlessSetFullScreenFormat(format);
        PlatformInit();
        OpenFullScreen(size.w, size.h, "bench");
        FX_Init();
        InitQuads();
        scrollerBuffer = CreateSprite(size.w + 64, 32, SpriteKind::Plain);
        Paint(scrollerBuffer, size.w + 64, 32, GlyphColour);
        font = CreateSprite(320, 192, SpriteKind::Plain);
        Paint(font, 320, 192, GlyphColour);
        for (int i = 1; i <= 8; ++i) FX_CreateMovingBar(i, 0x00102030u * uint32_t(i), 24, 150, 3, 720 + 40 * i, 2);
        FX_CreateStaticBar(9, 0x00808080, 8);
        border = size.h * 15 / 100;
        FX_SetColourGradient(0, 255, 0x00009B9B, 0x00B49B9B);
        FX_SetColourGradient(256, 500, 0x00B49B9B, 0x00B4009B);
        FX_SetColourGradient(501, 755, 0x00B4009B, 0x0000009B);
        FX_SetColourGradient(756, 1000, 0x0000009B, 0x00009B9B);
        FX_CreateColourCycle(0, border, size.w, size.h - 2 * border);
        FX_SetColourCycleWaves(220, 1, 135, 2, 0.1f);
        const std::vector<uint8_t> logoPng = ExampleFile("logo.png");
        logo = LoadSprite(0, logoPng.data(), logoPng.size(), SpriteKind::Plain);
        logoW = SpriteWidth(logo);
        logoH = SpriteHeight(logo);
        SetDrawBuffer(logo);
        for (int i = 0; i < logoH; ++i) slices.push_back(CreateQuad(GrabSprite(0, i, logoW, 1, SpriteKind::Texture)));
        SetDrawBuffer(0);
        const std::string object = SphereText();
        FX_LoadBobObject(reinterpret_cast<const uint8_t*>(object.data()),
                         reinterpret_cast<const uint8_t*>(object.data()) + object.size(),
                         reinterpret_cast<const uint8_t*>(object.data()) + object.size());
        for (int i = 0; i < 8; ++i) {
            const std::vector<uint8_t> ball = ExampleFile("ball" + std::to_string(i) + ".png");
            FX_LoadBall(i, ball.data(), ball.size());
        }
        FX_DrawBobs();  // the first frame sorts by depth; later frames draw in that order
    }
    ~Ours() { PlatformEnd(); }
    Size size;
    int scrollerBuffer = 0, font = 0, logo = 0, logoW = 0, logoH = 0, border = 0;
    std::vector<int> slices;
    WaveTable stripRows{size.w + 32, size.h / 2 - 16, 60};
    std::vector<int> waveRows = PlayerWave(size.w + 32, size.h / 2 - 16, 60);
    std::vector<SpriteStrip> strips = std::vector<SpriteStrip>(size_t(size.w + 32));
    std::vector<SpriteRect> glyphs = std::vector<SpriteRect>(size_t(size.w / 32 + 1));
    WaveTable logoColumns{1024, 0, 20};
};

void DrawOurs(Ours& o, const std::string& effect) {
    const Size s = o.size;
    if (effect == "strips") {
        for (int x = 0; x < s.w + 32; ++x) o.strips[size_t(x)] = SpriteStrip{x + 1, 1, x, o.stripRows[x]};
        ShowSpriteStripsKeyed(o.scrollerBuffer, o.strips.data(), s.w + 32);
    } else if (effect == "wave") {
        for (int x = 0; x < s.w + 32; ++x) o.strips[size_t(x)] = SpriteStrip{x + 1, 1, x, o.waveRows[size_t(x)]};
        ShowSpriteStripsKeyed(o.scrollerBuffer, o.strips.data(), s.w + 32);
    } else if (effect == "glyphs") {
        int n = 0;
        for (int i = 0; i * 32 < s.w; ++i) o.glyphs[size_t(n++)] = SpriteRect{(i % 10) * 32, (i % 6) * 32, 32, 32, i * 32, 40};
        ShowSpriteRectsKeyed(o.font, o.glyphs.data(), n);
    } else if (effect == "bars") {
        FX_DrawBars(1, 8, s.h / 2 + 99);
        FX_DrawBar(9, o.border - 4);
        FX_RedrawBar(9, s.h - o.border + 3);
    } else if (effect == "background") {
        FX_DrawColourCycle();
    } else if (effect == "logo") {
        BeginQuads();
        for (int i = 1; i < o.logoH; ++i)
            DrawQuad(o.slices[size_t(i)], (s.w - o.logoW) / 2 + o.logoColumns[i], (s.h - o.logoH) / 2 + i, 255);
        EndQuads();
    } else {
        FX_DrawBobs();
    }
}

// SDL's side: a target surface and SDL copies of our sources.
struct Sdl {
    Sdl(const Ours& o, PixelFormat format)
        : size(o.size), stripRows(o.stripRows), waveRows(o.waveRows), logoColumns(o.logoColumns), stripTops(256, -256, 220),
          rowShifts(256, 0, 29, 2) {
        for (int i = 1; i <= 8; ++i) movingBars.push_back(FX_GetBar(i));
        target = Make(size.w, size.h, format);
        scrollerBuffer = Copy(*SpriteSurface(o.scrollerBuffer), true);
        font = Copy(*SpriteSurface(o.font), true);
        for (int i = 1; i <= 9; ++i) bars.push_back(Copy(*SpriteSurface(FX_GetBar(i).image), false));
        logo = Copy(*SpriteSurface(o.logo), true);
        border = o.border;
        // The background's surfaces: the colour strip, the wave image, the texture and the area.
        strip = Make(1, 1512, format);
        for (int y = 0; y < 1512; ++y) Put(strip, 0, y, ConvertColour(0x00010101u * uint32_t(y % 250 + 5), format));
        waveImage = Make(256, 256, format);
        texture = Make(256, 256, format);
        SDL_SetColorKey(texture, SDL_TRUE, 0);
        area = Make(size.w, size.h - 2 * border, format);
        renderer = SDL_CreateSoftwareRenderer(target);
        for (int i = 0; i < 8; ++i) {
            const std::vector<uint8_t> png = ExampleFile("ball" + std::to_string(i) + ".png");
            DecodedImage image;
            DecodeImage(png.data(), png.size(), &image);
            SDL_Surface* ball = Make(image.width, image.height, format);
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const uint8_t* p = &image.rgb[size_t(y * image.width + x) * 3];
                    Put(ball, x, y, ConvertColour(p[0] | p[1] << 8 | p[2] << 16, format));
                }
            SDL_SetColorKey(ball, SDL_TRUE, 0);
            balls.push_back(SDL_CreateTextureFromSurface(renderer, ball));
            SDL_SetTextureBlendMode(balls.back(), SDL_BLENDMODE_BLEND);
            SDL_FreeSurface(ball);
        }
        MakeBobRects();
    }
    ~Sdl() {
        for (SDL_Texture* t : balls) SDL_DestroyTexture(t);
        SDL_DestroyRenderer(renderer);
        for (SDL_Surface* s : bars) SDL_FreeSurface(s);
        for (SDL_Surface* s : {target, scrollerBuffer, font, logo, strip, waveImage, texture, area}) SDL_FreeSurface(s);
    }
    static SDL_Surface* Make(int w, int h, PixelFormat f) {
        return SDL_CreateRGBSurfaceWithFormat(0, w, h, f == PixelFormat::Rgb565 ? 16 : 32,
                                              f == PixelFormat::Rgb565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888);
    }
    static void Put(SDL_Surface* s, int x, int y, uint32_t p) {
        uint8_t* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
        if (s->format->BytesPerPixel == 2) {
            const uint16_t v = uint16_t(p);
            std::memcpy(row + x * 2, &v, 2);
        } else {
            std::memcpy(row + x * 4, &p, 4);
        }
    }
    static SDL_Surface* Copy(const Surface& from, bool keyed) {
        SDL_Surface* s = Make(from.width, from.height, from.format);
        const size_t rowBytes = size_t(from.width) * (from.format == PixelFormat::Rgb565 ? 2 : 4);
        for (int y = 0; y < from.height; ++y)
            std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, from.pixels + size_t(y) * size_t(from.pitch), rowBytes);
        if (keyed) SDL_SetColorKey(s, SDL_TRUE, 0);
        return s;
    }
    // The bobs' rectangles and alphas as FX_DrawBobs places them with every angle 0, far to near.
    void MakeBobRects() {
        std::vector<SphereBob> list = Sphere();
        std::stable_sort(list.begin(), list.end(), [](const SphereBob& a, const SphereBob& b) { return a.z > b.z; });
        for (const SphereBob& b : list) {
            const float z = float(b.z);
            const int t = int(std::nearbyint(double(z) + 1000.0));
            const int depth = std::clamp(255 - t / 8, 0, 255);
            const int size = int(std::nearbyint(depth * double(float(b.scale / 145.0))));
            const int d = std::max(int(std::nearbyint(double(z) + 485.0)), 0);
            if (d <= 0 || size < 2) continue;
            const int sx = int(std::nearbyint(float(b.x) * 256.0 / d + this->size.w / 2.0));
            const int sy = int(std::nearbyint(float(b.y) * 256.0 / d + this->size.h / 2.0));
            bobs.push_back({SDL_Rect{sx - size / 2, sy - size / 2, size, size}, b.ball, (255 - b.fade) & 255});
        }
    }
    struct BobRect {
        SDL_Rect rect;
        int ball, alpha;
    };
    // The moving bars' rows this frame, stepped as the effects library steps its bars, so that SDL
    // draws the bars where ours draws them.
    int NextBarTop(RasterBar& bar, int y) {
        const double angle = static_cast<double>(bar.phase) * static_cast<double>(kFxPi) / 360.0;
        const int displacement = RoundToInt(std::sin(angle) * static_cast<double>(bar.amplitude));
        bar.phase = bar.phase + bar.speed;
        const float wrapAt = bar.mode == 1 ? 360.0f : 720.0f;
        const float wrapBy = bar.mode == 0 ? 720.0f : 360.0f;
        if (bar.mode >= 0 && bar.mode <= 2 && bar.phase > wrapAt) bar.phase = bar.phase - wrapBy;
        return y - bar.halfHeight + displacement;
    }
    Size size;
    WaveTable stripRows;
    std::vector<int> waveRows;
    WaveTable logoColumns, stripTops, rowShifts;
    std::vector<RasterBar> movingBars;
    SDL_Surface *target, *scrollerBuffer, *font, *logo, *strip, *waveImage, *texture, *area;
    std::vector<SDL_Surface*> bars;
    std::vector<SDL_Texture*> balls;
    std::vector<BobRect> bobs;
    SDL_Renderer* renderer;
    int border = 0;
};

void DrawSdl(Sdl& q, const std::string& effect) {
    const Size s = q.size;
    if (effect == "strips") {
        for (int x = 0; x < s.w + 32; ++x) {
            SDL_Rect from{x + 1, 0, 1, 32}, to{x, q.stripRows[x], 1, 32};
            SDL_BlitSurface(q.scrollerBuffer, &from, q.target, &to);
        }
    } else if (effect == "wave") {
        for (int x = 0; x < s.w + 32; ++x) {
            SDL_Rect from{x + 1, 0, 1, 32}, to{x, q.waveRows[size_t(x)], 1, 32};
            SDL_BlitSurface(q.scrollerBuffer, &from, q.target, &to);
        }
    } else if (effect == "glyphs") {
        for (int i = 0; i * 32 < s.w; ++i) {
            SDL_Rect from{(i % 10) * 32, (i % 6) * 32, 32, 32}, to{i * 32, 40, 32, 32};
            SDL_BlitSurface(q.font, &from, q.target, &to);
        }
    } else if (effect == "bars") {
        for (int i = 0; i < 8; ++i) {
            SDL_Rect to{0, q.NextBarTop(q.movingBars[size_t(i)], s.h / 2 + 99), 0, 0};
            SDL_BlitSurface(q.bars[size_t(i)], nullptr, q.target, &to);
        }
        SDL_Rect top{0, q.border - 8, 0, 0}, bottom{0, s.h - q.border - 1, 0, 0};
        SDL_BlitSurface(q.bars[8], nullptr, q.target, &top);
        SDL_BlitSurface(q.bars[8], nullptr, q.target, &bottom);
    } else if (effect == "background") {
        for (int i = 0; i < 256; ++i) {
            SDL_Rect from{0, 500, 1, 732}, to{i, q.stripTops[i], 1, 732};
            SDL_BlitSurface(q.strip, &from, q.waveImage, &to);
        }
        for (int j = 0; j < 256; ++j) {
            SDL_Rect from{0, j, 256, 1}, to{q.rowShifts[j], j, 256, 1};
            SDL_BlitSurface(q.waveImage, &from, q.texture, &to);
        }
        SDL_Rect stretched{-91, 0, s.w + 182, q.area->h};
        SDL_BlitScaled(q.texture, nullptr, q.area, &stretched);
        SDL_Rect to{0, q.border, 0, 0};
        SDL_BlitSurface(q.area, nullptr, q.target, &to);
    } else if (effect == "logo") {
        for (int i = 1; i < q.logo->h; ++i) {
            SDL_Rect from{0, i, q.logo->w, 1}, to{(s.w - q.logo->w) / 2 + q.logoColumns[i], (s.h - q.logo->h) / 2 + i, q.logo->w, 1};
            SDL_BlitSurface(q.logo, &from, q.target, &to);
        }
    } else {
        for (const Sdl::BobRect& b : q.bobs) {
            SDL_SetTextureAlphaMod(q.balls[size_t(b.ball)], Uint8(b.alpha));
            SDL_RenderCopy(q.renderer, q.balls[size_t(b.ball)], nullptr, &b.rect);
        }
        SDL_RenderFlush(q.renderer);
    }
}

// Both sides' bar frames, byte for byte, over a run of frames: the comparison is only fair when
// both paint the same rows with the same pixels.
bool SameBarFrames(PixelFormat format, Size size, int frames) {
    Ours ours(format, size);
    Sdl sdl(ours, format);
    const Surface& back = BackBuffer();
    const size_t rowBytes = size_t(size.w) * (format == PixelFormat::Rgb565 ? 2 : 4);
    for (int f = 0; f < frames; ++f) {
        ClearBackBuffer(0);
        SDL_FillRect(sdl.target, nullptr, 0);
        DrawOurs(ours, "bars");
        DrawSdl(sdl, "bars");
        for (int y = 0; y < size.h; ++y) {
            const uint8_t* a = back.pixels + size_t(y) * size_t(back.pitch);
            const uint8_t* b = static_cast<const uint8_t*>(sdl.target->pixels) + size_t(y) * size_t(sdl.target->pitch);
            if (std::memcmp(a, b, rowBytes) != 0) {
                std::fprintf(stderr, "bars %s %s: frame %d row %d differs between ours and SDL\n",
                             FormatName(format), SizeName(size).c_str(), f, y);
                return false;
            }
        }
    }
    return true;
}

// The memory-bound limit of an effect's work: the bytes it reads and writes, copied with memcpy,
// or for the bars, which only write, the rows they cover filled with memset.
struct Limit {
    size_t bytes = 0;
    bool writeOnly = false;
};

Limit LimitOf(const std::string& effect, PixelFormat format, Size s) {
    Ours ours(format, s);
    const size_t bpp = format == PixelFormat::Rgb565 ? 2 : 4;
    if (effect == "strips" || effect == "wave") return {size_t(s.w + 32) * 32 * bpp, false};
    if (effect == "glyphs") return {size_t((s.w + 31) / 32) * 32 * 32 * bpp, false};
    if (effect == "background") {
        const size_t areaRows = size_t(s.h - 2 * ours.border);
        return {(2 * 256 * 256 + 2 * size_t(s.w) * areaRows) * bpp, false};
    }
    if (effect == "logo") return {size_t(ours.logoH - 1) * size_t(ours.logoW) * bpp, false};
    Sdl sdl(ours, format);
    if (effect == "bars") {
        // The rows the bars cover, averaged over a whole cycle of their phases.
        constexpr int kFrames = 720;
        size_t covered = 0;
        std::vector<uint8_t> rows(size_t(s.h));
        auto cover = [&](int top, int height) {
            for (int y = std::max(top, 0); y < std::min(top + height, s.h); ++y) rows[size_t(y)] = 1;
        };
        for (int f = 0; f < kFrames; ++f) {
            std::fill(rows.begin(), rows.end(), 0);
            for (size_t i = 0; i < 8; ++i)
                cover(sdl.NextBarTop(sdl.movingBars[i], s.h / 2 + 99), sdl.bars[i]->h);
            cover(ours.border - 8, sdl.bars[8]->h);
            cover(s.h - ours.border - 1, sdl.bars[8]->h);
            covered += size_t(std::count(rows.begin(), rows.end(), 1));
        }
        return {covered / kFrames * size_t(s.w) * bpp, true};
    }
    size_t pixels = 0;  // the bobs: every clipped rectangle is read from its ball and blended
    for (const Sdl::BobRect& b : sdl.bobs) {
        const int w = std::min(b.rect.x + b.rect.w, s.w) - std::max(b.rect.x, 0);
        const int h = std::min(b.rect.y + b.rect.h, s.h) - std::max(b.rect.y, 0);
        if (w > 0 && h > 0) pixels += size_t(w) * size_t(h);
    }
    return {pixels * bpp, false};
}

void RunLimit(benchmark::State& state, std::string effect, PixelFormat format, Size size) {
    const Limit limit = LimitOf(effect, format, size);
    std::vector<uint8_t> from(limit.bytes + 1, 1), to(limit.bytes + 1, 2);
    for (auto _ : state) {
        if (limit.writeOnly) {
            std::memset(to.data(), 3, limit.bytes);
        } else {
            std::memcpy(to.data(), from.data(), limit.bytes);
        }
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = double(limit.bytes);
}

void RunOurs(benchmark::State& state, std::string effect, PixelFormat format, Size size) {
    Ours ours(format, size);
    for (auto _ : state) {
        DrawOurs(ours, effect);
        benchmark::ClobberMemory();
    }
}

void RunSdl(benchmark::State& state, std::string effect, PixelFormat format, Size size) {
    Ours ours(format, size);  // SDL's sources are copies of ours
    Sdl sdl(ours, format);
    for (auto _ : state) {
        DrawSdl(sdl, effect);
        benchmark::ClobberMemory();
    }
}

std::string Key(const char* who, const std::string& effect, PixelFormat f, Size s) {
    return std::string(who) + "/" + effect + "/" + FormatName(f) + "/" + SizeName(s);
}

}  // namespace

// The target of an effect's time over its memory-bound limit.
double LimitTarget(const std::string& effect) {
    if (effect == "bobs" || effect == "strips" || effect == "wave") return 3.0;
    if (effect == "bars" || effect == "background" || effect == "glyphs") return 1.3;
    return 0.0;  // no target: the logo's slices are many tiny copies
}

int main(int argc, char** argv) {
    // --simd=scalar|sse2|avx2|avx512 times our side with that level's span loops (default: the best).
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--simd=", 0) != 0) continue;
        const std::string level = arg.substr(7);
        SetSimdLevel(level == "scalar" ? SimdLevel::Scalar
                     : level == "sse2"   ? SimdLevel::Sse2
                     : level == "avx2"   ? SimdLevel::Avx2
                                         : SimdLevel::Avx512);
        std::printf("span loops: level %d of at most %d\n", int(CurrentSimdLevel()), int(BestSimdLevel()));
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        break;
    }
    for (Size s : kSizes)
        for (PixelFormat f : kFormats)
            if (!SameBarFrames(f, s, 200)) return 1;
    std::printf("bars: ours and SDL draw the same rows (200 frames compared in each size and format)\n");
    for (Size s : kSizes)
        for (PixelFormat f : kFormats)
            for (const char* e : kEffects) {
                benchmark::RegisterBenchmark(Key("ours", e, f, s).c_str(), RunOurs, std::string(e), f, s)
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(0.05);
                benchmark::RegisterBenchmark(Key("sdl", e, f, s).c_str(), RunSdl, std::string(e), f, s)
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(0.05);
                benchmark::RegisterBenchmark(Key("limit", e, f, s).c_str(), RunLimit, std::string(e), f, s)
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(0.05);
            }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    std::printf("\n%-28s %10s %10s %11s %10s %12s %8s\n", "effect", "ours us", "sdl us", "sdl / ours", "limit us",
                "ours / limit", "target");
    for (Size s : kSizes)
        for (PixelFormat f : kFormats)
            for (const char* e : kEffects) {
                const std::string ours = Key("ours", e, f, s), sdl = Key("sdl", e, f, s), limit = Key("limit", e, f, s);
                if (!t.count(ours)) continue;
                const double sdlTime = t.count(sdl) ? t[sdl] : 0.0, limitTime = t.count(limit) ? t[limit] : 0.0;
                const double target = LimitTarget(e);
                std::printf("%-28s %10.1f %10.1f %11.2f %10.1f %12.2f %8s\n", ours.substr(5).c_str(), t[ours], sdlTime,
                            sdlTime / t[ours], limitTime, limitTime > 0 ? t[ours] / limitTime : 0.0,
                            target > 0 ? ("<= " + std::to_string(target).substr(0, 3)).c_str() : "-");
            }
    std::printf("targets: SDL's time at least 2.5 x ours; ours at most the given multiple of the memory-bound limit\n");
    benchmark::Shutdown();
    return 0;
}
