// Placeholder until this effect is written.
#include "driver/effects.hpp"

void SetupTexturedQuads() {}
void SetupStarfield() {}
void SetupColourCycle() {}
void SetupMovingBars() {}
void SetupBorderBars() {}
void DrawBorderBars() {}
void DrawColourCycle() {}
void DrawMovingBars() {}
void DrawStarfield() {}
void FreeStarfield() {}
void FreeBarOne() {}
