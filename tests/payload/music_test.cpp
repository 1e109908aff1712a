// Music start and stop: where the sound library comes from, what it is told, and what the intro
// does with music it cannot play. The sound library is either the MinGW test DLL (a real PE32+
// image that records its calls, tests/support/testdll_calls.hpp), images made by PeWriter, a
// recorder standing in for the built-in library, or the built-in library itself on the headless
// back end.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "driver/effects.hpp"
#include "payload/fetch.hpp"
#include "payload/image_module.hpp"
#include "payload/music.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tests/support/pe_writer.hpp"
#include "tests/support/testdll_calls.hpp"
#include "production/packer.hpp"
#include "production/production.hpp"

namespace fs = std::filesystem;

namespace {

constexpr char kFixedLibraryPath[] = "C:\\WINDOWS\\system32\\fmod.dll";

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const std::vector<uint8_t>& DefaultModule() {
    static const std::vector<uint8_t> module = ReadFile(INTRO_SOURCE_DIR "/assets/music.xm");
    return module;
}

// Not a library: starts like one ("MZ") but has no PE headers.
std::vector<uint8_t> JunkImage() {
    std::vector<uint8_t> junk(4096, 0xA5);
    junk[0] = 'M';
    junk[1] = 'Z';
    return junk;
}

// An image whose six exports all point at "return 0"; `missing` (0..5) leaves one name out, -1 none.
std::vector<uint8_t> SoundImage(bool pe64, int missing) {
    static const char* const kNames[] = {"_FSOUND_Init@12",        "_FSOUND_Close@0",
                                         "_FMUSIC_SetMasterVolume@8", "_FMUSIC_FreeSong@4",
                                         "_FMUSIC_LoadSongEx@24",  "_FMUSIC_PlaySong@4"};
    PeWriter writer(pe64);
    const uint32_t code = writer.AddSection(".text", kPeCode | kPeExecute | kPeRead, X64ReturnCode(0));
    for (int i = 0; i < 6; ++i)
        if (i != missing) writer.AddExport(kNames[i], code);
    return writer.Build();
}

// ---- A recorder standing in for the built-in library -------------------------------------------

struct SoundCall {
    std::string name;
    std::vector<int64_t> args;
};
std::vector<SoundCall> soundCalls;
std::vector<uint8_t> loadedModule;  // a copy of the bytes the last load was given
int recordedSong;

int32_t RecordInit(int32_t rate, int32_t channels, uint32_t flags) {
    soundCalls.push_back({"init", {rate, channels, flags}});
    return 1;
}
void RecordClose() { soundCalls.push_back({"close", {}}); }
int32_t RecordSetMasterVolume(void* song, int32_t volume) {
    soundCalls.push_back({"setMasterVolume", {reinterpret_cast<int64_t>(song), volume}});
    return 1;
}
int32_t RecordFreeSong(void* song) {
    soundCalls.push_back({"freeSong", {reinterpret_cast<int64_t>(song)}});
    return 1;
}
void* RecordLoadSongEx(const void* data, int32_t offset, int32_t length, uint32_t mode, const int32_t* list,
                       int32_t count) {
    soundCalls.push_back({"loadSongEx", {reinterpret_cast<int64_t>(data), offset, length, mode,
                                         reinterpret_cast<int64_t>(list), count}});
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    loadedModule.assign(bytes, bytes + std::max(length, 0));
    return length > 0 ? &recordedSong : nullptr;
}
int32_t RecordPlaySong(void* song) {
    soundCalls.push_back({"playSong", {reinterpret_cast<int64_t>(song)}});
    return 1;
}
const SoundOperations kRecorder = {RecordInit,     RecordClose,      RecordSetMasterVolume,
                                   RecordFreeSong, RecordLoadSongEx, RecordPlaySong};

std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const SoundCall& call : soundCalls) names.push_back(call.name);
    return names;
}

std::vector<int32_t> TestDllCallIds() {
    std::vector<int32_t> ids;
    for (const TestDllCall& call : TestDllCalls()) ids.push_back(call.call);
    return ids;
}

