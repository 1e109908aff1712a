// Feeds arbitrary music blocks (length word and module area, plain or packed) through the driver's
// music start and stop on the built-in sound library, rendering a little audio in between. A guard in
// front of the library aborts when a load is told about bytes beyond what lies behind the
// fetched address: the module area for a plain module, the unpacked buffer for a packed one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "driver/effects.hpp"
#include "payload/fetch.hpp"
#include "payload/music.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "production/production.hpp"

namespace {

constexpr uint32_t kArea = 4096;
ByteSpan musicBlock;

// A plain module must lie inside the music block; an unpacked one is no longer than its buffer,
// the stated size and the fetch's spare bytes (an exact allocation, so the sanitizers see any read
// beyond it too).
void* GuardedLoadSongEx(const void* data, int32_t offset, int32_t length, uint32_t mode, const int32_t* list,
                        int32_t count) {
    const uint8_t* start = static_cast<const uint8_t*>(data) + offset;
    const uint8_t* end = start + std::max(length, 0);
    const uint8_t* blockEnd = musicBlock.data + musicBlock.size;
    if (start >= musicBlock.data && start < blockEnd) {
        if (end > blockEnd) std::abort();
    } else if (uint64_t(std::max(length, 0)) > ReadU32(musicBlock, 8).value_or(0) + uint64_t(kFetchSpareBytes)) {
        std::abort();
    }
    return BuiltinSoundLibrary().loadSongEx(data, offset, length, mode, list, count);
}

int32_t Init(int32_t r, int32_t c, uint32_t f) { return BuiltinSoundLibrary().init(r, c, f); }
void Close() { BuiltinSoundLibrary().close(); }
int32_t SetMasterVolume(void* s, int32_t v) { return BuiltinSoundLibrary().setMasterVolume(s, v); }
int32_t FreeSong(void* s) { return BuiltinSoundLibrary().freeSong(s); }
int32_t PlaySong(void* s) { return BuiltinSoundLibrary().playSong(s); }

const SoundOperations kGuarded = {Init, Close, SetMasterVolume, FreeSong, GuardedLoadSongEx, PlaySong};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ContainerImage image = NewContainer(kArea);
    static const bool ready = [] {
        HeadlessReset();
        SetBuiltinSoundLibraryForTests(&kGuarded);
        SetMusicLibraryFolderForTests("/nonexistent/");
        return true;
    }();
    (void)ready;
    uint8_t* block = image.bytes.data() + image.layout.contentOffset[BlockMUS];
    const size_t blockSize = image.layout.contentSize[BlockMUS];
    std::memset(block, 0, blockSize);
    std::memcpy(block, data, std::min(size, blockSize));
    if (!SetContainer(image.bytes.data(), image.bytes.size())) std::abort();
    musicBlock = BlockSpan(BlockMUS);

    ResetMusicState();
    std::memset(&driverState, 0, sizeof driverState);
    driverState.flags[Settings::FlagMusic / 4] = 1;
    SetupMusic();
    static int16_t audio[2 * 512];
    HeadlessRenderAudio(audio, 512);
    FreeMusic();
    ReleaseAllBlocks();
    return 0;
}
