// Our own sound library DLL for the Windows players: the six entry points the music code looks up
// in a library image ("_FSOUND_Init@12" ... "_FMUSIC_PlaySong@4", stdcall on i686, the x64
// convention on x86-64), replaying XM modules through our own replayer (platform/replayer.hpp)
// and playing them through the Windows wave-out API. The player maps it with its own in-memory
// module loader (from the library block or as fmod.dll beside the executable); its imports
// (kernel32, winmm, msvcrt) are bound to the system's modules.
//
// Size: the file has to fit the library block with room to spare (at most 64 KiB, checked when it
// is linked), so it carries no C++ run-time library: no exceptions, no RTTI, no std::string or
// std::vector here or in the replayer, and the few pieces the compiler still calls on
// (operator new and delete, the pure-virtual trap) are in runtime.cpp, on msvcrt.
//
// State: one mixer, guarded by a critical section, since the mixing thread renders while the
// program's thread loads, starts, re-volumes and frees songs. A song handle is the address of a
// Song record kept in the mixer's list until it is freed; every entry point looks a handle up
// first, so a stale handle does nothing. The mixing thread fills a ring of wave-out buffers as the
// device hands them back; without any wave-out device it keeps time itself, so the songs still
// advance.
//
// Test mode: when INTRO_SOUNDDLL_CAPTURE names a file, everything the library plays is written to
// it as well (signed 16-bit little-endian stereo at the mixing rate), which is how a machine
// without a sound card (a test under wine) can hear it.
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/replayer.hpp"

#if defined(__i386__)
#define ENTRY __stdcall
#define EXPORTED(name) asm("_" name)  // i386 C names carry an underscore of their own
#else
#define ENTRY
#define EXPORTED(name) asm(name)
#endif

