// Placeholder until this module is written.
#include "fx/fx.hpp"

int FX_CreateStarfield2D(int /*count*/, int /*layers*/, float /*speed*/, int /*left*/, int /*top*/, int /*width*/, int /*height*/) { return 0; }
int FX_SetStarLayerColour(int /*layer*/, uint32_t /*colour*/) { return 0; }
int FX_SetStarDirection(float /*angle*/) { return 0; }
int FX_DrawStarfield2D() { return 0; }
int FX_FreeStarfield2D() { return 0; }
int FX_CreateStarfield3D(int /*count*/, float /*speed*/, int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) { return 0; }
int FX_SetStarRotationX(float /*speed*/) { return 0; }
int FX_SetStarRotationY(float /*speed*/) { return 0; }
int FX_SetStarRotationZ(float /*speed*/) { return 0; }
int FX_DrawStarfield3D() { return 0; }
uint32_t FX_StarLayerColour(int /*layer*/) { return 0; }
void FX_InitStarfields() {  }
