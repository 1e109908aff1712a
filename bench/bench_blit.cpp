// Blit benchmarks: the platform layer's keyed glyph-line blit, one-pixel strip blits and zoomed
// alpha quads at 1280 x 720 and 1920 x 1080 in both pixel formats, beside the same work done by
// SDL2's own blitter (SDL_BlitSurface with a colour key, SDL_BlitScaled) and by SDL's software
// renderer, with a memcpy of one frame as the floor. After the runs a table of ratios is printed
// (ours / SDL blitter, ours / SDL renderer, ours / memcpy of a frame; below 1 means ours is faster).
//
// Workloads, one iteration each:
//   glyph  a (W + 64) x 32 strip of glyph-like pixels (about 40% key) shown keyed at x = -32
//   strips W one-pixel-wide opaque columns of H / 2 rows from a 1 x 1512 colour strip, each at its
//          own height (the colour background's and the wave scroller's blit shape)
//   quad   a 256 x 256 texture (some black texels) zoomed to (W + 182) x H at x = -91, alpha 200
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

struct Size {
    int w, h;
};
const Size kSizes[] = {{1280, 720}, {1920, 1080}};
const PixelFormat kFormats[] = {PixelFormat::Rgb565, PixelFormat::Xrgb8888};

const char* FormatName(PixelFormat f) { return f == PixelFormat::Rgb565 ? "565" : "8888"; }
Uint32 SdlFormat(PixelFormat f) { return f == PixelFormat::Rgb565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888; }

// Glyph-like colour at (x, y): soft greys with about 40% black.
uint32_t GlyphColour(int x, int y) {
    int cell = (x / 32) * 7 + (y / 4);
    int v = ((x * 13 + y * 7 + cell * 5) % 10);
    return v < 4 ? 0 : 0x00010101u * uint32_t(60 + v * 20);
}
uint32_t StripColour(int y) { return 0x00010101u * uint32_t(y % 255 + 1); }
uint32_t TextureColour(int x, int y) { return ((x ^ y) & 31) == 0 ? 0 : uint32_t(x | (y << 8) | 0x400000); }

// Opens the headless display in the format and size and makes the three source sprites.
struct Scene {
    Scene(PixelFormat format, Size size) {
        HeadlessReset();
        PlatformInit();
        if (format == PixelFormat::Rgb565) {
            OpenFullScreen(size.w, size.h, "bench");
        } else {
            OpenWindow(size.w, size.h, "bench", 1);
            OpenEmbeddedDisplay(size.w, size.h);
        }
        InitQuads();
        glyph = CreateSprite(size.w + 64, 32, SpriteKind::Plain);
        strip = CreateSprite(1, 1512, SpriteKind::Plain);
        texture = CreateSprite(256, 256, SpriteKind::Texture);
        Paint(glyph, size.w + 64, 32, GlyphColour);
        Paint(strip, 1, 1512, [](int, int y) { return StripColour(y); });
        Paint(texture, 256, 256, TextureColour);
        quad = CreateQuad(texture);
        ZoomQuad(quad, size.w + 182, size.h);
    }
    ~Scene() { PlatformEnd(); }
    template <typename F>
    static void Paint(int sprite, int w, int h, F colour) {
        BeginDraw(sprite);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) PlotPixel(x, y, colour(x, y));
        EndDraw();
    }
    int glyph = 0, strip = 0, texture = 0, quad = 0;
};

// The same sources as SDL surfaces of the same format, through our conversion, so the pixels agree.
struct SdlScene {
    SdlScene(PixelFormat format, Size size) : format(format), size(size) {
        target = Make(size.w, size.h, [](int, int) { return 0u; });
        glyph = Make(size.w + 64, 32, GlyphColour);
        strip = Make(1, 1512, [](int, int y) { return StripColour(y); });
        texture = Make(256, 256, TextureColour);
        SDL_SetColorKey(glyph, SDL_TRUE, 0);
        SDL_SetColorKey(texture, SDL_TRUE, 0);
        SDL_SetSurfaceAlphaMod(texture, 200);
        SDL_SetSurfaceBlendMode(texture, SDL_BLENDMODE_BLEND);
        renderer = SDL_CreateSoftwareRenderer(target);
        glyphTexture = SDL_CreateTextureFromSurface(renderer, glyph);
        stripTexture = SDL_CreateTextureFromSurface(renderer, strip);
        quadTexture = SDL_CreateTextureFromSurface(renderer, texture);
        SDL_SetTextureAlphaMod(quadTexture, 200);
    }
    ~SdlScene() {
        SDL_DestroyTexture(glyphTexture);
        SDL_DestroyTexture(stripTexture);
        SDL_DestroyTexture(quadTexture);
        SDL_DestroyRenderer(renderer);
        for (SDL_Surface* s : {target, glyph, strip, texture}) SDL_FreeSurface(s);
    }
    template <typename F>
    SDL_Surface* Make(int w, int h, F colour) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, format == PixelFormat::Rgb565 ? 16 : 32, SdlFormat(format));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t p = ConvertColour(colour(x, y), format);
                uint8_t* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
                if (format == PixelFormat::Rgb565) {
                    uint16_t v = uint16_t(p);
                    std::memcpy(row + x * 2, &v, 2);
                } else {
                    std::memcpy(row + x * 4, &p, 4);
                }
            }
        return s;
    }
    PixelFormat format;
    Size size;
    SDL_Surface *target, *glyph, *strip, *texture;
    SDL_Renderer* renderer;
    SDL_Texture *glyphTexture, *stripTexture, *quadTexture;
};