// Each test gets an empty "executable folder" and an empty working folder (where the fixed
// library path, a relative file name here, is looked up), the recorder as built-in library, the
// music flag on and a container with a small plain module.
class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        ResetMusicState();
        std::memset(&driverState, 0, sizeof driverState);
        driverState.flags[Settings::FlagMusic / 4] = 1;
        FetchedAddress = nullptr;
        FetchedSize = 0;
        soundCalls.clear();
        loadedModule.clear();
        RegisterTestDllHost();
        root_ = fs::temp_directory_path() / ("music_test_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(ExeFolder());
        fs::create_directories(WorkFolder());
        previousFolder_ = fs::current_path();
        fs::current_path(WorkFolder());
        SetMusicLibraryFolderForTests(ExeFolder().string() + "/");
        SetBuiltinSoundLibraryForTests(&kRecorder);
        image_ = NewContainer(256);
        SetModule({'E', 'x', 't', 'e', 'n', 'd', 'e', 'd'}, PackMode::Plain);
    }

    void TearDown() override {
        SetBuiltinSoundLibraryForTests(nullptr);
        SetMusicLibraryFolderForTests("");
        BuiltinSoundLibrary().close();  // whatever a failed test left playing
        ReleaseAllBlocks();
        fs::current_path(previousFolder_);
        fs::remove_all(root_);
    }

    fs::path ExeFolder() const { return root_ / "exe"; }
    fs::path WorkFolder() const { return root_ / "work"; }

    void SetModule(const std::vector<uint8_t>& module, PackMode mode) {
        std::string error;
        ASSERT_TRUE(WritePayload(image_, *FindPayloadSlot("music"), module, mode, &error)) << error;
    }
    void EmbedLibrary(const std::vector<uint8_t>& bytes) {
        std::memcpy(image_.bytes.data() + image_.layout.contentOffset[BlockDLL], bytes.data(), bytes.size());
    }
    void Install() { ASSERT_TRUE(SetContainer(image_.bytes.data(), image_.bytes.size())); }
    const uint8_t* ModuleAddress() const { return BlockContents(BlockMUS) + Music::Module; }

    ContainerImage image_;
    fs::path root_;
    fs::path previousFolder_;
};

std::vector<uint8_t> TestDll() {
    const char* path = TestDllPath();
    return path != nullptr ? ReadFile(path) : std::vector<uint8_t>();
}

}  // namespace

// With the flag off nothing is looked for, nothing fetched or allocated, nothing called.
TEST_F(MusicTest, FlagOffOpensAllocatesAndCallsNothing) {
    driverState.flags[Settings::FlagMusic / 4] = 0;
    const std::vector<uint8_t> dll = TestDll();
    if (!dll.empty()) EmbedLibrary(dll);
    WriteFile(ExeFolder() / "fmod.dll", JunkImage());
    WriteFile(WorkFolder() / kFixedLibraryPath, JunkImage());
    std::vector<uint8_t> module(5000, 'x');
    SetModule(module, PackMode::Packed);  // a fetch would allocate its unpacked buffer
    Install();

    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    inotify_add_watch(watch, ExeFolder().c_str(), IN_OPEN);
    inotify_add_watch(watch, WorkFolder().c_str(), IN_OPEN);
    const size_t allocatedBefore = mallinfo2().uordblks;
    SetupMusic();
    FreeMusic();
    const size_t allocatedAfter = mallinfo2().uordblks;
    char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    close(watch);

    EXPECT_LE(got, 0) << "a file was opened";
    EXPECT_EQ(allocatedAfter, allocatedBefore);
    EXPECT_TRUE(soundCalls.empty());
    EXPECT_TRUE(TestDllCalls().empty());
    EXPECT_EQ(FetchedAddress, nullptr);
    EXPECT_EQ(musicState.library, nullptr);
    EXPECT_EQ(musicState.operations, nullptr);
    EXPECT_EQ(driverState.flags[Settings::FlagMusic / 4], 0);
}

