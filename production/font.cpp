// Font images through FreeType. The layout rule is the one the default production's fonts were
// made with: one size per image, the largest at which every glyph's height fits the cell; all
// glyphs share a baseline that centres the capitals vertically, and the few that would then cross
// the cell's edge are moved back inside; each glyph is centred horizontally in its cell, and glyphs
// wider than the cell less a small gap (W, M, @, %) are narrowed with a horizontal scale instead
// of being cut off (scalable fonts only: a bitmap strike cannot be scaled, so it is centred and
// clipped). Styles are composed per cell, so an outline or shadow never spills into a neighbour.
#include "production/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/png_encode.hpp"
#include "production/production.hpp"

namespace {

constexpr int kImageWidth = 320;
constexpr int kFirstCode = 32;
constexpr int kLastCode = 91;
constexpr int kLevels = 16;  // palette images: 0 transparent black, 1..15 greys

// One FreeType library and face for the time of a render.
struct FaceHolder {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FaceHolder() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

struct Glyph {
    int width = 0, rows = 0, top = 0;  // top: rows above the baseline
    std::vector<uint8_t> coverage;     // width * rows, 0..255
};

bool HasGlyph(FT_Face face, int code) { return code == ' ' || FT_Get_Char_Index(face, FT_ULong(code)) != 0; }

// Loads and renders one character at the face's current size, narrowed by xScale (1.0: as is),
// and copies its coverage whatever FreeType's pixel mode (8-bit grey or 1-bit mono).
bool RenderGlyph(FT_Face face, int code, double xScale, bool pixel, Glyph* out) {
    if (FT_IS_SCALABLE(face)) {
        FT_Matrix matrix = {FT_Fixed(std::lround(xScale * 65536.0)), 0, 0, 0x10000};
        FT_Set_Transform(face, &matrix, nullptr);
    }
    const FT_Int32 flags = FT_LOAD_RENDER | (pixel ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Char(face, FT_ULong(code), flags) != 0) return false;
    const FT_Bitmap& b = face->glyph->bitmap;
    out->width = int(b.width);
    out->rows = int(b.rows);
    out->top = face->glyph->bitmap_top;
    out->coverage.assign(size_t(out->width) * size_t(out->rows), 0);
    const int pitch = std::abs(b.pitch);
    for (int y = 0; y < out->rows; ++y) {
        const uint8_t* row = b.buffer + size_t(y) * size_t(pitch);
        for (int x = 0; x < out->width; ++x) {
            int c = 0;
            if (b.pixel_mode == FT_PIXEL_MODE_MONO) c = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) c = b.num_grays > 1 ? row[x] * 255 / (b.num_grays - 1) : row[x];
            if (pixel) c = c >= 128 ? 255 : 0;
            out->coverage[size_t(y) * size_t(out->width) + size_t(x)] = uint8_t(c);
        }
    }
    return true;
}

// Vertical extent of every glyph over the baseline, at the face's current size.
void MeasureHeights(FT_Face face, bool pixel, int* top, int* bottom) {
    *top = 0;
    *bottom = 0;
    Glyph g;
    for (int code = kFirstCode; code <= kLastCode; ++code) {
        if (!HasGlyph(face, code) || !RenderGlyph(face, code, 1.0, pixel, &g) || g.rows == 0) continue;
        *top = std::max(*top, g.top);
        *bottom = std::min(*bottom, g.top - g.rows);
    }
}

// Chooses the size: scalable faces by quarter pixels downwards until the tallest glyph fits,
// bitmap faces the tallest strike that fits (else the smallest there is).
bool ChooseSize(FT_Face face, int cell, bool pixel, double* pixelSize, std::string* why) {
    if (FT_IS_SCALABLE(face)) {
        int top = 0, bottom = 0;
        for (int quarterPixels = cell * 5; quarterPixels > 4; --quarterPixels) {
            if (FT_Set_Char_Size(face, 0, FT_F26Dot6(quarterPixels * 16), 72, 72) != 0) {
                *why = "FreeType cannot set a size";
                return false;
            }
            *pixelSize = quarterPixels / 4.0;
            MeasureHeights(face, pixel, &top, &bottom);
            if (top - bottom <= cell) break;
        }
        return true;
    }
    if (face->num_fixed_sizes <= 0) {
        *why = "has neither outlines nor bitmap strikes";
        return false;
    }
    int best = -1, smallest = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const int h = face->available_sizes[i].height;
        if (h < face->available_sizes[smallest].height) smallest = i;
        if (h <= cell && (best < 0 || h > face->available_sizes[best].height)) best = i;
    }
    if (best < 0) best = smallest;
    if (FT_Select_Size(face, best) != 0) {
        *why = "FreeType cannot select its bitmap strike";
        return false;
    }
    *pixelSize = face->available_sizes[best].height;
    return true;
}

