// Image decoding: PNG through libpng and uncompressed Windows BMP through a reader of our own,
// both from memory and never past maxBytes, both giving 8-bit RGB rows top to bottom.
//
// PNG: palette and grey are expanded to RGB, 16-bit samples keep their high byte, alpha is dropped
// (not composited), interlacing is undone by libpng's passes. libpng reports errors by longjmp;
// every value that must survive a jump lives in a PngContext made before setjmp. BMP: 1, 4 and 8
// bits with a palette, 24 bits, and 32 bits (plain, or bit fields with byte-aligned masks), rows
// bottom-up or top-down. Images wider or taller than 16384 or larger than 64 Mpixel are refused
// before anything is allocated.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/bytes.hpp"
#include "platform/internal.hpp"

namespace {

bool DimensionsOk(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide &&
           width * height <= kMaxSurfacePixels;
}

// ---- PNG ----------------------------------------------------------------------------------------

struct PngContext {
    const uint8_t* bytes;
    size_t size;
    size_t pos;
    std::vector<png_bytep> rows;
    DecodedImage* out;
};

void PngRead(png_structp png, png_bytep data, size_t length) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    if (length > ctx->size - ctx->pos) png_error(png, "read past the end");
    std::memcpy(data, ctx->bytes + ctx->pos, length);
    ctx->pos += length;
}

// Silent: a bad image is reported by the result alone. The handler must not return: libpng would
// then print the message through its default handler before it jumps.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// The part that libpng may leave by longjmp; it touches only *ctx and the png structures.
bool DecodePngRows(png_structp png, png_infop info, PngContext* ctx) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, ctx, PngRead);
    png_set_user_limits(png, kMaxSurfaceSide, kMaxSurfaceSide);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    if (!DimensionsOk(width, height)) return false;
    png_set_expand(png);  // palette -> RGB, grey below 8 bits -> 8 bits, tRNS -> alpha
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 3) return false;
    ctx->out->rgb.assign(size_t(width) * height * 3, 0);
    ctx->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) ctx->rows[y] = ctx->out->rgb.data() + size_t(y) * width * 3;
    png_read_image(png, ctx->rows.data());
    png_read_end(png, nullptr);
    ctx->out->width = int32_t(width);
    ctx->out->height = int32_t(height);
    return true;
}

bool DecodePng(const uint8_t* bytes, size_t size, DecodedImage* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngContext ctx{bytes, size, 0, {}, out};
    bool ok = DecodePngRows(png, info, &ctx);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// ---- BMP ----------------------------------------------------------------------------------------

// Shift of a mask of eight consecutive bits on a byte boundary, or -1.
int ByteMaskShift(uint32_t mask) {
    for (int shift = 0; shift <= 24; shift += 8)
        if (mask == (0xFFu << shift)) return shift;
    return -1;
}

bool DecodeBmp(const uint8_t* bytes, size_t size, DecodedImage* out) {
    const ByteSpan file{bytes, size};
    if (!file.Has(0, 14 + 40)) return false;
    ByteCursor header{file, 10};
    uint64_t dataOffset = header.U32();
    uint32_t infoSize = header.U32();
    if (infoSize < 40 || !file.Has(14, infoSize)) return false;
    int64_t width = int32_t(header.U32());
    int64_t height = int32_t(header.U32());
    uint32_t planes = header.U16();
    uint32_t bits = header.U16();
    uint32_t compression = header.U32();
    header.Skip(12);
    uint32_t coloursUsed = header.U32();
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (planes != 1 || !DimensionsOk(width, height)) return false;

    // Channel shifts for 24 and 32 bits (blue, green, red in memory order unless bit fields say).
    int redShift = 16, greenShift = 8, blueShift = 0;
    if (compression == 3 && bits == 32) {
        ByteCursor masks{file, 54};
        redShift = ByteMaskShift(masks.U32());
        greenShift = ByteMaskShift(masks.U32());
        blueShift = ByteMaskShift(masks.U32());
        if (!masks.ok || redShift < 0 || greenShift < 0 || blueShift < 0) return false;
    } else if (compression != 0) {
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;

    uint8_t palette[256][3] = {};
    if (bits <= 8) {
        uint64_t count = coloursUsed == 0 ? (uint64_t(1) << bits) : coloursUsed;
        if (count > (uint64_t(1) << bits)) return false;
        uint64_t at = 14 + uint64_t(infoSize);
        if (!file.Has(at, count * 4)) return false;
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* e = bytes + at + i * 4;  // blue, green, red, reserved
            palette[i][0] = e[2];
            palette[i][1] = e[1];
            palette[i][2] = e[0];
        }
    }

    uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
    if (!file.Has(dataOffset, stride * uint64_t(height))) return false;

    out->width = int32_t(width);
    out->height = int32_t(height);
    out->rgb.assign(size_t(width) * size_t(height) * 3, 0);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = bytes + dataOffset + stride * uint64_t(topDown ? y : height - 1 - y);
        uint8_t* o = out->rgb.data() + size_t(y) * size_t(width) * 3;
        for (int64_t x = 0; x < width; ++x, o += 3) {
            if (bits <= 8) {
                uint64_t bit = uint64_t(x) * bits;
                uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                std::memcpy(o, palette[index], 3);  // entries past the palette stay black
            } else if (bits == 24) {
                const uint8_t* p = row + x * 3;
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
            } else {
                uint32_t v = LoadU32(row + x * 4);
                o[0] = uint8_t(v >> redShift);
                o[1] = uint8_t(v >> greenShift);
                o[2] = uint8_t(v >> blueShift);
            }
        }
    }
    return true;
}

}  // namespace

bool DecodeImage(const uint8_t* bytes, size_t maxBytes, DecodedImage* out) {
    if (bytes == nullptr || out == nullptr) return false;
    DecodedImage image;
    bool ok = false;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (maxBytes >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0)
        ok = DecodePng(bytes, maxBytes, &image);
    else if (maxBytes >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        ok = DecodeBmp(bytes, maxBytes, &image);
    if (!ok) return false;
    *out = std::move(image);
    return true;
}
