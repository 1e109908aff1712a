// Textured quads: the quad table, the drawing bracket and the render target.
//
// A quad names its texture sprite by number and is checked at every draw, so a freed texture
// draws nothing. Quad numbers start at 1; the table only grows while quads are created and is
// cleared by PlatformEnd. The bracket is one flag (no nesting count). The render target is -1 for
// the back buffer, else a render-target sprite; any other number makes quad drawing a no-op until
// the target is set again.
#include <vector>

#include "platform/blit.hpp"
#include "platform/internal.hpp"

namespace {

struct QuadEntry {
    bool used = false;
    int texture = 0;
    int width = 0, height = 0;
};

struct QuadState {
    bool ready = false;
    bool open = false;
    int target = -1;
    std::vector<QuadEntry> table{1};  // entry 0 is never a quad
};
QuadState quads;

QuadEntry* Find(int quad) {
    if (quad <= 0 || size_t(quad) >= quads.table.size()) return nullptr;
    QuadEntry* q = &quads.table[size_t(quad)];
    return q->used ? q : nullptr;
}

}  // namespace

void ReleaseAllQuads() { quads = QuadState{}; }

bool InitQuads() {
    quads.ready = BackendQuadsAvailable();
    return quads.ready;
}

bool QuadsReady() { return quads.ready; }

int CreateQuad(int textureSprite) {
    if (!quads.ready || !IsSpriteValid(textureSprite)) return 0;
    if (SpriteKindOf(textureSprite) != SpriteKind::Texture) return 0;
    QuadEntry entry{true, textureSprite, SpriteWidth(textureSprite), SpriteHeight(textureSprite)};
    for (size_t i = 1; i < quads.table.size(); ++i) {
        if (!quads.table[i].used) {
            quads.table[i] = entry;
            return int(i);
        }
    }
    quads.table.push_back(entry);
    return int(quads.table.size() - 1);
}

bool IsQuadValid(int quad) { return Find(quad) != nullptr; }

void FreeQuad(int quad) {
    QuadEntry* q = Find(quad);
    if (q != nullptr) *q = QuadEntry{};
}

void ZoomQuad(int quad, int width, int height) {
    QuadEntry* q = Find(quad);
    if (q == nullptr) return;
    q->width = width;
    q->height = height;
}

void BeginQuads() {
    if (quads.ready) quads.open = true;
}

void EndQuads() { quads.open = false; }

bool QuadsOpen() { return quads.open; }

void DrawQuad(int quad, int x, int y, int alpha) {
    if (!quads.open) return;
    QuadEntry* q = Find(quad);
    if (q == nullptr) return;
    const Surface* texture = SpriteSurface(q->texture);
    Surface* target = quads.target == -1 ? &BackBuffer() : nullptr;
    if (quads.target > 0 && SpriteKindOf(quads.target) == SpriteKind::RenderTarget)
        target = SpriteSurface(quads.target);
    if (texture == nullptr || target == nullptr) return;
    if (RecordingFrame()) {
        // The back buffer's quads wait for the frame's bands; a render target is read later in
        // the frame, so its quad is drawn now, in bands of its own rows.
        if (target == &BackBuffer()) return RecordQuad(*texture, x, y, q->width, q->height, alpha);
        BeforeChanging(*target);
        if (RecordingFrame()) return DrawQuadInBands(*target, *texture, x, y, q->width, q->height, alpha);
    }
    DrawQuadPixels(*target, *texture, x, y, q->width, q->height, alpha);
}

void SetQuadTarget(int sprite) { quads.target = sprite; }