uint32_t Visible(uint32_t colour) {
    // Black is the player's transparent colour, and in 16-bit mode every colour whose channels all
    // fall below one RGB565 step is black too: such a colour is raised to the darkest one that shows.
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    if (r < 8 && g < 4 && b < 8) return 0x00080408;
    return colour & 0x00FFFFFF;
}

uint32_t GradientAt(const std::vector<uint32_t>& stops, int row, int cell) {
    if (stops.empty()) return 0x00FFFFFF;
    if (stops.size() == 1 || cell <= 1) return stops[0];
    const double t = double(row) / double(cell - 1) * double(stops.size() - 1);
    const size_t i = std::min(stops.size() - 2, size_t(t));
    const double f = t - double(i);
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = (stops[i] >> shift) & 0xFF, b = (stops[i + 1] >> shift) & 0xFF;
        out |= uint32_t(std::lround(a + (b - a) * f)) << shift;
    }
    return out;
}

// Colours every cell of the grid from its coverage: shadow under outline under glyph, each
// blended over black by its own coverage.
void ComposeStyled(FontGrid& g, const FontStyle& style) {
    const int cell = g.cell, columns = kImageWidth / cell;
    const int shadowOffset = cell >= 32 ? 2 : 1;
    const uint32_t outline = Visible(style.outlineColour), shadow = Visible(style.shadowColour);
    std::vector<uint32_t> stops;
    for (uint32_t c : style.gradient) stops.push_back(Visible(c));
    g.rgb.assign(size_t(g.width) * size_t(g.height) * 3, 0);
    const int cells = (g.height / cell) * columns;
    for (int n = 0; n < cells; ++n) {
        const int x0 = (n % columns) * cell, y0 = (n / columns) * cell;
        auto cov = [&](int x, int y) -> double {
            if (x < 0 || y < 0 || x >= cell || y >= cell) return 0.0;
            return g.coverage[size_t(y0 + y) * size_t(g.width) + size_t(x0 + x)] / 255.0;
        };
        for (int y = 0; y < cell; ++y) {
            const uint32_t face = Visible(GradientAt(stops, y, cell));
            for (int x = 0; x < cell; ++x) {
                const double a = cov(x, y);
                double o = 0, s = 0;
                if (style.outline)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) o = std::max(o, cov(x + dx, y + dy));
                if (style.shadow) s = cov(x - shadowOffset, y - shadowOffset);
                uint8_t* p = &g.rgb[(size_t(y0 + y) * size_t(g.width) + size_t(x0 + x)) * 3];
                for (int ch = 0; ch < 3; ++ch) {
                    const int shift = 8 * ch;  // 0x00BBGGRR: red in the low byte
                    double v = s * ((shadow >> shift) & 0xFF);
                    v = o * ((outline >> shift) & 0xFF) + (1 - o) * v;
                    v = a * ((face >> shift) & 0xFF) + (1 - a) * v;
                    p[ch] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
                }
            }
        }
    }
}

int Level(uint8_t coverage) { return (coverage * (kLevels - 1) + 127) / 255; }

}  // namespace

