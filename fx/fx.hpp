// The effects library: free FX_ operations over library-global tables and singletons.
//
// Handles (bar, font, scroller, text and ball numbers) index 101-entry tables directly; a handle
// outside 0..100, or a colour-table index outside 0..1001, is ignored (nothing is read or written
// outside a table). Every operation returns 0 unless stated. Colours are 0x00BBGGRR. Phases are in
// units of pi/360 radians. Float accumulators are 32-bit and stored after every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int kFxHandles = 101;      // handles 0..100
constexpr int kColourTableSize = 1002;
constexpr float kFxPi = 3.14159274f;  // the float nearest pi
constexpr float kFxTwoPi = 6.2831855f;

inline bool FxHandleOk(int handle) { return handle >= 0 && handle < kFxHandles; }

// ---- Core --------------------------------------------------------------------------------------
int FX_Init();
int FX_QueryScreenSize();
int FX_ScreenWidth();   // the library's screen size, as left by the latest query
int FX_ScreenHeight();

// ---- Starfields --------------------------------------------------------------------------------
struct Star2D {
    float x, y, depth;
};
static_assert(sizeof(Star2D) == 12);
struct Star3D {
    float x, y, z, rx, ry, rz;
};
static_assert(sizeof(Star3D) == 24);

int FX_CreateStarfield2D(int count, int layers, float speed, int left, int top, int width, int height);
int FX_SetStarLayerColour(int layer, uint32_t colour);
int FX_SetStarDirection(float angle);
int FX_DrawStarfield2D();
int FX_FreeStarfield2D();
int FX_CreateStarfield3D(int count, float speed, int left, int top, int right, int bottom);
int FX_SetStarRotationX(float speed);
int FX_SetStarRotationY(float speed);
int FX_SetStarRotationZ(float speed);
int FX_DrawStarfield3D();
uint32_t FX_StarLayerColour(int layer);  // entry 0..10 of StarLayerColours (tests)

// ---- Colour table and colour-cycling background -------------------------------------------------
int FX_SetColourGradient(int first, int last, uint32_t colourFrom, uint32_t colourTo);
uint32_t FX_ColourTableEntry(int index);  // 0 outside 0..1001
int FX_CreateColourCycle(int x, int y, int width, int height);
int FX_SetColourCycleWaves(int columnAmplitude, int columnStep, int rowAmplitude, int rowStep, float speed);
int FX_DrawColourCycle();
int FX_CreateRenderTarget(int width, int height);  // returns a sprite handle
int FX_SetRenderTarget(int sprite);                // -1: the back buffer

// ---- Bars --------------------------------------------------------------------------------------
struct RasterBar {
    int32_t image;
    int32_t kind;       // 1 moving, 0 static
    int32_t amplitude;
    float speed;
    int32_t mode;       // 0 swing, 1 bounce below, 2 bounce above
    float phase;
    int32_t halfHeight;
};
static_assert(sizeof(RasterBar) == 28);

int FX_CreateMovingBar(int bar, uint32_t colour, int height, int amplitude, int speed, int phase, int mode);
int FX_CreateStaticBar(int bar, uint32_t colour, int height);
int FX_DrawBar(int bar, int y);
int FX_RedrawBar(int bar, int y);
// Bars first..last (numbers outside 0..100 skipped), drawn and stepped exactly as FX_DrawBar(i, y)
// for each in turn, without painting rows that a later bar of the batch paints over.
int FX_DrawBars(int first, int last, int y);
int FX_FreeBar(int bar);
RasterBar FX_GetBar(int bar);  // a copy of the record (all zero outside 0..100)

// ---- Texts, fonts and scrollers ---------------------------------------------------------------
struct Scroller {
    int32_t buffer;
    int32_t textNumber;
    int32_t fontNumber;
    int32_t x;
    int32_t y;
    int32_t bufferWidth;
    int32_t speed;
    int32_t charIndex;
    int32_t textLength;
    int32_t offset;
    int32_t waveOn;
    float phaseStep;
    float phase;
    int32_t amplitude;
    int32_t stripWidth;
    float phaseShift;
};
static_assert(sizeof(Scroller) == 64);

int FX_SetText(int textNumber, std::string_view text);
std::string FX_GetText(int textNumber);
// imageBytes bounds every read of the image.
int FX_LoadFont16(int fontNumber, const uint8_t* image, size_t imageBytes);
int FX_LoadFont32(int fontNumber, const uint8_t* image, size_t imageBytes);
int FX_FreeFont16(int fontNumber);
int FX_FreeFont32(int fontNumber);
int FX_CreateScroller16(int scrollerNumber, int textNumber, int fontNumber, int y, int x, int width);
int FX_CreateScroller32(int scrollerNumber, int textNumber, int fontNumber, int y, int x, int width);
int FX_SetScrollerWave16(int scrollerNumber, int stripWidth, float phaseStep, int amplitude, float phaseShift);
int FX_SetScrollerWave32(int scrollerNumber, int stripWidth, float phaseStep, int amplitude, float phaseShift);
int FX_SetScrollerSpeed16(int scrollerNumber, int speed);
int FX_SetScrollerSpeed32(int scrollerNumber, int speed);
int FX_DrawScroller16(int scrollerNumber);
int FX_DrawScroller32(int scrollerNumber);
int FX_DrawText16(int fontNumber, int x, int y, std::string_view text, int alignment);
int FX_DrawText32(int fontNumber, int x, int y, std::string_view text, int alignment);
int FX_DrawGlyphs16(int fontNumber, int x, std::string_view text);
int FX_DrawGlyphs32(int fontNumber, int x, std::string_view text);
int FX_FreeScroller16(int scrollerNumber);
int FX_FreeScroller32(int scrollerNumber);
Scroller FX_GetScroller16(int scrollerNumber);  // copies (all zero outside 0..100)
Scroller FX_GetScroller32(int scrollerNumber);
int FX_FontSprite16(int fontNumber);
int FX_FontSprite32(int fontNumber);

// ---- Vector bobs -------------------------------------------------------------------------------
struct BobPoint {
    int32_t index;
    float x, y, z;
    float rotX, rotY, rotZ;
    float depth;
    int32_t ball;
    int32_t scale;
    int32_t fade;
};
static_assert(sizeof(BobPoint) == 44);

// Reads the object text from start up to its first NUL, never at or past limit (the end of the
// area or buffer the text lies in); end is the caller's end address as the format gives it.
int FX_LoadBobObject(const uint8_t* start, const uint8_t* end, const uint8_t* limit);
int FX_ParseBobObject(int lineCount);
int FX_LoadBall(int ballNumber, const uint8_t* image, size_t imageBytes);
int FX_FreeBobs();
int FX_SetBobOffsetX(float value);
int FX_SetBobOffsetY(float value);
int FX_SetBobOffsetZ(float value);
int FX_SetBobSpinX(float value);
int FX_SetBobSpinY(float value);
int FX_SetBobSpinZ(float value);
int FX_DrawBobs();
int FX_BobCount();
BobPoint FX_GetBob(int position);  // list position 0..count-1 (tests)

// ---- Module resets, called by FX_Init in this order ------------------------------------------
void FX_InitStarfields();
void FX_InitColourCycle();
void FX_InitBars();
void FX_InitText();
void FX_InitBobs();
