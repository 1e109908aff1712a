// The sprite table and the current drawing buffer.
//
// Handles index `table` directly: 1..999 are chosen by callers (LoadSprite with a handle), from
// 1000 up the lowest free number is handed out (`nextFree` is a lower bound for it). Entries are
// held by pointer so a Surface* handed out stays put while the table grows. A sprite's source
// rectangle always lies inside its image (possibly empty). The drawing buffer is a number, looked
// up at each use, so freeing the sprite that is the drawing buffer only makes drawing a no-op.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/blit.hpp"
#include "platform/internal.hpp"

namespace {

struct SpriteEntry {
    bool used = false;
    Surface surface;
    SpriteKind kind = SpriteKind::Plain;
    int srcX = 0, srcY = 0, srcW = 0, srcH = 0;
};

struct SpriteState {
    std::vector<std::unique_ptr<SpriteEntry>> table;
    int nextFree = kFirstDynamicSprite;
    int drawBuffer = 0;
};
SpriteState sprites;

SpriteEntry* Find(int sprite) {
    if (sprite <= 0 || size_t(sprite) >= sprites.table.size()) return nullptr;
    SpriteEntry* e = sprites.table[size_t(sprite)].get();
    return e != nullptr && e->used ? e : nullptr;
}

SpriteEntry& Slot(int sprite) {
    if (size_t(sprite) >= sprites.table.size()) sprites.table.resize(size_t(sprite) + 1);
    auto& p = sprites.table[size_t(sprite)];
    if (!p) p = std::make_unique<SpriteEntry>();
    return *p;
}

int NewDynamicHandle() {
    int h = sprites.nextFree;
    while (Find(h) != nullptr) ++h;
    sprites.nextFree = h + 1;
    return h;
}

void Release(SpriteEntry& e) {
    FreeSurface(&e.surface);
    e = SpriteEntry{};
}

// Installs a prepared surface under `handle` (0: a new dynamic number) and returns the number.
int Install(int handle, Surface surface, SpriteKind kind) {
    if (handle == 0) handle = NewDynamicHandle();
    SpriteEntry& e = Slot(handle);
    if (e.used) Release(e);
    e.used = true;
    e.surface = surface;
    e.kind = kind;
    e.srcX = e.srcY = 0;
    e.srcW = surface.width;
    e.srcH = surface.height;
    return handle;
}

}  // namespace

Surface* TargetSurface(int sprite) {
    if (sprite == 0) return &BackBuffer();
    SpriteEntry* e = Find(sprite);
    return e != nullptr ? &e->surface : nullptr;
}

SpriteKind SpriteKindOf(int sprite) {
    SpriteEntry* e = Find(sprite);
    return e != nullptr ? e->kind : SpriteKind::Plain;
}

void ReleaseAllSprites() {
    for (auto& p : sprites.table)
        if (p && p->used) Release(*p);
    sprites.table.clear();
    sprites.table.shrink_to_fit();
    sprites.nextFree = kFirstDynamicSprite;
    sprites.drawBuffer = 0;
}

int LoadSprite(int handle, const uint8_t* bytes, size_t maxBytes, SpriteKind kind) {
    if (handle < 0 || handle >= kFirstDynamicSprite) return 0;
    if (handle != 0) FreeSprite(handle);  // reusing a number replaces the sprite, even on failure
    DecodedImage image;
    if (bytes == nullptr || !DecodeImage(bytes, maxBytes, &image)) return 0;
    Surface surface;
    PixelFormat format = DisplayFormat();
    if (!AllocSurface(&surface, image.width, image.height, format)) return 0;
    const uint8_t* p = image.rgb.data();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x, p += 3) {
            uint32_t colourBgr = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            WritePixel(surface, x, y, ConvertColour(colourBgr, format));
        }
    }
    return Install(handle, surface, kind);
}

int CreateSprite(int width, int height, SpriteKind kind) {
    Surface surface;
    if (!AllocSurface(&surface, width, height, DisplayFormat())) return 0;
    return Install(0, surface, kind);
}

int GrabSprite(int x, int y, int width, int height, SpriteKind kind) {
    int sprite = CreateSprite(width, height, kind);
    if (sprite == 0) return 0;
    const Surface* from = TargetSurface(sprites.drawBuffer);
    // The back buffer's pixels are only there once the frame's noted operations are drawn.
    if (sprites.drawBuffer == 0) DrawFrame();
    if (from != nullptr) BlitRect(*from, x, y, width, height, *TargetSurface(sprite), 0, 0, false);
    return sprite;
}

bool IsSpriteValid(int sprite) { return Find(sprite) != nullptr; }

void FreeSprite(int sprite) {
    SpriteEntry* e = Find(sprite);
    if (e == nullptr) return;
    BeforeChanging(e->surface);
    Release(*e);
    if (sprite >= kFirstDynamicSprite && sprite < sprites.nextFree) sprites.nextFree = sprite;
}