bool RenderFontGridFromBytes(const std::vector<uint8_t>& fontBytes, const std::string& name, int cell,
                             const FontStyle& style, FontGrid* out, std::string* error) {
    if (cell != 16 && cell != 32) {
        *error = name + ": font cells are 16 or 32 pixels, not " + std::to_string(cell);
        return false;
    }
    FaceHolder h;
    if (FT_Init_FreeType(&h.library) != 0) {
        *error = "FreeType cannot start";
        return false;
    }
    if (FT_New_Memory_Face(h.library, fontBytes.data(), FT_Long(fontBytes.size()), 0, &h.face) != 0) {
        *error = name + ": not a font FreeType can read (TrueType, OpenType, OTB or PCF)";
        return false;
    }
    FT_Select_Charmap(h.face, FT_ENCODING_UNICODE);
    FontGrid g;
    g.cell = cell;
    std::string why;
    if (!ChooseSize(h.face, cell, style.pixel, &g.pixelSize, &why)) {
        *error = name + ": " + why;
        return false;
    }
    const int columns = kImageWidth / cell;
    const int rows = (kLastCode - kFirstCode + columns) / columns;
    g.width = kImageWidth;
    g.height = rows * cell;
    g.coverage.assign(size_t(g.width) * size_t(g.height), 0);

    Glyph glyph;
    int capHeight = 0;
    if (HasGlyph(h.face, 'H') && RenderGlyph(h.face, 'H', 1.0, style.pixel, &glyph)) capHeight = glyph.top;
    const int baseline = (cell - capHeight + 1) / 2 + capHeight;
    const int gap = cell >= 32 ? 3 : 2;
    for (int code = kFirstCode; code <= kLastCode; ++code) {
        if (!HasGlyph(h.face, code)) {
            g.missingCodes.push_back(code);
            continue;
        }
        double xScale = 1.0;
        if (!RenderGlyph(h.face, code, xScale, style.pixel, &glyph)) {
            g.missingCodes.push_back(code);
            continue;
        }
        if (FT_IS_SCALABLE(h.face) && glyph.width > cell - gap) {
            xScale = double(cell - gap) / double(glyph.width);
            RenderGlyph(h.face, code, xScale, style.pixel, &glyph);
            while (glyph.width > cell - gap && xScale > 0.3) {
                xScale -= 0.02;
                RenderGlyph(h.face, code, xScale, style.pixel, &glyph);
            }
        }
        // A glyph that loads but has no ink: an empty outline, or one whose data lies elsewhere
        // than the font's tables say (a damaged offset).
        if (code != ' ' && std::none_of(glyph.coverage.begin(), glyph.coverage.end(), [](uint8_t c) { return c != 0; })) {
            g.blankCodes.push_back(code);
            continue;
        }
        const int n = code - kFirstCode;
        const int cellX = (n % columns) * cell, cellY = (n / columns) * cell;
        const int left = cellX + (cell - glyph.width) / 2;
        const int glyphTop = cellY + std::clamp(baseline - glyph.top, 0, std::max(0, cell - glyph.rows));
        for (int y = 0; y < glyph.rows; ++y) {
            const int py = glyphTop + y;
            if (py < cellY || py >= cellY + cell) continue;
            for (int x = 0; x < glyph.width; ++x) {
                const int px = left + x;
                if (px < cellX || px >= cellX + cell) continue;
                g.coverage[size_t(py) * kImageWidth + size_t(px)] = glyph.coverage[size_t(y) * size_t(glyph.width) + size_t(x)];
            }
        }
    }
    // Every code but the space is either missing or blank: the images would be empty.
    if (g.missingCodes.size() + g.blankCodes.size() >= size_t(kLastCode - kFirstCode)) {
        *error = name + ": none of the codes 33 to 91 draws anything at " + std::to_string(cell) +
                 "-pixel cells (" + std::to_string(g.missingCodes.size()) + " have no glyph, " +
                 std::to_string(g.blankCodes.size()) + " an empty or damaged one); no font image made";
        return false;
    }
    if (style.Styled()) {
        ComposeStyled(g, style);
    } else {
        g.rgb.resize(g.coverage.size() * 3);
        for (size_t i = 0; i < g.coverage.size(); ++i)
            std::memset(&g.rgb[i * 3], Level(g.coverage[i]) * 255 / (kLevels - 1), 3);
    }
    *out = std::move(g);
    return true;
}

