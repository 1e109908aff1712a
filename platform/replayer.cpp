// OpenReplay: picks the replayer behind the music component's one interface.
#include "platform/replayer.hpp"

#include <atomic>
#include <cstring>

#include "platform/replayer_internal.hpp"

namespace {
#ifdef INTRO_WITHOUT_REFERENCE_REPLAYER
// Which replayer the sound library uses by default is fixed at compile time. It is atomic so
// setting and reading it from different threads is not a data race.
std::atomic<ReplayerKind> soundReplayer{ReplayerKind::Own};
#else
std::atomic<ReplayerKind> soundReplayer{ReplayerKind::Reference};
#endif
}

const char* ReplayerName(ReplayerKind kind) { return kind == ReplayerKind::Own ? "own" : "reference"; }

// The match is exact and case-sensitive. For any other name it returns false and leaves *kind
// unchanged.
bool ParseReplayerName(const char* name, ReplayerKind* kind) {
    if (std::strcmp(name, "own") == 0) *kind = ReplayerKind::Own;
    else if (std::strcmp(name, "reference") == 0) *kind = ReplayerKind::Reference;
    else return false;
    return true;
}

std::unique_ptr<Replay> OpenReplay(ReplayerKind kind, const uint8_t* bytes, size_t size,
                                   const ReplayOptions& options, ShortText* reason) {
    ShortText ignored;
    // A null reason is pointed at a local, so every check below can write its message.
    if (reason == nullptr) reason = &ignored;
    if (bytes == nullptr || size == 0) {
        *reason = "the module is empty";
        return nullptr;
    }
    // These checks run for both replayers before either one is opened.
    if (options.rate < 8000 || options.rate > 192000) {
        *reason = "the mixing rate is outside 8000..192000 Hz";
        return nullptr;
    }
    return kind == ReplayerKind::Own ? OpenOwnReplay(bytes, size, options, reason)
                                     : OpenReferenceReplay(bytes, size, options, reason);
}

void SetSoundReplayer(ReplayerKind kind) { soundReplayer = kind; }
ReplayerKind SoundReplayer() { return soundReplayer; }