int SpriteWidth(int sprite) {
    SpriteEntry* e = Find(sprite);
    return e != nullptr ? e->surface.width : 0;
}

int SpriteHeight(int sprite) {
    SpriteEntry* e = Find(sprite);
    return e != nullptr ? e->surface.height : 0;
}

Surface* SpriteSurface(int sprite) {
    SpriteEntry* e = Find(sprite);
    return e != nullptr ? &e->surface : nullptr;
}

void SetDrawBuffer(int sprite) { sprites.drawBuffer = sprite; }

int CurrentDrawBuffer() { return sprites.drawBuffer; }

void ClearDrawBuffer(uint32_t colourBgr) {
    Surface* target = TargetSurface(sprites.drawBuffer);
    if (target == nullptr) return;
    if (sprites.drawBuffer == 0 && RecordingFrame()) return RecordClear(ConvertColour(colourBgr, target->format));
    BeforeChanging(*target);
    FillSurface(*target, ConvertColour(colourBgr, target->format));
}

void SetSpriteSource(int sprite, int x, int y, int width, int height) {
    SpriteEntry* e = Find(sprite);
    if (e == nullptr) return;
    // Intersect with the image in 64 bits; an empty intersection shows nothing.
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(int64_t(x) + width, e->surface.width);
    int64_t y1 = std::min<int64_t>(int64_t(y) + height, e->surface.height);
    if (x1 <= x0 || y1 <= y0) {
        e->srcX = e->srcY = e->srcW = e->srcH = 0;
        return;
    }
    e->srcX = int(x0);
    e->srcY = int(y0);
    e->srcW = int(x1 - x0);
    e->srcH = int(y1 - y0);
}

static void Show(int sprite, int x, int y, bool keyed) {
    SpriteEntry* e = Find(sprite);
    Surface* target = TargetSurface(sprites.drawBuffer);
    if (e == nullptr || target == nullptr || e->srcW == 0) return;
    BeforeChanging(*target);
    if (sprites.drawBuffer == 0 && RecordingFrame())
        return RecordBlit(e->surface, e->srcX, e->srcY, e->srcW, e->srcH, x, y, keyed);
    BlitRect(e->surface, e->srcX, e->srcY, e->srcW, e->srcH, *target, x, y, keyed);
}

void ShowSprite(int sprite, int x, int y) { Show(sprite, x, y, false); }

void ShowSpriteKeyed(int sprite, int x, int y) { Show(sprite, x, y, true); }

void ShowSpriteColumns(int sprite, const int32_t* tops, int count) {
    SpriteEntry* e = Find(sprite);
    Surface* target = TargetSurface(sprites.drawBuffer);
    if (e == nullptr || target == nullptr || e->srcW == 0 || tops == nullptr || count <= 0) return;
    // Off screen, one pixel wide and covering the target's rows (the background's wave image): the
    // columns are drawn a block of rows at a time instead of one after the other.
    if (sprites.drawBuffer != 0 && e->srcW == 1) {
        BeforeChanging(*target);
        if (BlitColumnsCovering(e->surface, e->srcX, e->srcY, e->srcH, tops, count, *target)) return;
    }
    for (int i = 0; i < count; ++i) Show(sprite, i, tops[i], false);
}

void ShowSpriteStripsKeyed(int sprite, const SpriteStrip* strips, int count) {
    SpriteEntry* e = Find(sprite);
    Surface* target = TargetSurface(sprites.drawBuffer);
    if (e == nullptr || strips == nullptr || count <= 0) return;
    if (target == nullptr || e->surface.format != target->format || e->surface.pixels == target->pixels) {
        ReferenceShowSpriteStripsKeyed(sprite, strips, count);
        return;
    }
    BeforeChanging(*target);
    if (sprites.drawBuffer == 0 && RecordingFrame()) RecordStrips(e->surface, strips, count);
    else BlitStripsKeyed(e->surface, strips, count, *target);
    const SpriteStrip& last = strips[count - 1];
    SetSpriteSource(sprite, last.sourceX, 0, last.width, e->surface.height);
}

void ReferenceShowSpriteStripsKeyed(int sprite, const SpriteStrip* strips, int count) {
    const int height = SpriteHeight(sprite);
    for (int i = 0; i < count; ++i) {
        SetSpriteSource(sprite, strips[i].sourceX, 0, strips[i].width, height);
        ShowSpriteKeyed(sprite, strips[i].x, strips[i].y);
    }
}

void ShowSpriteRowFills(int sprite, int x, int y) {
    SpriteEntry* e = Find(sprite);
    Surface* target = TargetSurface(sprites.drawBuffer);
    if (e == nullptr || target == nullptr || e->srcW == 0) return;
    BeforeChanging(*target);
    if (sprites.drawBuffer == 0 && RecordingFrame())
        return RecordRowFills(e->surface, e->srcX, e->srcY, e->srcW, e->srcH, x, y);
    FillRowsFromSource(e->surface, e->srcX, e->srcY, e->srcW, e->srcH, *target, x, y);
}