// The first place that holds an image decides; an image that cannot be used gives the built-in
// library, never the next place.
TEST_F(MusicTest, LibraryLookupOrder) {
    const std::vector<uint8_t> dll = TestDll();
    if (dll.empty()) GTEST_SKIP() << "no MinGW test DLL in this build";
    enum Place { Nothing, Dll, Junk, Empty, Pe32, MissingExport };
    struct Case {
        const char* what;
        Place embedded, nextToExe, fixedPath;
        bool imagePlays;  // else the built-in library
    } cases[] = {
        {"embedded image wins over the file next to the executable", Dll, Junk, Nothing, true},
        {"embedded junk still wins: no file is looked at", Junk, Dll, Dll, false},
        {"file next to the executable", Nothing, Dll, Junk, true},
        {"a file next to the executable ends the search", Nothing, Junk, Dll, false},
        {"an empty file next to the executable ends it too", Nothing, Empty, Dll, false},
        {"the fixed path, taken literally", Nothing, Nothing, Dll, true},
        {"nothing anywhere", Nothing, Nothing, Nothing, false},
        {"a 32-bit image is never called", Pe32, Nothing, Nothing, false},
        {"an image lacking one export", MissingExport, Nothing, Nothing, false},
    };
    auto bytesOf = [&](Place place) -> std::vector<uint8_t> {
        switch (place) {
            case Dll: return dll;
            case Junk: return JunkImage();
            case Pe32: return SoundImage(false, -1);
            case MissingExport: return SoundImage(true, 4);
            default: return {};
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.embedded != Nothing) EmbedLibrary(bytesOf(c.embedded));
        if (c.nextToExe != Nothing) WriteFile(ExeFolder() / "fmod.dll", bytesOf(c.nextToExe));
        if (c.fixedPath != Nothing) WriteFile(WorkFolder() / kFixedLibraryPath, bytesOf(c.fixedPath));
        Install();

        SetupMusic();
        EXPECT_EQ(driverState.flags[Settings::FlagMusic / 4], 1);
        if (c.imagePlays) {
            EXPECT_NE(musicState.library, nullptr);
            EXPECT_TRUE(soundCalls.empty());
            EXPECT_EQ(TestDllCallIds(), (std::vector<int32_t>{kTestDllMain, kTestDllInit, kTestDllLoadSongEx,
                                                              kTestDllPlaySong, kTestDllSetMasterVolume}));
        } else {
            EXPECT_EQ(musicState.library, nullptr);
            EXPECT_EQ(musicState.FSOUND_Init, nullptr);
            EXPECT_TRUE(TestDllCalls().empty());
            EXPECT_EQ(CallNames(), (std::vector<std::string>{"init", "loadSongEx", "playSong", "setMasterVolume"}));
        }
        FreeMusic();
    }
}

// The whole life through a real image: every argument of the call table, then at shutdown the
// song freed, the sound system closed and the image detached and unloaded.
TEST_F(MusicTest, ImageLibraryIsCalledWithTheWindowsConventionAndUnloaded) {
    const std::vector<uint8_t> dll = TestDll();
    if (dll.empty()) GTEST_SKIP() << "no MinGW test DLL in this build";
    EmbedLibrary(dll);
    Install();

    SetupMusic();
    ASSERT_NE(musicState.library, nullptr);
    ASSERT_NE(musicState.song, nullptr);
    const int64_t base = reinterpret_cast<int64_t>(musicState.library->imageBase);
    const int64_t song = reinterpret_cast<int64_t>(musicState.song);
    const int64_t module = reinterpret_cast<int64_t>(ModuleAddress());
    const uint32_t imageSize = uint32_t(musicState.library->imageSize);
    EXPECT_GE(song, base);  // the DLL's own song record
    EXPECT_LT(song, base + imageSize);
    FreeMusic();

    struct Expected {
        int32_t call;
        std::vector<int64_t> args;
    } expected[] = {
        {kTestDllMain, {base, 1, 0}},
        {kTestDllInit, {44100, 32, 0}},
        {kTestDllLoadSongEx, {module, 0, 8, 0x8002, 0, 0}},
        {kTestDllPlaySong, {song}},
        {kTestDllSetMasterVolume, {song, 256}},
        {kTestDllFreeSong, {song}},
        {kTestDllClose, {}},
        {kTestDllMain, {base, 0, 0}},
    };
    const std::vector<TestDllCall>& calls = TestDllCalls();
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].call, expected[i].call);
        EXPECT_EQ(std::vector<int64_t>(calls[i].args, calls[i].args + calls[i].count), expected[i].args);
    }
}