bool RenderFontGrid(const std::string& fontPath, int cell, const FontStyle& style, FontGrid* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadInputFile(fontPath, InputKind::Font, &bytes, error)) return false;
    return RenderFontGridFromBytes(bytes, fontPath, cell, style, out, error);
}

bool EncodeFontImage(const FontGrid& g, const FontStyle& style, std::vector<uint8_t>* png, std::string* error) {
    bool ok = false;
    if (style.Styled()) {
        ok = EncodePngRgb(g.width, g.height, g.rgb.data(), png);
    } else {
        uint32_t palette[kLevels];
        for (int i = 0; i < kLevels; ++i) {
            const uint32_t grey = uint32_t(i * 255 / (kLevels - 1));
            palette[i] = grey << 16 | grey << 8 | grey;
        }
        std::vector<uint8_t> indices(g.coverage.size());
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(Level(g.coverage[i]));
        ok = EncodePngPalette4(g.width, g.height, indices.data(), palette, kLevels, true, png);
    }
    if (!ok) *error = "PNG encoding of the font image failed";
    return ok;
}

namespace {

// 3 x 5 digits for the sheet's labels, one bit per pixel, rows top to bottom, 3 bits each.
constexpr uint16_t kDigits[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

void Fill(std::vector<uint8_t>& rgb, int width, int x, int y, int w, int h, uint32_t colourRgb) {
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) {
            uint8_t* p = &rgb[(size_t(yy) * size_t(width) + size_t(xx)) * 3];
            p[0] = uint8_t(colourRgb >> 16), p[1] = uint8_t(colourRgb >> 8), p[2] = uint8_t(colourRgb);
        }
}

}  // namespace

std::vector<uint8_t> FontSheetRgb(const FontGrid& g, int* width, int* height) {
    const int scale = 64 / g.cell, box = 64, band = 14, pad = 4;
    const int columns = kImageWidth / g.cell, rows = g.height / g.cell;
    *width = columns * (box + pad) + pad;
    *height = rows * (box + band + pad) + pad;
    std::vector<uint8_t> rgb(size_t(*width) * size_t(*height) * 3);
    Fill(rgb, *width, 0, 0, *width, *height, 0x404040);
    for (int n = 0; n < columns * rows; ++n) {
        const int code = kFirstCode + n;
        const int bx = pad + (n % columns) * (box + pad), by = pad + (n / columns) * (box + band + pad);
        const bool missing = std::find(g.missingCodes.begin(), g.missingCodes.end(), code) != g.missingCodes.end();
        const std::string label = std::to_string(code);
        for (size_t d = 0; d < label.size(); ++d) {
            const uint16_t bits = kDigits[label[d] - '0'];
            for (int py = 0; py < 5; ++py)
                for (int px = 0; px < 3; ++px)
                    if (bits >> (14 - (py * 3 + px)) & 1)
                        Fill(rgb, *width, bx + int(d) * 8 + px * 2, by + 1 + py * 2, 2, 2, missing ? 0xFF4040 : 0xFFE040);
        }
        const int cy = by + band;
        Fill(rgb, *width, bx, cy, box, box, 0x101830);
        const int sx = (n % columns) * g.cell, sy = (n / columns) * g.cell;
        for (int y = 0; y < g.cell; ++y)
            for (int x = 0; x < g.cell; ++x) {
                const uint8_t* s = &g.rgb[(size_t(sy + y) * size_t(g.width) + size_t(sx + x)) * 3];
                if ((s[0] | s[1] | s[2]) == 0) continue;  // transparent in the player
                Fill(rgb, *width, bx + x * scale, cy + y * scale, scale, scale,
                     uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2]);
            }
    }
    return rgb;
}

bool ParseFontColour(std::string_view text, uint32_t* colourBgr) {
    auto hex = [](std::string_view digits, uint32_t* value) {
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t v = 0;
        for (char c : digits) {
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v << 4 | uint32_t(d);
        }
        *value = v;
        return true;
    };
    uint32_t v = 0;
    if (text.size() == 7 && text[0] == '#' && hex(text.substr(1), &v)) {
        *colourBgr = (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
        return true;
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hex(text.substr(2), &v) && v <= 0xFFFFFF) {
        *colourBgr = v;
        return true;
    }
    return false;
}
