// Blits and textured-quad rasterising over surfaces of either format.
//
// The fast routines clip the rectangle once (SDL_UpperBlit's job) and hand trusted spans to loops
// templated on the pixel type (SDL_LowerBlit's job); keyed copies and blends run in the vector
// span loops of spans.hpp. The quad finds its texel columns with an exact integer DDA (quotient
// and remainder), so its texel choice is the same as the reference's division for every pixel.
// The Reference* routines are the obvious per-pixel versions, kept for the tests.
//
// State: the quad's scratch tables (texel columns, one stretched texel row), sized for the widest
// surface, so drawing allocates nothing: one shared for drawing on one thread, and one per thread
// for the banded frames.
#include "platform/blit.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/internal.hpp"
#include "platform/spans.hpp"

namespace {

template <typename T>
T* RowOf(const Surface& s, int y) {
    return reinterpret_cast<T*>(s.pixels + size_t(y) * size_t(s.pitch));
}

uint32_t ConvertPixel(uint32_t pixel, PixelFormat from, PixelFormat to) {
    if (from == to) return pixel;
    return ConvertColour(PixelToColour(pixel, from), to);
}

// The keyed and blending span loops of one pixel size (spans.hpp).
inline void Keyed(const uint16_t* s, uint16_t* d, int n) { KeyedSpan16(s, d, n); }
inline void Keyed(const uint32_t* s, uint32_t* d, int n) { KeyedSpan32(s, d, n); }
inline void BlendKeyed(const uint16_t* s, uint16_t* d, int n, uint32_t a) { BlendKeyedSpan16(s, d, n, a); }
inline void BlendKeyed(const uint32_t* s, uint32_t* d, int n, uint32_t a) { BlendKeyedSpan32(s, d, n, a); }

// The keyed copy of one clipped w x h rectangle between distinct surfaces: one-pixel columns
// with the key as a select, four rows at a time; wider ones through the keyed span loops.
template <typename T>
void KeyedRect(const uint8_t* s, ptrdiff_t sp, uint8_t* d, ptrdiff_t dp, int w, int h) {
    if (w >= 16) {
        if constexpr (sizeof(T) == 2) KeyedRect16(s, sp, d, dp, w, h);
        else KeyedRect32(s, sp, d, dp, w, h);
        return;
    }
    if (w != 1) {  // a few pixels: a call per row would cost more than the pixels
        for (int j = 0; j < h; ++j, s += sp, d += dp) {
            const T* p = reinterpret_cast<const T*>(s);
            T* q = reinterpret_cast<T*>(d);
            for (int i = 0; i < w; ++i) q[i] = p[i] != 0 ? p[i] : q[i];
        }
        return;
    }
    int j = 0;
    for (; j + 4 <= h; j += 4, s += 4 * sp, d += 4 * dp) {
        const T p0 = *reinterpret_cast<const T*>(s), p1 = *reinterpret_cast<const T*>(s + sp);
        const T p2 = *reinterpret_cast<const T*>(s + 2 * sp), p3 = *reinterpret_cast<const T*>(s + 3 * sp);
        T* q0 = reinterpret_cast<T*>(d);
        T* q1 = reinterpret_cast<T*>(d + dp);
        T* q2 = reinterpret_cast<T*>(d + 2 * dp);
        T* q3 = reinterpret_cast<T*>(d + 3 * dp);
        const T o0 = *q0, o1 = *q1, o2 = *q2, o3 = *q3;
        *q0 = p0 != 0 ? p0 : o0;
        *q1 = p1 != 0 ? p1 : o1;
        *q2 = p2 != 0 ? p2 : o2;
        *q3 = p3 != 0 ? p3 : o3;
    }
    for (; j < h; ++j, s += sp, d += dp) {
        const T p = *reinterpret_cast<const T*>(s);
        T* q = reinterpret_cast<T*>(d);
        *q = p != 0 ? p : *q;
    }
}

template <typename T>
void CopyRows(const Surface& src, int sx, int sy, int w, int h, Surface& dst, int dx, int dy,
              bool keyed) {
    assert(sx >= 0 && sy >= 0 && dx >= 0 && dy >= 0 && w > 0 && h > 0);
    assert(sx + w <= src.width && sy + h <= src.height);
    assert(dx + w <= dst.width && dy + h <= dst.height);
    // A copy within one surface behaves as if the source were read first: walk the rows and the
    // pixels away from the overlap, one pixel at a time.
    if (src.pixels == dst.pixels) {
        bool upwards = dy > sy;
        bool leftwards = dy == sy && dx > sx;
        for (int k = 0; k < h; ++k) {
            int j = upwards ? h - 1 - k : k;
            const T* s = RowOf<const T>(src, sy + j) + sx;
            T* d = RowOf<T>(dst, dy + j) + dx;
            if (!keyed) std::memmove(d, s, size_t(w) * sizeof(T));
            else if (leftwards) for (int i = w - 1; i >= 0; --i) d[i] = s[i] ? s[i] : d[i];
            else for (int i = 0; i < w; ++i) d[i] = s[i] ? s[i] : d[i];
        }
        return;
    }
    const uint8_t* s = src.pixels + size_t(sy) * size_t(src.pitch) + size_t(sx) * sizeof(T);
    uint8_t* d = dst.pixels + size_t(dy) * size_t(dst.pitch) + size_t(dx) * sizeof(T);
    if (keyed) {
        // One-pixel strips (colour background columns, wave scroller strips) get their own loop:
        // no call per row, and the key as a select rather than a branch, which glyph edges would
        // keep mispredicting.
        KeyedRect<T>(s, src.pitch, d, dst.pitch, w, h);
    } else if (w == 1) {
        for (int j = 0; j < h; ++j, s += src.pitch, d += dst.pitch)
            *reinterpret_cast<T*>(d) = *reinterpret_cast<const T*>(s);
    } else {
        for (int j = 0; j < h; ++j, s += src.pitch, d += dst.pitch) std::memcpy(d, s, size_t(w) * sizeof(T));
    }
}

// OnePixelStrips reads the strips as four int32 in this order.
static_assert(sizeof(SpriteStrip) == 16 && offsetof(SpriteStrip, sourceX) == 0 && offsetof(SpriteStrip, width) == 4 &&
              offsetof(SpriteStrip, x) == 8 && offsetof(SpriteStrip, y) == 12);

// A one-pixel column (source column sx, all its rows, shown at column dx) and the one-pixel strips
// after it that continue it (next source column, next destination column, any row), in one
// KeyedColumns call that clips their rows; the number of strips drawn, 0 when fewer than two
// continue each other. Distinct destination columns make their order irrelevant. A wave
// scroller's strips are such runs from one end of the screen to the other.
template <typename T>
int ColumnRun(const Surface& src, const SpriteStrip* strips, int count, int i, int64_t sx, int64_t dx, Surface& dst,
              int64_t rowShift) {
    constexpr int kRun = 256;  // strips per call, for the tops on the stack
    const int64_t rows = src.height;
    if (rows * src.pitch > INT32_MAX || dx < 0) return 0;
    int32_t tops[kRun];
    // One bound for the list, the call's room and both surfaces' columns, so that each strip is
    // only tested for continuing the run.
    const int64_t most = std::min<int64_t>({kRun, count - i, dst.width - dx, src.width - sx});
    // The run's tops stay within half of int32's range: rows y within those bounds moved by the
    // band's rowShift. A row shift that large is never a band's; its strips are drawn one by one.
    if (rowShift < INT32_MIN / 2 || rowShift > INT32_MAX / 2) return 0;
    const auto bound = [](int64_t y) { return int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)); };
    const int n = OnePixelStrips(strips + i, int(most), int32_t(sx), int32_t(dx), bound(INT32_MIN / 2 + rowShift),
                                 bound(INT32_MAX / 2 + rowShift), int32_t(rowShift), tops);
    if (n < 2) return 0;
    const uint8_t* from = src.pixels + size_t(sx) * sizeof(T);
    uint8_t* to = dst.pixels + size_t(dx) * sizeof(T);
    if (sizeof(T) == 2) KeyedColumns16(from, src.pitch, int(rows), n, tops, to, dst.pitch, 0, dst.height);
    else KeyedColumns32(from, src.pitch, int(rows), n, tops, to, dst.pitch, 0, dst.height);
    return n;
}