int StripY(int i, int h) { return int(std::lround(40.0 * std::sin(i * 0.05))) - h / 8; }

void Ours(benchmark::State& state, const std::string& work, PixelFormat format, Size size) {
    Scene scene(format, size);
    for (auto _ : state) {
        if (work == "glyph") {
            ShowSpriteKeyed(scene.glyph, -32, size.h / 2);
        } else if (work == "strips") {
            for (int i = 0; i < size.w; ++i) {
                SetSpriteSource(scene.strip, 0, (i * 3) % 700, 1, size.h / 2);
                ShowSprite(scene.strip, i, size.h / 4 + StripY(i, size.h));
            }
        } else {
            BeginQuads();
            DrawQuad(scene.quad, -91, 0, 200);
            EndQuads();
        }
        benchmark::DoNotOptimize(BackBuffer().pixels);
        benchmark::ClobberMemory();
    }
}

void SdlBlitter(benchmark::State& state, const std::string& work, PixelFormat format, Size size) {
    SdlScene scene(format, size);
    for (auto _ : state) {
        if (work == "glyph") {
            SDL_Rect d{-32, size.h / 2, size.w + 64, 32};
            SDL_BlitSurface(scene.glyph, nullptr, scene.target, &d);
        } else if (work == "strips") {
            for (int i = 0; i < size.w; ++i) {
                SDL_Rect s{0, (i * 3) % 700, 1, size.h / 2};
                SDL_Rect d{i, size.h / 4 + StripY(i, size.h), 1, size.h / 2};
                SDL_BlitSurface(scene.strip, &s, scene.target, &d);
            }
        } else {
            SDL_Rect d{-91, 0, size.w + 182, size.h};
            SDL_BlitScaled(scene.texture, nullptr, scene.target, &d);
        }
        benchmark::DoNotOptimize(scene.target->pixels);
        benchmark::ClobberMemory();
    }
}

void SdlRenderer(benchmark::State& state, const std::string& work, PixelFormat format, Size size) {
    SdlScene scene(format, size);
    for (auto _ : state) {
        if (work == "glyph") {
            SDL_Rect d{-32, size.h / 2, size.w + 64, 32};
            SDL_RenderCopy(scene.renderer, scene.glyphTexture, nullptr, &d);
        } else if (work == "strips") {
            for (int i = 0; i < size.w; ++i) {
                SDL_Rect s{0, (i * 3) % 700, 1, size.h / 2};
                SDL_Rect d{i, size.h / 4 + StripY(i, size.h), 1, size.h / 2};
                SDL_RenderCopy(scene.renderer, scene.stripTexture, &s, &d);
            }
        } else {
            SDL_Rect d{-91, 0, size.w + 182, size.h};
            SDL_RenderCopy(scene.renderer, scene.quadTexture, nullptr, &d);
        }
        SDL_RenderFlush(scene.renderer);
        benchmark::DoNotOptimize(scene.target->pixels);
        benchmark::ClobberMemory();
    }
}

void FrameMemcpy(benchmark::State& state, PixelFormat format, Size size) {
    CopyFrameBytes(state, size_t(size.w) * size_t(size.h) * (format == PixelFormat::Rgb565 ? 2 : 4));
}

std::string Key(const std::string& who, const std::string& work, PixelFormat f, Size s) {
    return who + "/" + work + "/" + FormatName(f) + "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
}

}  // namespace

int main(int argc, char** argv) {
    const char* works[] = {"glyph", "strips", "quad"};
    for (PixelFormat f : kFormats)
        for (Size s : kSizes) {
            for (const char* w : works) {
                std::string work = w;
                benchmark::RegisterBenchmark(Key("ours", work, f, s).c_str(), Ours, work, f, s);
                benchmark::RegisterBenchmark(Key("sdl_blit", work, f, s).c_str(), SdlBlitter, work, f, s);
                benchmark::RegisterBenchmark(Key("sdl_render", work, f, s).c_str(), SdlRenderer, work, f, s);
            }
            benchmark::RegisterBenchmark(Key("memcpy", "frame", f, s).c_str(), FrameMemcpy, f, s);
        }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-26s %12s %12s %12s\n", "ratio (ours / other)", "sdl_blit", "sdl_render", "memcpy");
    for (PixelFormat f : kFormats)
        for (Size s : kSizes)
            for (const char* w : works) {
                auto& t = reporter.times;
                std::string ours = Key("ours", w, f, s);
                if (!t.count(ours)) continue;
                auto ratio = [&](const std::string& other) { return t.count(other) ? t[ours] / t[other] : 0.0; };
                std::printf("%-26s %12.2f %12.2f %12.2f\n", ours.substr(5).c_str(), ratio(Key("sdl_blit", w, f, s)),
                            ratio(Key("sdl_render", w, f, s)), ratio(Key("memcpy", "frame", f, s)));
            }
    benchmark::Shutdown();
    return 0;
}
