// Placeholder until this module is written.
#include "fx/fx.hpp"

int FX_LoadBobObject(const uint8_t* /*start*/, const uint8_t* /*end*/, const uint8_t* /*limit*/) { return 0; }
int FX_ParseBobObject(int /*lineCount*/) { return 0; }
int FX_LoadBall(int /*ballNumber*/, const uint8_t* /*image*/, size_t /*imageBytes*/) { return 0; }
int FX_FreeBobs() { return 0; }
int FX_SetBobOffsetX(float /*value*/) { return 0; }
int FX_SetBobOffsetY(float /*value*/) { return 0; }
int FX_SetBobOffsetZ(float /*value*/) { return 0; }
int FX_SetBobSpinX(float /*value*/) { return 0; }
int FX_SetBobSpinY(float /*value*/) { return 0; }
int FX_SetBobSpinZ(float /*value*/) { return 0; }
int FX_DrawBobs() { return 0; }
int FX_BobCount() { return 0; }
BobPoint FX_GetBob(int /*position*/) { return {}; }
void FX_InitBobs() {  }