// Strips in order: runs of one-pixel strips as column runs, and other neighbours that continue each
// other (next source column, next destination column, same row), which are disjoint, joined into
// one wider copy: on the flat stretches of a wave of wider strips that turns many strips into a few
// vector spans.
template <typename T>
void StripRects(const Surface& src, const SpriteStrip* strips, int count, Surface& dst, int64_t rowShift) {
    const int64_t sw = src.width, sh = src.height, dw = dst.width, dh = dst.height;
    auto clipSource = [sw](const SpriteStrip& strip, int64_t* x0, int64_t* x1) {
        *x0 = std::max<int64_t>(strip.sourceX, 0);
        *x1 = std::min<int64_t>(int64_t(strip.sourceX) + strip.width, sw);
        return *x1 > *x0;
    };
    for (int i = 0; i < count; ++i) {
        int64_t x0, x1;
        if (!clipSource(strips[i], &x0, &x1)) continue;
        // A run of one-pixel strips goes to the column loop before any joining: a gentle wave's
        // strips share their rows in pairs and threes, which as narrow rectangles would each be a
        // keyed copy row by row, where the column loop draws whole vectors of columns.
        if (x1 - x0 == 1) {
            if (const int n = ColumnRun<T>(src, strips, count, i, x0, strips[i].x, dst, rowShift)) {
                i += n - 1;
                continue;
            }
        }
        int64_t dx = strips[i].x, dy = strips[i].y - rowShift, w = x1 - x0;
        for (int64_t n0, n1; i + 1 < count && strips[i + 1].y - rowShift == dy && strips[i + 1].x == dx + w &&
                             clipSource(strips[i + 1], &n0, &n1) && n0 == x0 + w;) {
            w += n1 - n0;
            ++i;
        }
        // The source columns are inside src and all its rows are shown: only the destination clips.
        int64_t sx = x0, sy = 0;
        if (dx < 0) { sx -= dx; w += dx; dx = 0; }
        if (dy < 0) { sy = -dy; dy = 0; }
        w = std::min(w, dw - dx);
        const int64_t h = std::min(sh - sy, dh - dy);
        if (w <= 0 || h <= 0) continue;
        KeyedRect<T>(src.pixels + size_t(sy) * size_t(src.pitch) + size_t(sx) * sizeof(T), src.pitch,
                     dst.pixels + size_t(dy) * size_t(dst.pitch) + size_t(dx) * sizeof(T), dst.pitch, int(w), int(h));
    }
}

