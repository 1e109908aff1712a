// Placeholder until this module is written.
#include "fx/fx.hpp"

int FX_CreateMovingBar(int /*bar*/, uint32_t /*colour*/, int /*height*/, int /*amplitude*/, int /*speed*/, int /*phase*/, int /*mode*/) { return 0; }
int FX_CreateStaticBar(int /*bar*/, uint32_t /*colour*/, int /*height*/) { return 0; }
int FX_DrawBar(int /*bar*/, int /*y*/) { return 0; }
int FX_RedrawBar(int /*bar*/, int /*y*/) { return 0; }
int FX_FreeBar(int /*bar*/) { return 0; }
RasterBar FX_GetBar(int /*bar*/) { return {}; }
void FX_InitBars() {  }