// The length the library is told: the length word of a plain module, bounded by its area; the
// unpacked size of a packed one.
TEST_F(MusicTest, ModuleLengthIsTheUnpackedSizeAndNeverPassesTheArea) {
    std::vector<uint8_t> module(3000);
    for (size_t i = 0; i < module.size(); ++i) module[i] = uint8_t(i * 7 / 5);
    struct Case {
        const char* what;
        bool packed;
        int64_t lengthWord;  // -1: as written
        int32_t expectedLength;
    } cases[] = {
        {"plain, as stored", false, -1, 3000},
        {"plain, shorter word", false, 1000, 1000},
        {"plain, word past the area", false, 0x7FFFFFFF, 4000},
        {"plain, word with the top bit set", false, 0xFFFFFFFF, 4000},
        {"packed: the unpacked size, not the word", true, -1, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        image_ = NewContainer(4000);
        SetModule(module, c.packed ? PackMode::Packed : PackMode::Plain);
        if (c.lengthWord >= 0) SetInt32(image_, BlockMUS, Music::Length, int32_t(uint32_t(c.lengthWord)));
        if (c.packed) {
            ASSERT_LT(GetInt32(image_, BlockMUS, Music::Length), 3000);
        }
        Install();

        SetupMusic();
        ASSERT_EQ(CallNames(), (std::vector<std::string>{"init", "loadSongEx", "playSong", "setMasterVolume"}));
        const std::vector<int64_t>& load = soundCalls[1].args;
        EXPECT_EQ(soundCalls[0].args, (std::vector<int64_t>{44100, 32, 0}));
        EXPECT_EQ(load[1], 0);
        EXPECT_EQ(load[2], c.expectedLength);
        EXPECT_EQ(load[3], 0x8002);
        EXPECT_EQ(load[4], 0);
        EXPECT_EQ(load[5], 0);
        if (c.packed) {
            EXPECT_NE(load[0], reinterpret_cast<int64_t>(ModuleAddress()));
            EXPECT_EQ(loadedModule, module);
        } else {
            EXPECT_EQ(load[0], reinterpret_cast<int64_t>(ModuleAddress()));
        }
        EXPECT_EQ(soundCalls[3].args, (std::vector<int64_t>{reinterpret_cast<int64_t>(&recordedSong), 256}));
        FreeMusic();
        EXPECT_EQ(CallNames().back(), "close");
    }
}

// A module that does not load leaves nothing open: shutdown then has nothing to do.
TEST_F(MusicTest, SongThatDoesNotLoadClosesTheLibraryAtOnce) {
    const std::vector<uint8_t> dll = TestDll();
    if (dll.empty()) GTEST_SKIP() << "no MinGW test DLL in this build";
    EmbedLibrary(dll);
    SetInt32(image_, BlockMUS, Music::Length, 0);  // the test DLL refuses a length of 0
    Install();

    SetupMusic();
    EXPECT_EQ(musicState.song, nullptr);
    EXPECT_EQ(musicState.library, nullptr);
    EXPECT_EQ(TestDllCallIds(), (std::vector<int32_t>{kTestDllMain, kTestDllInit, kTestDllLoadSongEx,
                                                      kTestDllClose, kTestDllMain}));
    FreeMusic();
    EXPECT_EQ(TestDllCalls().size(), 5u);
}

// Only when not even the built-in library can play is the flag cleared (the intro then stays silent).
TEST_F(MusicTest, NoLibraryAtAllClearsTheFlag) {
    const SoundOperations incomplete = {RecordInit, RecordClose, RecordSetMasterVolume, RecordFreeSong, nullptr,
                                        RecordPlaySong};
    SetBuiltinSoundLibraryForTests(&incomplete);
    Install();
    SetupMusic();
    FreeMusic();
    EXPECT_EQ(driverState.flags[Settings::FlagMusic / 4], 0);
    EXPECT_TRUE(soundCalls.empty());
}

// The default module on the built-in library: audible from the start, still playing after its
// end (it loops), at a sane level; stopped, it leaves no audio output open.
TEST_F(MusicTest, DefaultModuleLoopsOnTheBuiltinLibrary) {
    SetBuiltinSoundLibraryForTests(nullptr);
    image_ = NewContainer(kDefaultMusicArea);
    ASSERT_FALSE(DefaultModule().empty());
    SetModule(DefaultModule(), PackMode::Packed);
    Install();

    SetupMusic();
    ASSERT_NE(musicState.song, nullptr);
    EXPECT_EQ(musicState.library, nullptr);
    constexpr int kRate = 44100, kSeconds = 66;  // the song's first pass lasts 61.44 s
    std::vector<int16_t> second(2 * kRate);
    double totalSquares = 0;
    int clipped = 0;
    for (int s = 0; s < kSeconds; ++s) {
        ASSERT_EQ(HeadlessRenderAudio(second.data(), kRate), kRate);
        double squares = 0;
        for (int16_t v : second) {
            squares += double(v) * v;
            if (v == 32767 || v == -32768) ++clipped;
        }
        totalSquares += squares;
        const double rms = std::sqrt(squares / double(second.size()));
        EXPECT_GT(rms, 300.0) << "second " << s << " is (nearly) silent";
    }
    const double rmsDb = 20 * std::log10(std::sqrt(totalSquares / (double(kSeconds) * 2 * kRate)) / 32768);
    EXPECT_GT(rmsDb, -24.0);
    EXPECT_LT(rmsDb, -12.0);
    EXPECT_EQ(clipped, 0);

    FreeMusic();
    EXPECT_EQ(HeadlessRenderAudio(second.data(), 16), 0);
}

// Bad music keeps the intro running: a whole run ends normally at the button, silent only where
// nothing can be played.
TEST(MusicRun, BadInputKeepsTheIntroRunning) {
    std::vector<uint8_t> damaged = DefaultModule();
    for (size_t i = 17; i < damaged.size(); ++i) damaged[i] = uint8_t(i * 131 + 17);
    const std::vector<uint8_t> truncated(DefaultModule().begin(), DefaultModule().begin() + 1200);
    enum Sound { Audible, Silent, Either };
    struct Case {
        const char* what;
        std::vector<uint8_t> module;
        uint32_t area;
        int64_t lengthWord;  // -1: as written
        std::vector<uint8_t> library;
        Sound sound;
    } cases[] = {
        {"the default module", DefaultModule(), kDefaultMusicArea, -1, {}, Audible},
        {"a damaged module", damaged, kDefaultMusicArea, -1, {}, Silent},
        {"a truncated module", truncated, kDefaultMusicArea, -1, {}, Either},
        {"a length word larger than the area", DefaultModule(), uint32_t(DefaultModule().size()), 0x7FFFFFF0, {},
         Audible},
        {"an embedded image that is not a library", DefaultModule(), kDefaultMusicArea, -1, JunkImage(), Audible},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContainerImage image = NewContainer(c.area);
        SetInt32(image, BlockDAT, Settings::ScreenMode, 2);
        SetInt32(image, BlockDAT, Settings::Width, 64);
        SetInt32(image, BlockDAT, Settings::Height, 48);
        SetInt32(image, BlockDAT, Settings::FlagMusic, 1);
        std::string error;
        ASSERT_TRUE(WritePayload(image, *FindPayloadSlot("music"), c.module, PackMode::Plain, &error)) << error;
        if (c.lengthWord >= 0) SetInt32(image, BlockMUS, Music::Length, int32_t(c.lengthWord));
        if (!c.library.empty())
            std::memcpy(image.bytes.data() + image.layout.contentOffset[BlockDLL], c.library.data(), c.library.size());

        HeadlessReset();
        HeadlessPressButtonAfterFrames(90);
        // Each frame pulls a 60th of a second of audio, as a sound device would.
        static int peak;
        peak = 0;
        HeadlessSetFrameHook(
            [](const Surface&, int, void*) {
                int16_t audio[2 * 735];
                if (HeadlessRenderAudio(audio, 735) != 735) return;
                for (int16_t v : audio) peak = std::max(peak, std::abs(int(v)));
            },
            nullptr);
        EXPECT_EQ(RunIntro(image.bytes.data(), image.bytes.size()), 0);
        HeadlessSetFrameHook(nullptr, nullptr);
        EXPECT_EQ(HeadlessFrameCount(), 90);
        if (c.sound == Audible) {
            EXPECT_GT(peak, 1000);
        } else if (c.sound == Silent) {
            EXPECT_EQ(peak, 0);
        }
    }
}