namespace {

constexpr int kDefaultRate = 44100;
constexpr int32_t kFullVolume = 256;
constexpr uint32_t kModeLoadFromMemory = 0x8000;
constexpr uint32_t kModeLoop = 0x2;
constexpr int kBufferFrames = 2048;
constexpr int kBuffers = 4;

struct Song {
    std::unique_ptr<Replay> replay;
    int32_t volume;  // 0..256
    bool playing;
    Song* next;  // the mixer's list
};

struct Mixer {
    CRITICAL_SECTION lock;
    Song* songs = nullptr;  // every song loaded and not yet freed, the newest first
    // Zero until the first SoundInit (the record stays all zero, so it takes no room in the file).
    int rate = 0;
    bool open = false;
    HWAVEOUT device = nullptr;
    HANDLE wake = nullptr;    // signalled by wave-out when a buffer is done
    HANDLE thread = nullptr;
    volatile LONG stop = 0;
    WAVEHDR headers[kBuffers];
    int16_t buffers[kBuffers][2 * kBufferFrames];
    int16_t chunk[2 * kBufferFrames];
    int32_t mix[2 * kBufferFrames];
    FILE* capture = nullptr;
};
Mixer mixer;

// Caller holds the lock.
Song* FindSong(void* handle) {
    for (Song* song = mixer.songs; song != nullptr; song = song->next)
        if (song == handle) return song;
    return nullptr;
}

// One buffer of every playing song, scaled by its volume and summed with saturation.
void Render(int16_t* out) {
    Mixer& m = mixer;
    EnterCriticalSection(&m.lock);
    std::fill(m.mix, m.mix + 2 * kBufferFrames, 0);
    for (Song* song = m.songs; song != nullptr; song = song->next) {
        if (!song->playing) continue;
        const size_t got = song->replay->Render(m.chunk, kBufferFrames);
        if (got < size_t(kBufferFrames)) song->playing = false;
        for (size_t i = 0; i < 2 * got; ++i) m.mix[i] += m.chunk[i] * song->volume / kFullVolume;
    }
    for (int i = 0; i < 2 * kBufferFrames; ++i) out[i] = int16_t(std::clamp(m.mix[i], -32768, 32767));
    if (m.capture != nullptr) std::fwrite(out, sizeof(int16_t), 2 * kBufferFrames, m.capture);
    LeaveCriticalSection(&m.lock);
}

DWORD WINAPI MixThread(void*) {
    Mixer& m = mixer;
    if (m.device != nullptr) {
        for (int i = 0; i < kBuffers; ++i) {  // start the ring
            Render(m.buffers[i]);
            waveOutWrite(m.device, &m.headers[i], sizeof(WAVEHDR));
        }
        while (InterlockedCompareExchange(&m.stop, 0, 0) == 0) {
            WaitForSingleObject(m.wake, 100);
            for (int i = 0; i < kBuffers; ++i) {
                if ((m.headers[i].dwFlags & WHDR_DONE) == 0) continue;
                m.headers[i].dwFlags &= ~DWORD(WHDR_DONE);
                Render(m.buffers[i]);
                waveOutWrite(m.device, &m.headers[i], sizeof(WAVEHDR));
            }
        }
        return 0;
    }
    // No device: a buffer every kBufferFrames / rate seconds, by the clock.
    const ULONGLONG start = GetTickCount64();
    for (uint64_t done = 0; InterlockedCompareExchange(&m.stop, 0, 0) == 0; ++done) {
        const ULONGLONG due = start + done * kBufferFrames * 1000 / uint64_t(m.rate);
        const ULONGLONG now = GetTickCount64();
        if (due > now) Sleep(DWORD(due - now));
        Render(m.buffers[0]);
    }
    return 0;
}

bool OpenDevice() {
    Mixer& m = mixer;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = DWORD(m.rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = DWORD(m.rate) * 4;
    if (waveOutOpen(&m.device, WAVE_MAPPER, &format, DWORD_PTR(m.wake), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        m.device = nullptr;
        return false;
    }
    for (int i = 0; i < kBuffers; ++i) {
        m.headers[i] = WAVEHDR{};
        m.headers[i].lpData = reinterpret_cast<LPSTR>(m.buffers[i]);
        m.headers[i].dwBufferLength = sizeof m.buffers[i];
        waveOutPrepareHeader(m.device, &m.headers[i], sizeof(WAVEHDR));
    }
    return true;
}

void CloseOutput() {
    Mixer& m = mixer;
    if (!m.open) return;
    InterlockedExchange(&m.stop, 1);
    SetEvent(m.wake);
    WaitForSingleObject(m.thread, INFINITE);
    CloseHandle(m.thread);
    if (m.device != nullptr) {
        waveOutReset(m.device);
        for (int i = 0; i < kBuffers; ++i) waveOutUnprepareHeader(m.device, &m.headers[i], sizeof(WAVEHDR));
        waveOutClose(m.device);
    }
    CloseHandle(m.wake);
    if (m.capture != nullptr) std::fclose(m.capture);
    m.device = nullptr;
    m.thread = m.wake = nullptr;
    m.capture = nullptr;
    m.open = false;
}

}  // namespace

extern "C" {

int32_t ENTRY SoundInit(int32_t mixRate, int32_t maxSoftwareChannels, uint32_t flags) EXPORTED("_FSOUND_Init@12");
void ENTRY SoundClose() EXPORTED("_FSOUND_Close@0");
int32_t ENTRY MusicSetMasterVolume(void* song, int32_t volume) EXPORTED("_FMUSIC_SetMasterVolume@8");
int32_t ENTRY MusicFreeSong(void* song) EXPORTED("_FMUSIC_FreeSong@4");
void* ENTRY MusicLoadSongEx(const void* data, int32_t offset, int32_t length, uint32_t mode, const int32_t* sampleList,
                            int32_t sampleListCount) EXPORTED("_FMUSIC_LoadSongEx@24");
int32_t ENTRY MusicPlaySong(void* song) EXPORTED("_FMUSIC_PlaySong@4");

int32_t ENTRY SoundInit(int32_t mixRate, int32_t /*maxSoftwareChannels*/, uint32_t /*flags*/) {
    Mixer& m = mixer;
    CloseOutput();
    m.rate = mixRate >= 8000 && mixRate <= 192000 ? mixRate : kDefaultRate;
    m.stop = 0;
    m.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (const char* path = std::getenv("INTRO_SOUNDDLL_CAPTURE"); path != nullptr && *path != '\0')
        m.capture = std::fopen(path, "wb");
    const bool device = OpenDevice();
    m.thread = CreateThread(nullptr, 0, MixThread, nullptr, 0, nullptr);
    m.open = m.thread != nullptr;
    if (!m.open) {
        if (device) waveOutClose(m.device);
        m.device = nullptr;
        CloseHandle(m.wake);
        return 0;
    }
    return device || m.capture != nullptr ? 1 : 0;
}

// Stops the output first (the mixing thread has ended when it returns), then frees every song.
void ENTRY SoundClose() {
    Mixer& m = mixer;
    CloseOutput();
    EnterCriticalSection(&m.lock);
    Song* songs = m.songs;
    m.songs = nullptr;
    LeaveCriticalSection(&m.lock);
    while (songs != nullptr) {
        Song* next = songs->next;
        delete songs;
        songs = next;
    }
}

int32_t ENTRY MusicSetMasterVolume(void* handle, int32_t volume) {
    EnterCriticalSection(&mixer.lock);
    Song* song = FindSong(handle);
    if (song != nullptr) song->volume = std::clamp(volume, 0, kFullVolume);
    LeaveCriticalSection(&mixer.lock);
    return song != nullptr ? 1 : 0;
}

int32_t ENTRY MusicFreeSong(void* handle) {
    EnterCriticalSection(&mixer.lock);
    Song* song = FindSong(handle);
    if (song != nullptr) {
        Song** link = &mixer.songs;
        while (*link != song) link = &(*link)->next;
        *link = song->next;
    }
    LeaveCriticalSection(&mixer.lock);
    if (song == nullptr) return 0;
    delete song;
    return 1;
}

// Memory only (mode 0x8000); the replayer reads exactly [data + offset, data + offset + length).
void* ENTRY MusicLoadSongEx(const void* data, int32_t offset, int32_t length, uint32_t mode,
                            const int32_t* /*sampleList*/, int32_t /*sampleListCount*/) {
    if (data == nullptr || offset < 0 || length <= 0 || (mode & kModeLoadFromMemory) == 0) return nullptr;
    ReplayOptions options;
    options.rate = mixer.rate != 0 ? mixer.rate : kDefaultRate;
    options.loop = (mode & kModeLoop) != 0;
    std::unique_ptr<Replay> replay =  // a module it cannot play gives no song; the reason goes unsaid
        OpenReplay(ReplayerKind::Own, static_cast<const uint8_t*>(data) + offset, size_t(length), options, nullptr);
    if (replay == nullptr) return nullptr;
    Song* song = new (std::nothrow) Song{std::move(replay), kFullVolume, false, nullptr};
    if (song == nullptr) return nullptr;
    EnterCriticalSection(&mixer.lock);
    song->next = mixer.songs;
    mixer.songs = song;
    LeaveCriticalSection(&mixer.lock);
    return song;
}

int32_t ENTRY MusicPlaySong(void* handle) {
    EnterCriticalSection(&mixer.lock);
    Song* song = FindSong(handle);
    if (song != nullptr) {
        song->replay->Restart();
        song->playing = true;
    }
    LeaveCriticalSection(&mixer.lock);
    return song != nullptr ? 1 : 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&mixer.lock);
    if (reason == DLL_PROCESS_DETACH) {
        SoundClose();
        DeleteCriticalSection(&mixer.lock);
    }
    return TRUE;
}

}  // extern "C"