// Rectangles in order, clipped one by one; neighbours in the list that cover the same destination
// rows (a line of glyphs) go to one KeyedPieces call.
template <typename T>
void RectPieces(const Surface& src, const SpriteRect* rects, int count, Surface& dst, int64_t rowShift) {
    constexpr int kPieces = 128;  // pieces per call, on the stack
    KeyedPiece pieces[kPieces];
    int n = 0;
    int64_t runTop = 0, runRows = 0;
    auto flush = [&] {
        if (n == 0) return;
        uint8_t* to = dst.pixels + size_t(runTop) * size_t(dst.pitch);
        if (sizeof(T) == 2) KeyedPieces16(pieces, n, src.pitch, int(runRows), to, dst.pitch);
        else KeyedPieces32(pieces, n, src.pitch, int(runRows), to, dst.pitch);
        n = 0;
    };
    for (int i = 0; i < count; ++i) {
        const SpriteRect& r = rects[i];
        // SetSpriteSource's intersection with the image, which leaves the position alone.
        int64_t sx = std::max<int32_t>(r.sourceX, 0), sy = std::max<int32_t>(r.sourceY, 0);
        int64_t w = std::min<int64_t>(int64_t(r.sourceX) + r.width, src.width) - sx;
        int64_t h = std::min<int64_t>(int64_t(r.sourceY) + r.height, src.height) - sy;
        if (w <= 0 || h <= 0) continue;
        int64_t dx = r.x, dy = int64_t(r.y) - rowShift;
        // Most rectangles (the glyphs of a line on screen) need no clipping: the call is kept for
        // the others.
        const bool inside = dx >= 0 && dy >= 0 && dx + w <= dst.width && dy + h <= dst.height;
        if (!inside && !ClipCopy(sx, sy, w, h, dx, dy, src.width, src.height, dst.width, dst.height)) continue;
        if (n == kPieces || (n > 0 && (dy != runTop || h != runRows))) flush();
        runTop = dy;
        runRows = h;
        pieces[n++] = KeyedPiece{src.pixels + size_t(sy) * size_t(src.pitch) + size_t(sx) * sizeof(T), int32_t(dx),
                                 int32_t(w)};
    }
    flush();
}

