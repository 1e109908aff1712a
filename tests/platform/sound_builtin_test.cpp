// The built-in sound library on the headless back end: what it accepts, how its volume and loop
// flag shape the audio, and that freed or foreign handles do nothing. Fixture: the default
// module assets/music.xm (made by tools/gen_module).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

namespace {

const std::vector<uint8_t>& Module() {
    static const std::vector<uint8_t> module = [] {
        std::ifstream in(INTRO_SOURCE_DIR "/assets/music.xm", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return module;
}

std::vector<int16_t> Render(int frames) {
    std::vector<int16_t> audio(2 * size_t(frames));
    audio.resize(2 * size_t(HeadlessRenderAudio(audio.data(), frames)));
    return audio;
}

int Peak(const std::vector<int16_t>& audio) {
    int peak = 0;
    for (int16_t v : audio) peak = std::max(peak, std::abs(int(v)));
    return peak;
}

class BuiltinSound : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        ASSERT_FALSE(Module().empty());
        ASSERT_EQ(sound.init(44100, 32, 0), 1);
    }
    void TearDown() override { sound.close(); }
    const SoundOperations& sound = BuiltinSoundLibrary();
};

}  // namespace

TEST_F(BuiltinSound, LoadsOnlyWhatItCanPlay) {
    std::vector<uint8_t> shifted(100, 0xEE);  // the module 100 bytes into its buffer
    shifted.insert(shifted.end(), Module().begin(), Module().end());
    std::vector<uint8_t> damaged = Module();
    for (size_t i = 17; i < damaged.size(); ++i) damaged[i] = uint8_t(i * 31);
    const int32_t size = int32_t(Module().size());
    struct Case {
        const char* what;
        const void* data;
        int32_t offset, length;
        uint32_t mode;
        bool loads;
    } cases[] = {
        {"the module from memory, looped", Module().data(), 0, size, 0x8002, true},
        {"at an offset", shifted.data(), 100, size, 0x8002, true},
        {"damaged past its signature", damaged.data(), 0, size, 0x8002, false},
        {"no data", nullptr, 0, size, 0x8002, false},
        {"length 0", Module().data(), 0, 0, 0x8002, false},
        {"negative length", Module().data(), 0, -5, 0x8002, false},
        {"negative offset", shifted.data(), -1, size, 0x8002, false},
        {"not from memory (a file name)", Module().data(), 0, size, 0x0002, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* song = sound.loadSongEx(c.data, c.offset, c.length, c.mode, nullptr, 0);
        EXPECT_EQ(song != nullptr, c.loads);
        if (song != nullptr) {
            EXPECT_EQ(sound.freeSong(song), 1);
        }
    }
}

// Master volume is a linear gain of volume / 256: half volume renders every sample halved.
TEST_F(BuiltinSound, MasterVolumeScalesLinearly) {
    auto renderAt = [&](int32_t volume) {
        void* song = sound.loadSongEx(Module().data(), 0, int32_t(Module().size()), 0x8002, nullptr, 0);
        EXPECT_EQ(sound.playSong(song), 1);
        EXPECT_EQ(sound.setMasterVolume(song, volume), 1);
        std::vector<int16_t> audio = Render(44100);
        sound.freeSong(song);
        return audio;
    };
    const std::vector<int16_t> full = renderAt(256);
    const std::vector<int16_t> half = renderAt(128);
    const std::vector<int16_t> none = renderAt(0);
    const std::vector<int16_t> beyond = renderAt(1000);  // held to full volume
    ASSERT_EQ(full.size(), 2u * 44100);
    ASSERT_GT(Peak(full), 1000);
    for (size_t i = 0; i < full.size(); ++i) {
        ASSERT_EQ(half[i], full[i] * 128 / 256) << "sample " << i;
        ASSERT_EQ(beyond[i], full[i]) << "sample " << i;
    }
    EXPECT_EQ(Peak(none), 0);
}

// Without the loop flag the song ends after its one pass (61.44 s); with it, it goes on.
TEST_F(BuiltinSound, LoopFlagDecidesWhetherTheSongEnds) {
    for (const uint32_t mode : {0x8000u, 0x8002u}) {
        SCOPED_TRACE(mode);
        void* song = sound.loadSongEx(Module().data(), 0, int32_t(Module().size()), mode, nullptr, 0);
        ASSERT_NE(song, nullptr);
        sound.playSong(song);
        Render(44100 * 62);
        const int peakAfterEnd = Peak(Render(44100));
        if (mode == 0x8002) {
            EXPECT_GT(peakAfterEnd, 1000);
        } else {
            EXPECT_EQ(peakAfterEnd, 0);
        }
        sound.freeSong(song);
    }
}

// A handle that is freed, foreign or null is refused; close frees whatever is still held and
// closes the audio output.
TEST_F(BuiltinSound, HandlesAreCheckedAndCloseEndsEverything) {
    void* song = sound.loadSongEx(Module().data(), 0, int32_t(Module().size()), 0x8002, nullptr, 0);
    ASSERT_NE(song, nullptr);
    int foreign = 0;
    EXPECT_EQ(sound.playSong(&foreign), 0);
    EXPECT_EQ(sound.setMasterVolume(nullptr, 256), 0);
    EXPECT_EQ(Peak(Render(4410)), 0);  // loaded but not started: silence
    EXPECT_EQ(sound.playSong(song), 1);
    EXPECT_GT(Peak(Render(4410)), 1000);
    EXPECT_EQ(sound.freeSong(song), 1);
    EXPECT_EQ(sound.freeSong(song), 0);
    EXPECT_EQ(sound.playSong(song), 0);
    EXPECT_EQ(Peak(Render(4410)), 0);

    void* kept = sound.loadSongEx(Module().data(), 0, int32_t(Module().size()), 0x8002, nullptr, 0);
    sound.playSong(kept);
    sound.close();
    EXPECT_EQ(sound.playSong(kept), 0);
    EXPECT_TRUE(Render(16).empty());
}
