// 2D drawing: pixels, horizontal lines, 2 x 2 boxes and filled circles on a sprite or the back
// buffer, between BeginDraw and EndDraw.
//
// Every write is clipped to the target, PlotPixel's too: callers bound their plots by the screen
// size they were given, which can be the desktop's and larger than a 640 x 480 window surface.
// Outside a BeginDraw / EndDraw bracket, or with a target that no longer exists, nothing is drawn.
#include <algorithm>
#include <cmath>

#include "platform/internal.hpp"

namespace {

struct DrawState {
    bool active = false;
    int target = 0;
};
DrawState draw;

Surface* Target() {
    if (!draw.active) return nullptr;
    Surface* s = TargetSurface(draw.target);
    if (s == nullptr || SurfaceEmpty(*s)) return nullptr;
    if (draw.target != 0) BeforeChanging(*s);
    return s;
}

bool Recorded() { return draw.active && draw.target == 0 && RecordingFrame(); }

}  // namespace

void FillSpan(Surface& s, int64_t x0, int64_t x1, int64_t y, uint32_t pixel) {
    if (y < 0 || y >= s.height) return;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, s.width);
    uint8_t* row = s.pixels + size_t(y) * size_t(s.pitch);
    if (s.format == PixelFormat::Rgb565) {
        auto* p = reinterpret_cast<uint16_t*>(row);
        for (int64_t x = x0; x < x1; ++x) p[x] = uint16_t(pixel);
    } else {
        auto* p = reinterpret_cast<uint32_t*>(row);
        for (int64_t x = x0; x < x1; ++x) p[x] = pixel;
    }
}

void ResetDrawing() { draw = DrawState{}; }

void BeginDraw(int sprite) {
    draw.active = true;
    draw.target = sprite;
}

void EndDraw() { draw.active = false; }

void PlotPixel(int x, int y, uint32_t colourBgr) {
    Surface* s = Target();
    if (s == nullptr || x < 0 || y < 0 || x >= s->width || y >= s->height) return;
    if (Recorded()) return RecordSpan(x, int64_t(x) + 1, y, ConvertColour(colourBgr, s->format));
    WritePixel(*s, x, y, ConvertColour(colourBgr, s->format));
}

void DrawHorizontalLine(int x0, int x1, int y, uint32_t colourBgr) {
    Surface* s = Target();
    if (s == nullptr) return;
    // Like a GDI MoveTo/LineTo: the start point is drawn, the end point is not, in either
    // direction; so a right-to-left line covers x1 + 1 .. x0.
    int64_t from = x0, to = x1;
    if (x1 < x0) {
        from = int64_t(x1) + 1;
        to = int64_t(x0) + 1;
    }
    if (Recorded()) return RecordSpan(from, to, y, ConvertColour(colourBgr, s->format));
    FillSpan(*s, from, to, y, ConvertColour(colourBgr, s->format));
}

void FillBox2x2(int x, int y, uint32_t colourBgr) {
    Surface* s = Target();
    if (s == nullptr) return;
    uint32_t pixel = ConvertColour(colourBgr, s->format);
    if (Recorded()) {
        RecordSpan(x, int64_t(x) + 2, y, pixel);
        RecordSpan(x, int64_t(x) + 2, int64_t(y) + 1, pixel);
        return;
    }
    FillSpan(*s, x, int64_t(x) + 2, y, pixel);
    FillSpan(*s, x, int64_t(x) + 2, int64_t(y) + 1, pixel);
}

void FillCircle(int cx, int cy, int radius, uint32_t colourBgr) {
    Surface* s = Target();
    if (s == nullptr || radius <= 0) return;
    const uint32_t pixel = ConvertColour(colourBgr, s->format);
    if (Recorded()) return RecordCircle(cx, cy, radius, pixel);
    FillCircleOn(*s, cx, cy, radius, pixel);
}

void FillCircleOn(Surface& target, int64_t cx, int64_t cy, int64_t radius, uint32_t pixel) {
    Surface* s = &target;
    // The ellipse inscribed in the box (cx - r, cy - r)..(cx + r, cy + r), right and bottom edges
    // excluded as with GDI's Ellipse: pixel (x, y) is filled when its centre lies in the circle of
    // radius r about the box's centre, the point (cx, cy) between four pixels. In half-pixel units:
    // (2x + 1 - 2cx)^2 + (2y + 1 - 2cy)^2 <= 4r^2. Each row is one span, symmetric about cx.
    // Unsigned 64-bit squares, which hold 4r^2 for any radius below 2^31 (and so every dy^2 that
    // can stay inside it); no 128-bit type is needed, which 32-bit targets lack.
    const uint64_t r = uint64_t(radius);
    const uint64_t limit = 4 * r * r;
    int64_t yFrom = std::max<int64_t>(cy - int64_t(r), 0);
    int64_t yTo = std::min<int64_t>(cy + int64_t(r), s->height);
    for (int64_t y = yFrom; y < yTo; ++y) {
        const int64_t dySigned = 2 * (y - cy) + 1;
        const uint64_t dy = uint64_t(dySigned < 0 ? -dySigned : dySigned);
        if (dy > 2 * r) continue;
        const uint64_t rest = limit - dy * dy;
        if (rest < 1) continue;
        // q = floor(sqrt(rest)), corrected by divisions so no square can overflow; the largest
        // odd 2k + 1 <= q gives the span cx - k - 1 .. cx + k.
        uint64_t q = uint64_t(std::sqrt(double(rest)));
        while (q > rest / q) --q;
        while (q + 1 <= rest / (q + 1)) ++q;
        int64_t k = int64_t((q - 1) / 2);
        FillSpan(*s, cx - k - 1, cx + k + 1, y, pixel);
    }
}