template <typename T>
void FillRows(const Surface& src, int sx, int sy, int w, int h, Surface& dst, int dx, int dy) {
    for (int j = 0; j < h; ++j) {
        const T p = RowOf<const T>(src, sy + j)[sx];
        std::fill_n(RowOf<T>(dst, dy + j) + dx, w, p);
    }
}

struct QuadSpan {
    int64_t x0, x1, y0, y1;  // destination pixels covered, clipped
};

bool ClipQuad(const Surface& dst, int x, int64_t y, int qw, int qh, QuadSpan* span) {
    span->x0 = std::max<int64_t>(x, 0);
    span->y0 = std::max<int64_t>(y, 0);
    span->x1 = std::min<int64_t>(int64_t(x) + qw, dst.width);
    span->y1 = std::min<int64_t>(y + qh, dst.height);
    return span->x0 < span->x1 && span->y0 < span->y1;
}

}  // namespace

struct QuadScratch {
    // Texel column of every visible destination column of the quad being drawn; filled per draw.
    uint32_t columns[kMaxSurfaceSide];
    // The visible part of the current texel row, stretched to the quad's width: refilled only when
    // the row changes, so a magnified texel row is gathered once and then handed to the span loops
    // as often as it repeats.
    uint16_t row16[kMaxSurfaceSide + kStretchSlack];
    uint32_t row32[kMaxSurfaceSide + kStretchSlack];
    // The columns as runs of one texel (a magnified quad's texels repeat): run r covers the visible
    // columns runStarts[r] .. runStarts[r + 1] - 1 with texel runTexels[r]; filled with columns.
    uint32_t runTexels[kMaxSurfaceSide];
    uint32_t runStarts[kMaxSurfaceSide + 1];
    int runs;
};

