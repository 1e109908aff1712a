// Placeholder until this effect is written.
#include "driver/effects.hpp"

void StoreTexts() {}
void SetupFont16() {}
void SetupFont32() {}
void SetupMainScroller16() {}
void SetupMainScroller32() {}
void SetupBottomLine() {}
void SetupTopLine() {}
void DrawMainScroller16() {}
void DrawMainScroller32() {}
void DrawTopLine() {}
void DrawBottomLine() {}
void FreeScrollers() {}
void FreeFonts() {}
