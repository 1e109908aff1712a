// Placeholder until this module is written.
#include "fx/fx.hpp"

int FX_SetText(int /*textNumber*/, std::string_view /*text*/) { return 0; }
std::string FX_GetText(int /*textNumber*/) { return {}; }
int FX_LoadFont16(int /*fontNumber*/, const uint8_t* /*image*/, size_t /*imageBytes*/) { return 0; }
int FX_LoadFont32(int /*fontNumber*/, const uint8_t* /*image*/, size_t /*imageBytes*/) { return 0; }
int FX_FreeFont16(int /*fontNumber*/) { return 0; }
int FX_FreeFont32(int /*fontNumber*/) { return 0; }
int FX_CreateScroller16(int /*scrollerNumber*/, int /*textNumber*/, int /*fontNumber*/, int /*y*/, int /*x*/, int /*width*/) { return 0; }
int FX_CreateScroller32(int /*scrollerNumber*/, int /*textNumber*/, int /*fontNumber*/, int /*y*/, int /*x*/, int /*width*/) { return 0; }
int FX_SetScrollerWave16(int /*scrollerNumber*/, int /*stripWidth*/, float /*phaseStep*/, int /*amplitude*/, float /*phaseShift*/) { return 0; }
int FX_SetScrollerWave32(int /*scrollerNumber*/, int /*stripWidth*/, float /*phaseStep*/, int /*amplitude*/, float /*phaseShift*/) { return 0; }
int FX_SetScrollerSpeed16(int /*scrollerNumber*/, int /*speed*/) { return 0; }
int FX_SetScrollerSpeed32(int /*scrollerNumber*/, int /*speed*/) { return 0; }
int FX_DrawScroller16(int /*scrollerNumber*/) { return 0; }
int FX_DrawScroller32(int /*scrollerNumber*/) { return 0; }
int FX_DrawText16(int /*fontNumber*/, int /*x*/, int /*y*/, std::string_view /*text*/, int /*alignment*/) { return 0; }
int FX_DrawText32(int /*fontNumber*/, int /*x*/, int /*y*/, std::string_view /*text*/, int /*alignment*/) { return 0; }
int FX_DrawGlyphs16(int /*fontNumber*/, int /*x*/, std::string_view /*text*/) { return 0; }
int FX_DrawGlyphs32(int /*fontNumber*/, int /*x*/, std::string_view /*text*/) { return 0; }
int FX_FreeScroller16(int /*scrollerNumber*/) { return 0; }
int FX_FreeScroller32(int /*scrollerNumber*/) { return 0; }
Scroller FX_GetScroller16(int /*scrollerNumber*/) { return {}; }
Scroller FX_GetScroller32(int /*scrollerNumber*/) { return {}; }
int FX_FontSprite16(int /*fontNumber*/) { return 0; }
int FX_FontSprite32(int /*fontNumber*/) { return 0; }
void FX_InitText() {  }