namespace {

// The scratch of every quad drawn outside a banded frame (one thread draws those).
QuadScratch QUAD_SCRATCH;
inline uint16_t* QuadRow(QuadScratch& s, uint16_t*) { return s.row16; }
inline uint32_t* QuadRow(QuadScratch& s, uint32_t*) { return s.row32; }
inline void Stretch(const uint16_t* t, const QuadScratch& s, uint16_t* row) {
    StretchRow16(t, s.runTexels, s.runStarts, s.runs, row);
}
inline void Stretch(const uint32_t* t, const QuadScratch& s, uint32_t* row) {
    StretchRow32(t, s.runTexels, s.runStarts, s.runs, row);
}

// Row by row: the texel row v(j) = ((2j + 1) * texH) / (2 qh), stretched (or, when the quad is as
// wide as the texture, taken as it is), then copied keyed or blended in one span call.
template <typename T>
void QuadRows(Surface& dst, const Surface& tex, int x, int64_t y, int qw, int qh, uint32_t a, const QuadSpan& span,
              QuadScratch& scratch) {
    const int count = int(span.x1 - span.x0);
    const bool sameWidth = qw == tex.width;  // u(i) = i: no stretching
    const bool sameHeight = qh == tex.height;  // v(j) = j, without a division per row
    T* row = QuadRow(scratch, static_cast<T*>(nullptr));
    int64_t rowV = -1;
    for (int64_t py = span.y0; py < span.y1; ++py) {
        const int64_t v = sameHeight ? py - y : ((2 * (py - y) + 1) * tex.height) / (2 * int64_t(qh));
        const T* t = RowOf<const T>(tex, int(v));
        const T* s = row;
        if (sameWidth) {
            s = t + (span.x0 - x);
        } else if (v != rowV) {
            // Magnified, a texel fills a run of columns in one or two vector stores; shrunk, most
            // runs are one column and the plain gather does as well.
            if (2 * scratch.runs <= count) Stretch(t, scratch, row);
            else for (int i = 0; i < count; ++i) row[i] = t[scratch.columns[i]];
            rowV = v;
        }
        T* d = RowOf<T>(dst, int(py)) + span.x0;
        if (a == 255) Keyed(s, d, count);
        else BlendKeyed(s, d, count, a);
    }
}

// u(i) = ((2i + 1) * texW) / (2 qw) for the visible columns, stepped as quotient and remainder;
// and the runs of equal texels among them.
void FillQuadColumns(int x, int qw, int texWidth, const QuadSpan& span, QuadScratch& scratch) {
    uint32_t* columns = scratch.columns;
    const int64_t twice = 2 * int64_t(qw);
    const int64_t n0 = (2 * (span.x0 - x) + 1) * texWidth;
    int64_t u = n0 / twice, r = n0 % twice;
    const int64_t stepU = (2 * int64_t(texWidth)) / twice, stepR = (2 * int64_t(texWidth)) % twice;
    const int count = int(span.x1 - span.x0);
    for (int i = 0; i < count; ++i) {
        columns[i] = uint32_t(u);
        u += stepU;
        r += stepR;
        if (r >= twice) {
            r -= twice;
            ++u;
        }
    }
    int runs = 0;
    for (int i = 0; i < count; ++i)
        if (i == 0 || columns[i] != columns[i - 1]) {
            scratch.runTexels[runs] = columns[i];
            scratch.runStarts[runs++] = uint32_t(i);
        }
    scratch.runStarts[runs] = uint32_t(count);
    scratch.runs = runs;
}

}  // namespace

// 64-bit arithmetic keeps extreme arguments from overflowing.
bool ClipCopy(int64_t& sx, int64_t& sy, int64_t& w, int64_t& h, int64_t& dx, int64_t& dy,
              int64_t sw, int64_t sh, int64_t dw, int64_t dh) {
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    w = std::min({w, sw - sx, dw - dx});
    h = std::min({h, sh - sy, dh - dy});
    return w > 0 && h > 0;
}

void BlitRect(const Surface& src, int sx, int sy, int w, int h, Surface& dst, int dx, int dy,
              bool keyed) {
    if (SurfaceEmpty(src) || SurfaceEmpty(dst)) return;
    if (src.format != dst.format) {
        ReferenceBlitRect(src, sx, sy, w, h, dst, dx, dy, keyed);
        return;
    }
    int64_t csx = sx, csy = sy, cw = w, ch = h, cdx = dx, cdy = dy;
    if (!ClipCopy(csx, csy, cw, ch, cdx, cdy, src.width, src.height, dst.width, dst.height)) return;
    if (src.format == PixelFormat::Rgb565)
        CopyRows<uint16_t>(src, int(csx), int(csy), int(cw), int(ch), dst, int(cdx), int(cdy), keyed);
    else
        CopyRows<uint32_t>(src, int(csx), int(csy), int(cw), int(ch), dst, int(cdx), int(cdy), keyed);
}

