// Textured quads through the public operations: bracket rules, alpha's low 8 bits, black texels,
// render targets and a failed initialisation.
#include <gtest/gtest.h>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

// Background and light texel colours, far enough apart that a blend shows as a value between them.
constexpr uint32_t kBack = 0x00202020;
constexpr uint32_t kTexel = 0x00E0E0E0;

class Quads : public ::testing::Test {
protected:
    // Each test starts from a reset headless platform with an 8 x 8 window and display, ready
    // quads, one quad over a 2 x 1 texture, and a back buffer cleared to kBack; any failing ASSERT
    // stops SetUp.
    void SetUp() override {
        HeadlessReset();
        PlatformInit();
        ASSERT_TRUE(OpenWindow(8, 8, "q", 0));
        ASSERT_TRUE(OpenEmbeddedDisplay(8, 8));
        ASSERT_TRUE(InitQuads());
        // A 2 x 1 texture: texel 0 light grey, texel 1 black.
        texture = CreateSprite(2, 1, SpriteKind::Texture);
        // Only texel 0 is plotted, so texel 1 keeps the black that drawing skips.
        BeginDraw(texture);
        PlotPixel(0, 0, kTexel);
        EndDraw();
        quad = CreateQuad(texture);
        ASSERT_GT(quad, 0);
        ClearBackBuffer(kBack);
    }
    void TearDown() override { PlatformEnd(); }
    // Converts a back-buffer pixel from the buffer's own format so comparisons with kBack and
    // kTexel do not depend on that format.
    uint32_t At(int x, int y) { return PixelToColour(ReadPixel(BackBuffer(), x, y), BackBuffer().format); }
    int texture = 0, quad = 0;
};

TEST_F(Quads, AlphaUsesOnlyTheLowEightBits) {
    struct Case {
        int alpha;
        uint32_t expected;
    };
    // 0x20 and 0xE0 mixed: (0xE0 * 128 + 0x20 * 127 + 127) / 255 = 0x80.
    const Case cases[] = {{0, kBack}, {256, kBack}, {128, 0x00808080}, {255, kTexel}, {511, kTexel}, {-1, kTexel}};
    // Alpha is taken modulo 256: 256 acts as 0, and 511 and -1 both act as 255.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        ClearBackBuffer(kBack);
        BeginQuads();
        // At (1, 1) texel 0 lands on pixel (1, 1) and the black texel 1 on (2, 1).
        DrawQuad(quad, 1, 1, c.alpha);
        EndQuads();
        EXPECT_EQ(At(1, 1), c.expected);
        EXPECT_EQ(At(2, 1), kBack);  // the black texel is skipped
    }
}

TEST_F(Quads, DrawOnlyInsideTheBracketWhichHasNoNesting) {
    DrawQuad(quad, 0, 0, 255);
    EXPECT_EQ(At(0, 0), kBack);
    BeginQuads();
    BeginQuads();
    EXPECT_TRUE(QuadsOpen());
    EndQuads();  // one end closes, whatever the number of begins
    EXPECT_FALSE(QuadsOpen());
    // The single EndQuads already closed the bracket, so this draw and the next EndQuads change
    // nothing.
    DrawQuad(quad, 0, 0, 255);
    EXPECT_EQ(At(0, 0), kBack);
    EndQuads();
    BeginQuads();
    DrawQuad(quad, 0, 0, 255);
    EndQuads();
    EXPECT_EQ(At(0, 0), kTexel);
}

TEST_F(Quads, ZoomAndClipAtTheEdges) {
    // With 3-column texels placed at x = -1, texel 0 spans columns -1..1 and is clipped to 0..1;
    // rows 6..8 are clipped to 6..7, and the black texel leaves columns 2..4 unchanged.
    ZoomQuad(quad, 6, 3);  // texel 0 covers columns 0..2
    BeginQuads();
    DrawQuad(quad, -1, 6, 255);
    EndQuads();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool lit = y >= 6 && x <= 1;
            EXPECT_EQ(At(x, y), lit ? kTexel : kBack) << x << "," << y;
        }
}

TEST_F(Quads, RenderIntoATargetSpriteAndBack) {
    int target = CreateSprite(4, 4, SpriteKind::RenderTarget);
    int plain = CreateSprite(4, 4, SpriteKind::Plain);
    BeginQuads();
    SetQuadTarget(target);
    DrawQuad(quad, 0, 0, 255);
    SetQuadTarget(plain);  // not a render target: nothing is drawn
    DrawQuad(quad, 0, 0, 255);
    // Target -1 sends drawing back to the back buffer, so the texel lands at (2, 2) while (0, 0)
    // keeps kBack.
    SetQuadTarget(-1);
    DrawQuad(quad, 2, 2, 255);
    EndQuads();
    EXPECT_EQ(PixelToColour(ReadPixel(*SpriteSurface(target), 0, 0), PixelFormat::Xrgb8888), kTexel);
    EXPECT_EQ(ReadPixel(*SpriteSurface(plain), 0, 0), 0u);
    EXPECT_EQ(At(0, 0), kBack);
    EXPECT_EQ(At(2, 2), kTexel);
}

TEST_F(Quads, QuadsNeedATextureSpriteThatStillExists) {
    // CreateQuad returns 0 both for a sprite that is not a texture and for an id with no sprite.
    EXPECT_EQ(CreateQuad(CreateSprite(2, 2, SpriteKind::Plain)), 0);
    EXPECT_EQ(CreateQuad(4242), 0);
    // The quad handle survives its texture being freed, but drawing it writes nothing.
    FreeSprite(texture);
    BeginQuads();
    DrawQuad(quad, 0, 0, 255);
    EndQuads();
    EXPECT_EQ(At(0, 0), kBack);
    FreeQuad(quad);
    EXPECT_FALSE(IsQuadValid(quad));
}

TEST(QuadInit, HeadlessCanRefuse) {
    HeadlessReset();
    PlatformInit();
    // While the failure flag is set, InitQuads fails and BeginQuads opens no bracket; once it is
    // cleared, InitQuads succeeds, and PlatformEnd drops readiness again.
    HeadlessFailQuadInit(true);
    EXPECT_FALSE(InitQuads());
    EXPECT_FALSE(QuadsReady());
    BeginQuads();
    EXPECT_FALSE(QuadsOpen());
    HeadlessFailQuadInit(false);
    EXPECT_TRUE(InitQuads());
    PlatformEnd();
    EXPECT_FALSE(QuadsReady());
}

TEST(QuadInit, SixteenBitTexelThatConvertsToZeroIsSkipped) {
    HeadlessReset();
    PlatformInit();
    ASSERT_TRUE(OpenFullScreen(2, 1, "q"));
    ASSERT_TRUE(InitQuads());
    int tex = CreateSprite(2, 1, SpriteKind::Texture);
    BeginDraw(tex);
    PlotPixel(0, 0, 0x00060206);
    PlotPixel(1, 0, 0x00FFFFFF);
    EndDraw();
    ClearBackBuffer(0x000000FF);
    BeginQuads();
    DrawQuad(CreateQuad(tex), 0, 0, 255);
    EndQuads();
    // Texel 0 converts to zero in the 16-bit back buffer and is skipped, so the cleared background
    // stays; texel 1 writes all bits set.
    EXPECT_EQ(ReadPixel(BackBuffer(), 0, 0), 0xF800u);
    EXPECT_EQ(ReadPixel(BackBuffer(), 1, 0), 0xFFFFu);
    PlatformEnd();
}

}  // namespace
