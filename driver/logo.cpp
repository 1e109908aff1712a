// Placeholder until this effect is written.
#include "driver/effects.hpp"

void SetupLogo() {}
void DrawLogo(bool /*bobsWereDrawn*/) {}
void FreeLogo() {}
