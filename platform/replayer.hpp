// The music component: every replay of a module in this program (the built-in sound library, the
// sound DLL, module facts and length, introtool's wav and video) goes through a Replay opened
// here. Two replayers stand behind it: the reference (libopenmpt) and our own XM replayer; the
// rest of the program never names either.
//
// The component is also the heart of the sound DLL, which carries no C++ run-time library: so
// nothing here uses std::string or std::vector (platform/small_types.hpp stands in for them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/small_types.hpp"

enum class ReplayerKind { Reference, Own };

// "reference" or "own".
const char* ReplayerName(ReplayerKind kind);
bool ParseReplayerName(const char* name, ReplayerKind* kind);

struct ReplayOptions {
    int rate = 44100;
    // At the end of the order list the song goes on at its restart position, for ever; without it
    // Render returns short once one pass has played.
    bool loop = false;
    // 0 the replayer's usual interpolation; 1 nearest sample; 2 linear; higher values ask the
    // reference for a longer filter (our replayer treats them as linear).
    int interpolation = 0;
    // -1 every channel is heard; otherwise only this channel (from 0).
    int soloChannel = -1;
};

// What a replayer sees in a module: its counts and the length of one pass.
struct ModuleInfo {
    ShortText format;         // short type name ("xm")
    int32_t orders = 0;       // song length in pattern orders
    int32_t patterns = 0;
    int32_t instruments = 0;
    int32_t samples = 0;
    int32_t channels = 0;
    double seconds = 0;       // playing time of one pass of the song
};

class Replay {
public:
    virtual ~Replay() = default;
    // Interleaved stereo 16-bit frames at the options' rate; returns how many were written, fewer
    // than asked only when a song that does not loop has ended. Never allocates.
    virtual size_t Render(int16_t* stereo, size_t frames) = 0;
    // Back to the first order's first row, every channel silent.
    virtual void Restart() = 0;
    virtual ModuleInfo Info() = 0;
};

// Opens the module (its bytes are copied as needed; nothing past size is read). Null with a
// reason when the replayer cannot play it.
std::unique_ptr<Replay> OpenReplay(ReplayerKind kind, const uint8_t* bytes, size_t size,
                                   const ReplayOptions& options, ShortText* reason);
// The same with the reason in a string of the caller's kind (std::string in the program and its
// tools), so that only the sound DLL deals in ShortText.
template <class String>
std::unique_ptr<Replay> OpenReplay(ReplayerKind kind, const uint8_t* bytes, size_t size,
                                   const ReplayOptions& options, String* reason) {
    ShortText why;
    std::unique_ptr<Replay> replay = OpenReplay(kind, bytes, size, options, &why);
    if (replay == nullptr && reason != nullptr) *reason = why.c_str();
    return replay;
}

// The replayer the built-in sound library opens its songs with (the reference unless changed);
// a song already loaded keeps its own.
void SetSoundReplayer(ReplayerKind kind);
ReplayerKind SoundReplayer();
