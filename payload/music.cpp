// Music playback: finds the sound library, starts the module at set-up and stops it at shutdown.
//
// State: musicState, zero at start. The library comes from the first of three places that holds
// an image: the library block (its first word not 0), "fmod.dll" in the executable's folder, then
// the fixed path "C:\WINDOWS\system32\fmod.dll" taken literally (on Linux a relative file name,
// on Windows the system folder). An image found there is mapped by the module loader and its six
// entry points looked up by their decorated names. When that gives no library that can be called
// (nothing found, an empty file, an image the loader refuses or that lacks an export, an image of
// the other word size than this process's, which it cannot call into), the platform's built-in
// sound library plays the module instead, so the music flag is cleared only when not even that is
// available. An image that failed is freed and never called through.
#include "payload/music.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "payload/fetch.hpp"
#include "payload/image_module.hpp"
#include "platform/bytes.hpp"
#include "platform/platform.hpp"

MusicState musicState;

namespace {

constexpr int32_t kMixRate = 44100;
constexpr int32_t kSoftwareChannels = 32;
constexpr uint32_t kLoadFromMemoryLooped = 0x8002;  // load from memory 0x8000 | normal loop 0x2
constexpr int32_t kFullMasterVolume = 256;
constexpr char kLibraryFile[] = "fmod.dll";
constexpr char kSystemFolder[] = "C:\\WINDOWS\\system32\\";
// The music block holds a 32-bit length word, then the module area.
constexpr size_t kModuleOffset = 4;

struct MusicHooks {
    std::string libraryFolder;
    const SoundOperations* builtin = nullptr;
};
MusicHooks hooks;

// ---- Calling into a mapped image -----------------------------------------------------------
// The library's exports follow the Windows calling convention of their image's kind. On x86-64 a
// 64-bit image's functions are called as ms_abi functions; on i386 (intro32.exe) a 32-bit image's
// functions are stdcall. An image of the other kind cannot run in this process (and no image can
// on another architecture), so such an image is unusable.
#if defined(__x86_64__)
constexpr bool kCanCallImages = true;
constexpr int32_t kCallableIs64 = 1;
#define IMAGE_ABI __attribute__((ms_abi))
#elif defined(__i386__)
constexpr bool kCanCallImages = true;
constexpr int32_t kCallableIs64 = 0;
#define IMAGE_ABI __attribute__((stdcall))
#else
constexpr bool kCanCallImages = false;
constexpr int32_t kCallableIs64 = 1;
#define IMAGE_ABI
#endif

using ImageInit = int32_t(IMAGE_ABI*)(int32_t mixRate, int32_t maxSoftwareChannels, uint32_t flags);
using ImageClose = void(IMAGE_ABI*)();
using ImageSetMasterVolume = int32_t(IMAGE_ABI*)(void* song, int32_t volume);
using ImageFreeSong = int32_t(IMAGE_ABI*)(void* song);
using ImageLoadSongEx = void*(IMAGE_ABI*)(const void* data, int32_t offset, int32_t length, uint32_t mode,
                                          const int32_t* sampleList, int32_t sampleListCount);
using ImagePlaySong = int32_t(IMAGE_ABI*)(void* song);

// The bridge: host-convention functions that forward to the entry points in musicState.
int32_t BridgeInit(int32_t mixRate, int32_t maxSoftwareChannels, uint32_t flags) {
    return reinterpret_cast<ImageInit>(musicState.FSOUND_Init)(mixRate, maxSoftwareChannels, flags);
}
void BridgeClose() { reinterpret_cast<ImageClose>(musicState.FSOUND_Close)(); }
int32_t BridgeSetMasterVolume(void* song, int32_t volume) {
    return reinterpret_cast<ImageSetMasterVolume>(musicState.FMUSIC_SetMasterVolume)(song, volume);
}
int32_t BridgeFreeSong(void* song) { return reinterpret_cast<ImageFreeSong>(musicState.FMUSIC_FreeSong)(song); }
void* BridgeLoadSongEx(const void* data, int32_t offset, int32_t length, uint32_t mode,
                       const int32_t* sampleList, int32_t sampleListCount) {
    return reinterpret_cast<ImageLoadSongEx>(musicState.FMUSIC_LoadSongEx)(data, offset, length, mode,
                                                                           sampleList, sampleListCount);
}
int32_t BridgePlaySong(void* song) { return reinterpret_cast<ImagePlaySong>(musicState.FMUSIC_PlaySong)(song); }

const SoundOperations kImageBridge = {BridgeInit,       BridgeClose,       BridgeSetMasterVolume,
                                      BridgeFreeSong,   BridgeLoadSongEx,  BridgePlaySong};

// ---- Finding the library image -------------------------------------------------------------

struct LibraryImage {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

// An opened file read whole into a memory block that lives until all blocks are released.
// An empty file, a block that cannot be had or a failed read give no image.
LibraryImage ReadLibraryFile(int file) {
    LibraryImage image;
    const int64_t length = FileLength(file);
    if (length > 0 && uint64_t(length) <= SIZE_MAX) {
        void* block = AllocBlock(size_t(length));
        if (block != nullptr && ReadWholeFile(file, block, size_t(length))) {
            image.bytes = static_cast<const uint8_t*>(block);
            image.size = size_t(length);
        }
    }
    CloseFile(file);
    return image;
}

// The first place that holds something decides: a file that opens ends the search even when it
// turns out empty or unreadable.
LibraryImage LocateLibraryImage(ByteSpan slot) {
    if (ReadU32(slot, 0).value_or(0) != 0) return {slot.data, slot.size};

    const std::string folder = hooks.libraryFolder.empty() ? ExecutableFolder() : hooks.libraryFolder;
    const std::string paths[] = {folder + kLibraryFile, std::string(kSystemFolder) + kLibraryFile};
    for (const std::string& path : paths) {
        const int file = OpenFileRead(path.c_str());
        if (file >= 0) return ReadLibraryFile(file);
    }
    return {};
}

void ForgetEntryPoints() {
    MusicState& m = musicState;
    m.FSOUND_Init = m.FSOUND_Close = m.FMUSIC_SetMasterVolume = nullptr;
    m.FMUSIC_FreeSong = m.FMUSIC_LoadSongEx = m.FMUSIC_PlaySong = nullptr;
}

// Maps the image and looks up the six entry points; true when all of them can be called.
// On failure the image is unloaded and nothing of it is kept.
bool BindLibraryImage(const LibraryImage& image) {
    MusicState& m = musicState;
    if (image.bytes == nullptr) return false;
    m.library = LoadImageModule(image.bytes, image.size);
    if (m.library == nullptr) return false;
    if (kCanCallImages && m.library->is64 == kCallableIs64) {
        m.FSOUND_Init = FindModuleExport(m.library, kMusicEntryPoints[0]);
        m.FSOUND_Close = FindModuleExport(m.library, kMusicEntryPoints[1]);
        m.FMUSIC_SetMasterVolume = FindModuleExport(m.library, kMusicEntryPoints[2]);
        m.FMUSIC_FreeSong = FindModuleExport(m.library, kMusicEntryPoints[3]);
        m.FMUSIC_LoadSongEx = FindModuleExport(m.library, kMusicEntryPoints[4]);
        m.FMUSIC_PlaySong = FindModuleExport(m.library, kMusicEntryPoints[5]);
        if (m.FSOUND_Init && m.FSOUND_Close && m.FMUSIC_SetMasterVolume && m.FMUSIC_FreeSong &&
            m.FMUSIC_LoadSongEx && m.FMUSIC_PlaySong)
            return true;
    }
    FreeImageModule(m.library);
    m.library = nullptr;
    ForgetEntryPoints();
    return false;
}

const SoundOperations* BuiltinOperations() {
    const SoundOperations* ops = hooks.builtin != nullptr ? hooks.builtin : &BuiltinSoundLibrary();
    const bool complete = ops->init && ops->close && ops->setMasterVolume && ops->freeSong &&
                          ops->loadSongEx && ops->playSong;
    return complete ? ops : nullptr;
}

}  // namespace

void ResetMusicState() { musicState = MusicState{}; }

bool StartMusic(bool musicOn, const MusicSlots& slots) {
    if (!musicOn) return false;
    MusicState& m = musicState;
    m.operations = BindLibraryImage(LocateLibraryImage({slots.library, slots.libraryBytes}))
                       ? &kImageBridge
                       : BuiltinOperations();
    if (m.operations == nullptr) return false;
    const SoundOperations& ops = *m.operations;
    ops.init(kMixRate, kSoftwareChannels, 0);

    // The length word is the module's length when it is stored plain; a packed module's fetch
    // replaces it with the unpacked size. Either way the sound library is told no more than the
    // bytes that lie behind the fetched address (the area for a plain module, the unpacked
    // buffer for a packed one), so a length word larger than its area reads nothing beyond it.
    const ByteSpan musicBlock{slots.music, slots.musicBytes};
    const ByteSpan area = musicBlock.From(kModuleOffset);
    if (area.data != nullptr) {
        const FetchedPayload module = FetchPayload(area.data, area.size, ReadU32(musicBlock, 0).value_or(0));
        const uint32_t length = uint32_t(std::min<uint64_t>(module.size, module.capacity));
        if (module.address != nullptr)
            m.song = ops.loadSongEx(module.address, 0, int32_t(std::min<uint32_t>(length, INT32_MAX)),
                                    kLoadFromMemoryLooped, nullptr, 0);
    }
    if (m.song != nullptr) {
        ops.playSong(m.song);
        ops.setMasterVolume(m.song, kFullMasterVolume);
        return true;
    }
    // Nothing will play: the sound system and the library go now rather than stay open until the
    // process ends (shutdown has no song to free and so touches nothing).
    ops.close();
    FreeImageModule(m.library);
    m.library = nullptr;
    ForgetEntryPoints();
    return true;
}

void StopMusic() {
    MusicState& m = musicState;
    if (m.song == nullptr || m.operations == nullptr) return;
    m.operations->freeSong(m.song);
    m.operations->close();
    FreeImageModule(m.library);
}

void SetMusicLibraryFolderForTests(const std::string& folder) { hooks.libraryFolder = folder; }

void SetBuiltinSoundLibraryForTests(const SoundOperations* operations) { hooks.builtin = operations; }
