// Internal to platform/: the pixel loops behind ShowSprite, GrabSprite and DrawQuad.
//
// Each fast routine clips once and then runs a loop specialised for its pixel size; each has a
// plain per-pixel reference beside it that tests compare it with. All of them clip against both
// surfaces, so any arguments are safe.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"

// Copies the w x h rectangle at (sx, sy) of src to (dx, dy) of dst. Only pixels whose source lies
// inside src and whose destination lies inside dst are written; keyed skips source pixels of value
// 0. Surfaces of different formats are converted pixel by pixel (slow; never on the frame path).
void BlitRect(const Surface& src, int sx, int sy, int w, int h, Surface& dst, int dx, int dy,
              bool keyed);
void ReferenceBlitRect(const Surface& src, int sx, int sy, int w, int h, Surface& dst, int dx,
                       int dy, bool keyed);

// ShowSpriteStripsKeyed's pixel work: each strip's source columns [sourceX, sourceX + width)
// clipped to src (as SetSpriteSource clips), all rows, shown keyed at (x, y) of dst, in order.
// src and dst must be distinct surfaces of one format (else nothing is drawn). The reference is the plain per-strip loop of
// SetSpriteSource and ShowSpriteKeyed (ReferenceShowSpriteStripsKeyed, sprites.cpp).
// rowShift is subtracted from every strip's row first (a band of the back buffer seen as a surface).
void BlitStripsKeyed(const Surface& src, const SpriteStrip* strips, int count, Surface& dst, int64_t rowShift = 0);
void ReferenceShowSpriteStripsKeyed(int sprite, const SpriteStrip* strips, int count);

// As an opaque BlitRect whose source rows are each one colour: every destination row of the
// clipped copy is filled with the row's first visible source pixel, so only the destination is
// touched (within one surface, or across formats, it is the plain copy).
void FillRowsFromSource(const Surface& src, int sx, int sy, int w, int h, Surface& dst, int dx, int dy);

// The opaque copy of a one-pixel-wide source rectangle (sx, sy, 1, h) to columns 0..count - 1 of
// dst, column i at row tops[i], when every column covers all of dst's rows and the surfaces differ
// and share a format: then as BlitRect per column, and true; otherwise nothing drawn and false.
bool BlitColumnsCovering(const Surface& src, int sx, int sy, int h, const int32_t* tops, int count, Surface& dst);

// Blends two pixel values of one format: per channel (s * a + d * (255 - a) + 127) / 255, on the
// 8-bit channels for Xrgb8888 and on the 5/6/5-bit channel values for Rgb565. a is 0..255.
uint32_t BlendPixel(uint32_t src, uint32_t dst, uint32_t a, PixelFormat format);

// Draws texture tex stretched to qw x qh with its top-left corner at (x, y) of dst. Destination
// pixel (x + i, y + j) takes texel (u, v) with u = floor((i + 0.5) * texW / qw) and
// v = floor((j + 0.5) * texH / qh), i.e. ((2i + 1) * texW) / (2 qw) in integers. Texels of value
// 0 are skipped; the rest are blended with alpha & 255 (0 draws nothing, 255 copies).
// The fast one gathers texel columns and rows in `scratch` (null: the calling thread's own, for
// drawing outside the banded frames); threads drawing at once each need their own.
struct QuadScratch;
QuadScratch* CreateQuadScratch();
void DestroyQuadScratch(QuadScratch* scratch);
void DrawQuadPixels(Surface& dst, const Surface& tex, int x, int64_t y, int qw, int qh, int alpha,
                    QuadScratch* scratch = nullptr);
void ReferenceQuadPixels(Surface& dst, const Surface& tex, int x, int64_t y, int qw, int qh, int alpha);

// Clips a w x h copy from (sx, sy) of a sw x sh source to (dx, dy) of a dw x dh destination, as
// every copy does. False when nothing remains.
bool ClipCopy(int64_t& sx, int64_t& sy, int64_t& w, int64_t& h, int64_t& dx, int64_t& dy,
              int64_t sw, int64_t sh, int64_t dw, int64_t dh);