void ReferenceBlitRect(const Surface& src, int sx, int sy, int w, int h, Surface& dst, int dx,
                       int dy, bool keyed) {
    if (SurfaceEmpty(src) || SurfaceEmpty(dst)) return;
    // Only the destination rows and columns can be written; skipping the rest keeps huge
    // rectangles cheap without changing the result.
    for (int64_t j = std::max<int64_t>(0, -int64_t(dy)); j < h && int64_t(dy) + j < dst.height; ++j) {
        for (int64_t i = std::max<int64_t>(0, -int64_t(dx)); i < w && int64_t(dx) + i < dst.width; ++i) {
            int64_t px = int64_t(sx) + i, py = int64_t(sy) + j;
            int64_t qx = int64_t(dx) + i, qy = int64_t(dy) + j;
            if (px < 0 || py < 0 || px >= src.width || py >= src.height) continue;
            if (qx < 0 || qy < 0 || qx >= dst.width || qy >= dst.height) continue;
            uint32_t p = ReadPixel(src, int(px), int(py));
            if (keyed && p == 0) continue;
            WritePixel(dst, int(qx), int(qy), ConvertPixel(p, src.format, dst.format));
        }
    }
}

void BlitStripsKeyed(const Surface& src, const SpriteStrip* strips, int count, Surface& dst, int64_t rowShift) {
    if (SurfaceEmpty(src) || SurfaceEmpty(dst) || src.format != dst.format || src.pixels == dst.pixels) return;
    if (src.format == PixelFormat::Rgb565) StripRects<uint16_t>(src, strips, count, dst, rowShift);
    else StripRects<uint32_t>(src, strips, count, dst, rowShift);
}

void BlitRectsKeyed(const Surface& src, const SpriteRect* rects, int count, Surface& dst, int64_t rowShift) {
    if (SurfaceEmpty(src) || SurfaceEmpty(dst) || src.format != dst.format || src.pixels == dst.pixels) return;
    if (src.format == PixelFormat::Rgb565) RectPieces<uint16_t>(src, rects, count, dst, rowShift);
    else RectPieces<uint32_t>(src, rects, count, dst, rowShift);
}

bool BlitColumnsCovering(const Surface& src, int sx, int sy, int h, const int32_t* tops, int count, Surface& dst) {
    if (SurfaceEmpty(src) || SurfaceEmpty(dst) || src.format != dst.format || src.pixels == dst.pixels) return false;
    if (sx < 0 || sx >= src.width || sy < 0 || h <= 0 || int64_t(sy) + h > src.height) return false;
    count = std::min(count, dst.width);
    for (int i = 0; i < count; ++i)
        if (tops[i] > 0 || int64_t(tops[i]) + h < dst.height) return false;
    const size_t bytes = src.format == PixelFormat::Rgb565 ? 2 : 4;
    // Column i's destination row 0 is its source row sy - tops[i].
    constexpr int kChunk = 256;
    const uint8_t* sources[kChunk];
    for (int first = 0; first < count; first += kChunk) {
        const int n = std::min(kChunk, count - first);
        for (int k = 0; k < n; ++k)
            sources[k] = src.pixels + size_t(int64_t(sy) - tops[first + k]) * size_t(src.pitch) + size_t(sx) * bytes;
        uint8_t* to = dst.pixels + size_t(first) * bytes;
        if (bytes == 2) CopyColumns16(sources, src.pitch, n, dst.height, to, dst.pitch);
        else CopyColumns32(sources, src.pitch, n, dst.height, to, dst.pitch);
    }
    return true;
}

