// Placeholder until this effect is written.
#include "driver/effects.hpp"

void SetupBobs() {}
void DrawBobs() {}
void FreeBobs() {}
