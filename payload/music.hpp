// Music playback: finds the sound library, starts the module at set-up and stops it at shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ImageModule;
struct SoundOperations;

// The module-level music values, zero at start. The six entry points are those of a mapped
// library image (null while the built-in sound library plays); song is the handle the library
// returned, null while none is held.
struct MusicState {
    ImageModule* library;
    void* FSOUND_Init;
    void* FSOUND_Close;
    void* FMUSIC_SetMasterVolume;
    void* FMUSIC_FreeSong;
    void* FMUSIC_LoadSongEx;
    void* FMUSIC_PlaySong;
    void* song;
    // Beyond the record: the operations StartMusic chose, through which every call goes (the
    // image's entry points behind a calling-convention bridge, or the built-in library).
    const SoundOperations* operations;
};

extern MusicState musicState;

// The six entry points a sound library exports, by their decorated names (the same on both
// machines), in the order of MusicState's fields. introtool checks a library for them too.
inline constexpr const char* kMusicEntryPoints[6] = {"_FSOUND_Init@12",    "_FSOUND_Close@0",
                                                     "_FMUSIC_SetMasterVolume@8", "_FMUSIC_FreeSong@4",
                                                     "_FMUSIC_LoadSongEx@24",     "_FMUSIC_PlaySong@4"};

// The two blocks the music comes from: the music block (a 32-bit length word, then the module
// area) and the library block (zero, or a sound library's image).
struct MusicSlots {
    const uint8_t* music = nullptr;
    size_t musicBytes = 0;
    const uint8_t* library = nullptr;
    size_t libraryBytes = 0;
};

// Set-up: with musicOn, finds a sound library (the library block's image, "fmod.dll" beside the
// executable or at the fixed system path, else the built-in one) and plays the module through it.
// Returns false when music is off or no sound library is available at all: the caller then
// switches its music flag off. A module that does not load plays nothing but returns true.
bool StartMusic(bool musicOn, const MusicSlots& slots);
// Shutdown: frees the song, closes the sound system and unloads the library; nothing when no song
// is held.
void StopMusic();

// Start-up: zeroes MusicState (the program's module-level values are zero at start).
void ResetMusicState();

// Tests: the folder searched for "fmod.dll" in place of ExecutableFolder() (give it with its
// trailing '/'); an empty string goes back to the executable's folder.
void SetMusicLibraryFolderForTests(const std::string& folder);
// Tests: operations used in place of BuiltinSoundLibrary() (for example a recorder); null goes
// back to the built-in library.
void SetBuiltinSoundLibraryForTests(const SoundOperations* operations);