void FillRowsFromSource(const Surface& src, int sx, int sy, int w, int h, Surface& dst, int dx, int dy) {
    if (SurfaceEmpty(src) || SurfaceEmpty(dst)) return;
    // Within one surface a fill could read a row it has just written; across formats each pixel
    // needs converting. Both are left to the plain copy.
    if (src.format != dst.format || src.pixels == dst.pixels) {
        BlitRect(src, sx, sy, w, h, dst, dx, dy, false);
        return;
    }
    int64_t csx = sx, csy = sy, cw = w, ch = h, cdx = dx, cdy = dy;
    if (!ClipCopy(csx, csy, cw, ch, cdx, cdy, src.width, src.height, dst.width, dst.height)) return;
    if (src.format == PixelFormat::Rgb565)
        FillRows<uint16_t>(src, int(csx), int(csy), int(cw), int(ch), dst, int(cdx), int(cdy));
    else
        FillRows<uint32_t>(src, int(csx), int(csy), int(cw), int(ch), dst, int(cdx), int(cdy));
}

uint32_t BlendPixel(uint32_t src, uint32_t dst, uint32_t a, PixelFormat format) {
    if (format == PixelFormat::Rgb565) {
        uint32_t out = 0;
        const int shifts[3] = {11, 5, 0};
        const uint32_t masks[3] = {0x1F, 0x3F, 0x1F};
        for (int c = 0; c < 3; ++c) {
            uint32_t s = (src >> shifts[c]) & masks[c], d = (dst >> shifts[c]) & masks[c];
            out |= ((s * a + d * (255 - a) + 127) / 255) << shifts[c];
        }
        return out;
    }
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

QuadScratch* CreateQuadScratch() { return new QuadScratch; }

void DestroyQuadScratch(QuadScratch* scratch) { delete scratch; }

void DrawQuadPixels(Surface& dst, const Surface& tex, int x, int64_t y, int qw, int qh, int alpha,
                    QuadScratch* scratch) {
    uint32_t a = uint32_t(alpha) & 255;
    if (a == 0 || qw <= 0 || qh <= 0 || SurfaceEmpty(dst) || SurfaceEmpty(tex)) return;
    if (dst.format != tex.format) {
        ReferenceQuadPixels(dst, tex, x, y, qw, qh, alpha);
        return;
    }
    QuadSpan span;
    if (!ClipQuad(dst, x, y, qw, qh, &span)) return;
    if (span.x1 - span.x0 > kMaxSurfaceSide) {  // only a surface made outside the layer is this wide
        ReferenceQuadPixels(dst, tex, x, y, qw, qh, alpha);
        return;
    }
    QuadScratch& s = scratch != nullptr ? *scratch : QUAD_SCRATCH;
    if (qw != tex.width) FillQuadColumns(x, qw, tex.width, span, s);
    if (dst.format == PixelFormat::Rgb565) QuadRows<uint16_t>(dst, tex, x, y, qw, qh, a, span, s);
    else QuadRows<uint32_t>(dst, tex, x, y, qw, qh, a, span, s);
}

void ReferenceQuadPixels(Surface& dst, const Surface& tex, int x, int64_t y, int qw, int qh, int alpha) {
    uint32_t a = uint32_t(alpha) & 255;
    if (a == 0 || qw <= 0 || qh <= 0 || SurfaceEmpty(dst) || SurfaceEmpty(tex)) return;
    for (int64_t j = std::max<int64_t>(0, -int64_t(y)); j < qh && int64_t(y) + j < dst.height; ++j) {
        int64_t py = int64_t(y) + j;
        int64_t v = ((2 * j + 1) * tex.height) / (2 * int64_t(qh));
        for (int64_t i = std::max<int64_t>(0, -int64_t(x)); i < qw && int64_t(x) + i < dst.width; ++i) {
            int64_t px = int64_t(x) + i;
            int64_t u = ((2 * i + 1) * tex.width) / (2 * int64_t(qw));
            uint32_t texel = ReadPixel(tex, int(u), int(v));
            if (texel == 0) continue;
            texel = ConvertPixel(texel, tex.format, dst.format);
            uint32_t out = a == 255 ? texel : BlendPixel(texel, ReadPixel(dst, int(px), int(py)), a, dst.format);
            WritePixel(dst, int(px), int(py), out);
        }
    }
}
