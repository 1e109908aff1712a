// Placeholder until music playback is written.
#include "payload/music.hpp"

void ResetMusicState() {}
void StartMusic() {}
void StopMusic() {}
