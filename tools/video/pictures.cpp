// Pictures for video export: geometry maps, conversion to bgr0 rows, the GIF palette.
#include "tools/video/pictures.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

std::vector<int32_t> NearestMap(int source, int target) {
    std::vector<int32_t> map(static_cast<size_t>(target));
    // The 64-bit product keeps (2t + 1) * source from overflowing. Example: source 320, target 640
    // gives t = 0 → 320 / 1280 = 0, t = 1 → 960 / 1280 = 0, t = 2 → 1600 / 1280 = 1, so each
    // source pixel is shown exactly twice.
    for (int t = 0; t < target; ++t) map[size_t(t)] = int32_t((int64_t(2 * t + 1) * source) / (2 * int64_t(target)));
    return map;
}

namespace {

// 0x00RRGGBB (a bgr0 pixel) for every RGB565 value, widened as the previews widen it.
const std::vector<uint32_t>& Rgb565Table() {
    // The table is built once, on the first call, and is then shared: 65536 entries, 256 KiB.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(65536);
        for (uint32_t p = 0; p < 65536; ++p) {
            const uint32_t c = PixelToColour(p, PixelFormat::Rgb565);  // 0x00BBGGRR
            // Swaps the red and blue bytes: 0x00BBGGRR becomes 0x00RRGGBB.
            t[p] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
        return t;
    }();
    return table;
}

}  // namespace

void MapGeometry(VideoGeometry& g, int sourceWidth, int sourceHeight) {
    g.xMap = NearestMap(sourceWidth, g.areaWidth);
    g.yMap = NearestMap(sourceHeight, g.areaHeight);
    // With equal widths, NearestMap gives map[t] = floor((2t + 1) / 2) = t, so ConvertFrame may
    // read the row directly and skip the map; rows have no such flag because repeated rows are
    // copied instead.
    g.xIdentity = g.areaWidth == sourceWidth;
}

// Rows that repeat a source row are copied from the row above instead of converted again.
void ConvertFrame(const Surface& frame, const VideoGeometry& g, uint8_t* dst, ptrdiff_t dstPitch) {
    // Any format other than RGB565 is read as 32-bit pixels whose top byte is masked off.
    const uint32_t* table = frame.format == PixelFormat::Rgb565 ? Rgb565Table().data() : nullptr;
    const int32_t* xMap = g.xMap.data();
    for (int y = 0; y < g.areaHeight; ++y) {
        // Only the area's own columns and rows are written, so the borders of dst keep whatever
        // they already held.
        uint32_t* out = reinterpret_cast<uint32_t*>(dst + (g.areaY + y) * dstPitch) + g.areaX;
        // At 2x scale every second output row repeats the row above, so half of the rows are
        // memcpy'd from the row already converted.
        if (y > 0 && g.yMap[size_t(y)] == g.yMap[size_t(y - 1)]) {
            std::memcpy(out, reinterpret_cast<uint8_t*>(out) - dstPitch, size_t(g.areaWidth) * 4);
            continue;
        }
        const uint8_t* row = frame.pixels + size_t(g.yMap[size_t(y)]) * size_t(frame.pitch);
        if (table != nullptr) {
            const uint16_t* in = reinterpret_cast<const uint16_t*>(row);
            if (g.xIdentity)
                for (int x = 0; x < g.areaWidth; ++x) out[x] = table[in[x]];
            else
                for (int x = 0; x < g.areaWidth; ++x) out[x] = table[in[xMap[x]]];
        } else {
            const uint32_t* in = reinterpret_cast<const uint32_t*>(row);
            if (g.xIdentity)
                for (int x = 0; x < g.areaWidth; ++x) out[x] = in[x] & 0xFFFFFF;
            else
                for (int x = 0; x < g.areaWidth; ++x) out[x] = in[xMap[x]] & 0xFFFFFF;
        }
    }
}

// ---- GIF palette -----------------------------------------------------------------------------

void CountColours(GifPalette& p, const uint8_t* image, ptrdiff_t pitch, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(image + y * pitch);
        // Counts only accumulate and are never reset, so calling this once per video frame sums
        // the colours of the whole animation; each pixel falls into its 5-6-5 cell through CellOf.
        for (int x = 0; x < width; ++x) ++p.counts[CellOf(row[x])];
    }
}

