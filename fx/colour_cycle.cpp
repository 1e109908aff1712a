// Placeholder until this module is written.
#include "fx/fx.hpp"

int FX_SetColourGradient(int /*first*/, int /*last*/, uint32_t /*colourFrom*/, uint32_t /*colourTo*/) { return 0; }
uint32_t FX_ColourTableEntry(int /*index*/) { return 0; }
int FX_CreateColourCycle(int /*x*/, int /*y*/, int /*width*/, int /*height*/) { return 0; }
int FX_SetColourCycleWaves(int /*columnAmplitude*/, int /*columnStep*/, int /*rowAmplitude*/, int /*rowStep*/, float /*speed*/) { return 0; }
int FX_DrawColourCycle() { return 0; }
int FX_CreateRenderTarget(int /*width*/, int /*height*/) { return 0; }
int FX_SetRenderTarget(int /*sprite*/) { return 0; }
void FX_InitColourCycle() {  }
