// gen_fonts: renders a TrueType font through FreeType into the player's two bitmap-font images.
//
//   gen_fonts [font.ttf] [output folder]
//   (defaults: DejaVu Sans Bold from fonts-dejavu-core, and assets/)
//
// Writes font16.png (320 x 48, 16 x 16 cells) and font32.png (320 x 192, 32 x 32 cells): the
// glyphs of codes 32 to 91, cell n holding code 32 + n, filled left to right and top to bottom.
// Each image is a 4-bit palette PNG of 16 greys; entry 0 is black and marked transparent (tRNS),
// entries 1 to 15 are the anti-aliased coverage levels, so glyphs get soft edges when shown over
// anything. Output is deterministic (no time chunk), so a rerun reproduces the committed files.
//
// Layout: one size per image, the largest at which every glyph's height fits its cell; all glyphs
// share a baseline that centres the capitals vertically, and the few that would then cross the
// cell's edge are moved back inside; each glyph is centred horizontally in its cell, and the few glyphs wider than the cell less a small
// gap (W, M, @, %) are narrowed with a horizontal scale instead of being cut off.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kImageWidth = 320;
constexpr int kFirstCode = 32;
constexpr int kLastCode = 91;
constexpr int kLevels = 16;  // 4-bit palette: 0 transparent black, 1..15 greys

struct FontImage {
    int cell;
    const char* fileName;
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "gen_fonts: %s\n", message.c_str());
    std::exit(1);
}

// Loads and renders one character at the face's current size, narrowed by xScale (1.0: as is).
const FT_Bitmap& Render(FT_Face face, int code, double xScale) {
    FT_Matrix matrix = {FT_Fixed(std::lround(xScale * 65536.0)), 0, 0, 0x10000};
    FT_Set_Transform(face, &matrix, nullptr);
    if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
        Fail("cannot render character " + std::to_string(code));
    return face->glyph->bitmap;
}

// Vertical extent of every glyph over the baseline, at the face's current size.
void MeasureHeights(FT_Face face, int* top, int* bottom) {
    *top = 0;
    *bottom = 0;
    for (int code = kFirstCode; code <= kLastCode; ++code) {
        const FT_Bitmap& bitmap = Render(face, code, 1.0);
        if (bitmap.rows == 0) continue;
        *top = std::max(*top, face->glyph->bitmap_top);
        *bottom = std::min(*bottom, face->glyph->bitmap_top - int(bitmap.rows));
    }
}

std::vector<uint8_t> RenderImage(FT_Face face, int cell) {
    const int columns = kImageWidth / cell;
    const int rows = (kLastCode - kFirstCode + columns) / columns;
    // The largest size, in quarter pixels, at which the tallest glyph fits the cell; the baseline
    // then centres the capitals, and a glyph that would cross the cell's top or bottom edge (a
    // bracket, '$', a comma's tail) is nudged up or down by the pixel or two it needs.
    int top = 0, bottom = 0;
    for (int quarterPixels = cell * 5; quarterPixels > 4; --quarterPixels) {
        if (FT_Set_Char_Size(face, 0, FT_F26Dot6(quarterPixels * 16), 72, 72) != 0) Fail("cannot set the size");
        MeasureHeights(face, &top, &bottom);
        if (top - bottom <= cell) break;
    }
    Render(face, 'H', 1.0);
    const int capHeight = face->glyph->bitmap_top;
    const int baseline = (cell - capHeight + 1) / 2 + capHeight;
    const int gap = cell >= 32 ? 3 : 2;

    std::vector<uint8_t> coverage(size_t(kImageWidth) * rows * cell, 0);
    for (int code = kFirstCode; code <= kLastCode; ++code) {
        const int n = code - kFirstCode;
        const int cellX = (n % columns) * cell, cellY = (n / columns) * cell;
        double xScale = 1.0;
        const FT_Bitmap* bitmap = &Render(face, code, xScale);
        if (int(bitmap->width) > cell - gap) {
            xScale = double(cell - gap) / double(bitmap->width);
            bitmap = &Render(face, code, xScale);
            while (int(bitmap->width) > cell - gap && xScale > 0.3) {
                xScale -= 0.02;
                bitmap = &Render(face, code, xScale);
            }
        }
        const int left = cellX + (cell - int(bitmap->width)) / 2;
        int glyphTop = baseline - face->glyph->bitmap_top;
        glyphTop = std::clamp(glyphTop, 0, std::max(0, cell - int(bitmap->rows)));
        glyphTop += cellY;
        for (int y = 0; y < int(bitmap->rows); ++y) {
            const int py = glyphTop + y;
            if (py < cellY || py >= cellY + cell) continue;
            for (int x = 0; x < int(bitmap->width); ++x) {
                const int px = left + x;
                if (px < cellX || px >= cellX + cell) continue;
                coverage[size_t(py) * kImageWidth + px] = bitmap->buffer[y * bitmap->pitch + x];
            }
        }
    }
    return coverage;
}

void WritePng(const std::string& path, const std::vector<uint8_t>& coverage) {
    const int height = int(coverage.size() / kImageWidth);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) Fail("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) Fail("libpng failed on " + path);
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, kImageWidth, png_uint_32(height), 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[kLevels];
    for (int i = 0; i < kLevels; ++i) {
        const png_byte grey = png_byte(i * 255 / (kLevels - 1));
        palette[i] = {grey, grey, grey};
    }
    png_set_PLTE(png, info, palette, kLevels);
    png_byte transparency[1] = {0};
    png_set_tRNS(png, info, transparency, 1, nullptr);
    png_write_info(png, info);
    std::vector<png_byte> row(kImageWidth / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < kImageWidth; x += 2) {
            auto level = [&](int px) {
                const int c = coverage[size_t(y) * kImageWidth + px];
                return (c * (kLevels - 1) + 127) / 255;
            };
            row[x / 2] = png_byte(level(x) << 4 | level(x + 1));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fontPath = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    const std::string outFolder = argc > 2 ? argv[2] : "assets";
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) Fail("cannot start FreeType");
    FT_Face face;
    if (FT_New_Face(library, fontPath.c_str(), 0, &face) != 0) Fail("cannot open " + fontPath);
    for (const FontImage& image : {FontImage{16, "font16.png"}, FontImage{32, "font32.png"}}) {
        const std::string path = outFolder + "/" + image.fileName;
        WritePng(path, RenderImage(face, image.cell));
        std::printf("gen_fonts: wrote %s\n", path.c_str());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
