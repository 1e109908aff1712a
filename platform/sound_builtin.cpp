// The built-in sound library: the six music operations on the music component (the replayer that
// SoundReplayer() names when a song is loaded), mixed into the back end's
// audio output (SDL's audio thread in the player, HeadlessRenderAudio in the headless back end).
//
// State: one context guarded by a mutex, because the audio output calls Fill on its own thread
// while the program's thread loads, starts, re-volumes and frees songs. A song handle is the
// address of a Song record that stays in `songs` until it is freed (or the library is closed);
// every operation looks the handle up there first, so a stale or foreign handle does nothing.
// The mixing buffers are fixed arrays inside the context: the audio thread never allocates.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_output.hpp"
#include "platform/platform.hpp"
#include "platform/replayer.hpp"

namespace {

constexpr int kDefaultRate = 44100;
constexpr int32_t kFullVolume = 256;
constexpr uint32_t kModeLoadFromMemory = 0x8000;
constexpr uint32_t kModeLoop = 0x2;
constexpr int kChunkFrames = 512;

struct Song {
    std::unique_ptr<Replay> replay;
    int32_t volume;  // 0..256, a linear gain of volume / 256
    bool playing;
};

struct SoundContext {
    std::mutex lock;
    std::vector<Song*> songs;  // reserved at init, so adding a song rarely reallocates
    int rate = kDefaultRate;
    bool outputOpen = false;
    int16_t chunk[2 * kChunkFrames];
    int32_t mix[2 * kChunkFrames];
};

SoundContext& Sound() {
    static SoundContext context;
    return context;
}

// Caller holds the lock.
Song* FindSong(SoundContext& s, void* handle) {
    if (handle == nullptr) return nullptr;
    for (Song* song : s.songs)
        if (song == handle) return song;
    return nullptr;
}

// The audio thread's side: every playing song rendered at the output rate, scaled by its master
// volume and summed with saturation. A song that does not loop renders short when it ends; the
// rest of its part is silence and it stops playing.
void Fill(int16_t* stereo, int frames, void* /*user*/) {
    SoundContext& s = Sound();
    std::lock_guard<std::mutex> guard(s.lock);
    while (frames > 0) {
        const int n = std::min(frames, kChunkFrames);
        std::fill(s.mix, s.mix + 2 * n, 0);
        for (Song* song : s.songs) {
            if (!song->playing) continue;
            const size_t got = song->replay->Render(s.chunk, size_t(n));
            if (got < size_t(n)) song->playing = false;
            for (size_t i = 0; i < 2 * got; ++i) s.mix[i] += s.chunk[i] * song->volume / kFullVolume;
        }
        for (int i = 0; i < 2 * n; ++i) stereo[i] = int16_t(std::clamp(s.mix[i], -32768, 32767));
        stereo += 2 * n;
        frames -= n;
    }
}

int32_t Init(int32_t mixRate, int32_t /*maxSoftwareChannels*/, uint32_t /*flags*/) {
    SoundContext& s = Sound();
    if (s.outputOpen) {
        CloseAudioOutput();
        s.outputOpen = false;
    }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // A rate outside what any device offers would only make the replayer and the device
        // disagree; such a request gets the usual rate instead.
        s.rate = mixRate >= 8000 && mixRate <= 192000 ? mixRate : kDefaultRate;
        s.songs.reserve(8);
    }
    s.outputOpen = OpenAudioOutput(s.rate, Fill, nullptr);
    return s.outputOpen ? 1 : 0;
}

// Closing stops the output first (no Fill runs after CloseAudioOutput returns), then frees every
// song still held, as a sound system that shuts down takes its songs with it.
void Close() {
    SoundContext& s = Sound();
    if (s.outputOpen) {
        CloseAudioOutput();
        s.outputOpen = false;
    }
    std::vector<Song*> songs;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        songs.swap(s.songs);
    }
    for (Song* song : songs) delete song;
}

int32_t SetMasterVolume(void* handle, int32_t volume) {
    SoundContext& s = Sound();
    std::lock_guard<std::mutex> guard(s.lock);
    Song* song = FindSong(s, handle);
    if (song == nullptr) return 0;
    song->volume = std::clamp(volume, 0, kFullVolume);
    return 1;
}

int32_t FreeSong(void* handle) {
    SoundContext& s = Sound();
    Song* song = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        song = FindSong(s, handle);
        if (song == nullptr) return 0;
        s.songs.erase(std::find(s.songs.begin(), s.songs.end(), song));
    }
    delete song;
    return 1;
}

// Only loading from memory is offered (mode 0x8000): without that flag `data` would be a file
// name, which nothing in this program passes. The replayer copies what it needs, reading exactly
// [data + offset, data + offset + length).
void* LoadSongEx(const void* data, int32_t offset, int32_t length, uint32_t mode,
                 const int32_t* /*sampleList*/, int32_t /*sampleListCount*/) {
    if (data == nullptr || offset < 0 || length <= 0 || (mode & kModeLoadFromMemory) == 0) return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(data) + offset;
    SoundContext& s = Sound();
    ReplayOptions options;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        options.rate = s.rate;
    }
    // FastTracker's own behaviour: at the end of the order list the song goes on at its restart
    // position, for ever.
    options.loop = (mode & kModeLoop) != 0;
    std::string reason;
    std::unique_ptr<Replay> replay = OpenReplay(SoundReplayer(), bytes, size_t(length), options, &reason);
    if (replay == nullptr) return nullptr;
    Song* song = new Song{std::move(replay), kFullVolume, false};
    std::lock_guard<std::mutex> guard(s.lock);
    s.songs.push_back(song);
    return song;
}

// Starts the song from its beginning.
int32_t PlaySong(void* handle) {
    SoundContext& s = Sound();
    std::lock_guard<std::mutex> guard(s.lock);
    Song* song = FindSong(s, handle);
    if (song == nullptr) return 0;
    song->replay->Restart();
    song->playing = true;
    return 1;
}

}  // namespace

const SoundOperations& BuiltinSoundLibrary() {
    static const SoundOperations operations = {Init, Close, SetMasterVolume, FreeSong, LoadSongEx, PlaySong};
    return operations;
}
