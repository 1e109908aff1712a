// Music playback: finds the sound library, starts the module at set-up and stops it at shutdown.
#pragma once

void StartMusic();
void StopMusic();

// Start-up: zeroes MusicState (the program's module-level values are zero at start).
void ResetMusicState();