void MakePalette(GifPalette& p) {
    struct Cell { int c[3]; uint64_t n; };
    std::vector<Cell> cells;
    for (uint32_t i = 0; i < 65536; ++i)
        if (p.counts[i] != 0) cells.push_back({{int(i >> 11), int((i >> 5) & 63), int(i & 31)}, p.counts[i]});
    struct Box { size_t begin, end; };
    std::vector<Box> boxes;
    if (!cells.empty()) boxes.push_back({0, cells.size()});
    while (boxes.size() < 256) {
        // Split the box with the widest channel range (scaled to 8 bits) that has two cells or more.
        int best = -1, bestAxis = 0, bestRange = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].end - boxes[b].begin < 2) continue;
            for (int axis = 0; axis < 3; ++axis) {
                int lo = INT_MAX, hi = INT_MIN;
                for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) lo = std::min(lo, cells[i].c[axis]), hi = std::max(hi, cells[i].c[axis]);
                // The factors put every channel on an 8-bit scale: a full red range of 31 counts
                // as 248 and a full green range of 63 counts as 252, so no channel is favoured for
                // having more levels.
                const int range = (hi - lo) * (axis == 1 ? 4 : 8);
                if (range > bestRange) best = int(b), bestAxis = axis, bestRange = range;
            }
        }
        // Cells are distinct, so any box holding two cells has a nonzero range on some axis; the
        // loop ends only when every box holds one cell or 256 boxes exist.
        if (best < 0) break;
        Box box = boxes[size_t(best)];
        std::sort(cells.begin() + long(box.begin), cells.begin() + long(box.end),
                  [bestAxis](const Cell& a, const Cell& b) { return a.c[bestAxis] < b.c[bestAxis]; });
        uint64_t total = 0, half = 0;
        for (size_t i = box.begin; i < box.end; ++i) total += cells[i].n;
        // The split lies in [begin + 1, end - 1], so both halves keep at least one cell. Example:
        // counts 1, 1, 10 never reach half before the last cell, so the box splits into {1, 1} and
        // {10}.
        size_t split = box.begin + 1;
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            half += cells[i].n;
            split = i + 1;
            if (half * 2 >= total) break;
        }
        boxes[size_t(best)] = {box.begin, split};
        boxes.push_back({split, box.end});
    }
    int used[256][3] = {};
    for (size_t b = 0; b < boxes.size(); ++b) {
        // Each palette colour is the count-weighted mean of its box's cells, so frequent colours
        // pull it toward themselves.
        double sum[3] = {}, n = 0;
        for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
            for (int a = 0; a < 3; ++a) sum[a] += double(cells[i].c[a]) * double(cells[i].n);
            n += double(cells[i].n);
        }
        // Back to 8 bits by bit replication, so a cell of one exact RGB565 colour keeps it.
        const int r5 = int(sum[0] / n + 0.5), g6 = int(sum[1] / n + 0.5), b5 = int(sum[2] / n + 0.5);
        // Example: r5 = 31 gives 248 | 7 = 255 and r5 = 0 gives 0, so both ends of each channel
        // reach full black and full white.
        used[b][0] = (r5 << 3) | (r5 >> 2), used[b][1] = (g6 << 2) | (g6 >> 4), used[b][2] = (b5 << 3) | (b5 >> 2);
        p.colours[b] = 0xFF000000u | uint32_t(used[b][0] << 16) | uint32_t(used[b][1] << 8) | uint32_t(used[b][2]);
    }
    // With no counted cells there are no boxes; count is then 1 and every cell maps to index 0,
    // the all-zero colour.
    const size_t count = std::max<size_t>(boxes.size(), 1);
    for (uint32_t i = 0; i < 65536; ++i) {
        // Each cell's 8-bit colour is widened by the same bit replication as the palette, so a
        // cell that is itself a palette colour finds it at distance 0.
        const int r = int(((i >> 11) << 3) | (i >> 13)), g = int((((i >> 5) & 63) << 2) | ((i >> 9) & 3)),
                  b = int(((i & 31) << 3) | ((i >> 2) & 7));
        int bestIndex = 0, bestDistance = INT_MAX;
        for (size_t k = 0; k < count; ++k) {
            const int dr = r - used[k][0], dg = g - used[k][1], db = b - used[k][2];
            // Green errors weigh 4, blue 3 and red 2; the strict < keeps the lower index on a tie.
            const int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
            if (d < bestDistance) bestDistance = d, bestIndex = int(k);
        }
        p.cellIndex[i] = uint8_t(bestIndex);
    }
}

