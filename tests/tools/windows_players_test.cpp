// introtool on Windows players: info, set, extract and build work on a PE executable as on an ELF
// one, build makes the player of a chosen target (or all three), and a damaged or foreign PE file is
// refused with a message and never written. The players are small PE32+ and PE32 images made by the
// test (tests/support/pe_writer) with the container in a read-only .kluv section, as the mingw-w64
// build lays it out; the wine tests (tests/windows/) run the same commands on the real intro.exe.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/bytes.hpp"
#include "tests/support/pe_writer.hpp"
#include "tests/support/run_command.hpp"
#include "production/production.hpp"

namespace {

using Result = CommandResult;

struct PeImage {
    std::vector<uint8_t> bytes;
    size_t kluvHeader;  // file offset of the .kluv section header
    size_t kluvOffset;  // file offset of the container
};

// A Windows player: some code, the container in .kluv, the loader's own sections after it.
PeImage MakePePlayer(bool pe64, const std::string& title) {
    ContainerImage image = NewContainer(4096);
    SetInt32(image, BlockDAT, Settings::ScreenMode, 0);
    SetInt32(image, BlockDAT, Settings::Width, 640);
    SetInt32(image, BlockDAT, Settings::Height, 480);
    std::string error;
    EXPECT_TRUE(SetFieldFromText(image, *FindField("title"), title, &error)) << error;
    PeWriter writer(pe64);
    const uint32_t code = writer.AddSection(".code", kPeCode | kPeExecute | kPeRead, X64ReturnCode(1));
    writer.AddSection(".kluv", kPeInitializedData | kPeRead, image.bytes);
    writer.AddExport("unused", code);
    PeImage pe{writer.Build(), writer.SectionHeaderOffset(1), 0};
    pe.kluvOffset = LoadU32(&pe.bytes[pe.kluvHeader + 20]);
    return pe;
}

// A sound library: the six music entry points on one function that returns, for the given machine.
std::vector<uint8_t> MakeSoundLibrary(bool pe64, int entryPoints = 6) {
    static const char* const kNames[] = {"_FSOUND_Init@12",    "_FSOUND_Close@0",       "_FMUSIC_SetMasterVolume@8",
                                         "_FMUSIC_FreeSong@4", "_FMUSIC_LoadSongEx@24", "_FMUSIC_PlaySong@4"};
    PeWriter writer(pe64);
    const uint32_t code = writer.AddSection(".code", kPeCode | kPeExecute | kPeRead, X64ReturnCode(1));
    for (int i = 0; i < entryPoints; ++i) writer.AddExport(kNames[i], code);
    return writer.Build();
}

class WindowsPlayers : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/introtool-windows-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    Result Tool(const std::string& args) {
        return RunCommand(std::string(INTROTOOL_PATH) + " " + args);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string Write(const std::string& name, const std::string& text) {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }
    // The folder `build --players` takes: the three template players and our two sound DLLs.
    // Returns the option that names it.
    std::string WriteTemplatePlayers() {
        ::mkdir((dir + "/players").c_str(), 0755);
        Write("players/intro.exe", MakePePlayer(true, "template 64").bytes);
        Write("players/intro32.exe", MakePePlayer(false, "template 32").bytes);
        Write("players/sound.dll", MakeSoundLibrary(true));
        Write("players/sound32.dll", MakeSoundLibrary(false));
        ContainerImage linux = NewContainer(4096);
        std::vector<uint8_t> elf = {0x7F, 'E', 'L', 'F', 'x'};
        elf.insert(elf.end(), linux.bytes.begin(), linux.bytes.end());
        Write("players/intro", elf);
        return " --players " + dir + "/players";
    }
    PlayerFile PlayerOf(const std::string& path) {
        PlayerFile player;
        std::string error;
        EXPECT_TRUE(ReadPlayerFile(path, &player, &error)) << path << ": " << error;
        return player;
    }

    std::string dir;
};

}  // namespace

TEST_F(WindowsPlayers, InfoSetAndExtractWorkOnBothKinds) {
    for (const bool pe64 : {true, false}) {
        SCOPED_TRACE(pe64 ? "PE32+" : "PE32");
        const PeImage pe = MakePePlayer(pe64, "Windows player");
        const std::string path = Write("player.exe", pe.bytes);
        const PlayerFile before = PlayerOf(path);
        EXPECT_EQ(before.kind, pe64 ? PlayerKind::Windows64 : PlayerKind::Windows32);
        EXPECT_EQ(before.containerOffset, pe.kluvOffset);

        Result r = Tool("info " + path);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(pe64 ? "windows-x64 player" : "windows-x86 player"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("\"Windows player\""), std::string::npos) << r.output;

        r = Tool("set " + path + " width=800 height=600 title='Patched'");
        ASSERT_EQ(r.code, 0) << r.output;
        const PlayerFile after = PlayerOf(path);
        EXPECT_EQ(GetInt32(after.container, BlockDAT, Settings::Width), 800);
        EXPECT_EQ(GetText(after.container, BlockDAT, Settings::Title, 32), "Patched");
        // Only the container changed: headers, code and the other sections are the same bytes.
        std::vector<uint8_t> outside = after.bytes, original = pe.bytes;
        const size_t size = before.container.bytes.size();
        std::fill_n(outside.begin() + long(pe.kluvOffset), size, 0);
        std::fill_n(original.begin() + long(pe.kluvOffset), size, 0);
        EXPECT_EQ(outside, original);

        r = Tool("extract " + path + " " + dir + "/taken");
        ASSERT_EQ(r.code, 0) << r.output;
        std::ifstream manifest(dir + "/taken/manifest.toml");
        const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("title = \"Patched\""), std::string::npos) << text;
        std::system(("rm -rf '" + dir + "'/*").c_str());
    }
}

TEST_F(WindowsPlayers, BuildMakesTheChosenTargetOrAllThree) {
    const std::string players = WriteTemplatePlayers();
    const std::string manifest = Write("manifest.toml", std::string("title = \"Made for all\"\nwidth = 1024\nheight = 768\n"));

    Result r = Tool("build " + manifest + " -o " + dir + "/one.exe --target windows-x86" + players);
    ASSERT_EQ(r.code, 0) << r.output;
    PlayerFile one = PlayerOf(dir + "/one.exe");
    EXPECT_EQ(one.kind, PlayerKind::Windows32);
    EXPECT_EQ(GetText(one.container, BlockDAT, Settings::Title, 32), "Made for all");

    r = Tool("build " + manifest + " -o " + dir + "/mine.exe --target all" + players);
    ASSERT_EQ(r.code, 0) << r.output;
    const struct {
        const char* name;
        PlayerKind kind;
    } outputs[] = {{"mine", PlayerKind::Other}, {"mine.exe", PlayerKind::Windows64}, {"mine32.exe", PlayerKind::Windows32}};
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.name);
        const PlayerFile p = PlayerOf(dir + "/" + o.name);
        EXPECT_EQ(p.kind, o.kind);
        EXPECT_EQ(GetText(p.container, BlockDAT, Settings::Title, 32), "Made for all");
        EXPECT_EQ(GetInt32(p.container, BlockDAT, Settings::Width), 1024);
    }

    // A player of another kind than the target, or a target that does not exist: nothing written.
    const auto before = Files();
    r = Tool("build " + manifest + " -o " + dir + "/wrong.exe --target windows-x64 --player " + dir + "/players/intro32.exe");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("is a windows-x86 player, not a windows-x64 one"), std::string::npos) << r.output;
    r = Tool("build " + manifest + " -o " + dir + "/wrong.exe --target amiga" + players);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("--target amiga: not one of"), std::string::npos) << r.output;
    std::remove((dir + "/players/intro32.exe").c_str());
    r = Tool("build " + manifest + " -o " + dir + "/partial --target all" + players);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("intro32.exe"), std::string::npos) << r.output;
    EXPECT_EQ(Files(), before);
}

// --sound-library: by default each Windows player's library block gets our sound DLL for its own
// machine from the players' folder (the Linux player's block stays empty); builtin empties it; a
// library the manifest names stays, and naming both, a missing or foreign DLL, or the option for
// a Linux player alone fail with nothing written.
TEST_F(WindowsPlayers, BuildPutsOurSoundLibraryIntoTheLibraryBlock) {
    ::mkdir((dir + "/out").c_str(), 0755);
    const std::string players = WriteTemplatePlayers();
    const std::vector<uint8_t> dll64 = MakeSoundLibrary(true), dll32 = MakeSoundLibrary(false);
    const std::string manifest = Write("manifest.toml", std::string("title = \"Library\"\nwidth = 640\nheight = 480\n"));
    auto library = [&](const std::string& name) {
        bool packed = false;
        return ReadPayload(PlayerOf(dir + "/out/" + name).container, *FindPayloadSlot("library"), &packed);
    };

    Result r = Tool("build " + manifest + " -o " + dir + "/out/mine --target all" + players);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(library("mine.exe"), dll64);
    EXPECT_EQ(library("mine32.exe"), dll32);
    EXPECT_TRUE(library("mine").empty());
    r = Tool("info " + dir + "/out/mine32.exe");
    EXPECT_NE(r.output.find("library  i686 library test.dll, "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the six music entry points"), std::string::npos) << r.output;

    // check describes the player build makes: our DLL in the block of a Windows player (none with
    // builtin), and build's refusal when the DLL is not beside the player.
    r = Tool("check " + manifest + " --player " + dir + "/players/intro32.exe");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("library: i686 library test.dll, "), std::string::npos) << r.output;
    r = Tool("check " + manifest + " --player " + dir + "/players/intro32.exe --sound-library builtin");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("library: empty"), std::string::npos) << r.output;
    r = Tool("check " + manifest + " --player " + dir + "/out/mine.exe --sound-library builtin");
    EXPECT_NE(r.output.find("library: empty"), std::string::npos) << r.output;
    r = Tool("check " + manifest + " --player " + dir + "/out/mine.exe");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("out/sound.dll: our sound library for the windows-x64 player's library block"),
              std::string::npos) << r.output;

    // Taken apart again, the manifest leaves our DLL to build's default, so it builds for either
    // machine with that machine's DLL (rather than pinning the x86-64 one into an i686 player).
    r = Tool("extract " + dir + "/out/mine.exe " + dir + "/taken" + players);
    ASSERT_EQ(r.code, 0) << r.output;
    {
        std::ifstream in(dir + "/taken/manifest.toml");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("# library: our sound DLL"), std::string::npos) << text;
        EXPECT_FALSE(std::ifstream(dir + "/taken/library.dll").good());
    }
    r = Tool("build " + dir + "/taken/manifest.toml -o " + dir + "/out/again32.exe --target windows-x86" + players);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(library("again32.exe"), dll32);
    r = Tool("build " + dir + "/taken/manifest.toml -o " + dir + "/out/again64.exe --target windows-x64" + players);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(PlayerOf(dir + "/out/again64.exe").bytes, PlayerOf(dir + "/out/mine.exe").bytes);

    r = Tool("build " + manifest + " -o " + dir + "/out/plain.exe --target windows-x64 --sound-library builtin" + players);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(library("plain.exe").empty());
    // A template whose block already holds a library: builtin empties it too.
    r = Tool("build " + manifest + " -o " + dir + "/out/again.exe --sound-library builtin --player " + dir + "/out/mine.exe");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(library("again.exe").empty());

    const std::string own = Write("own.toml", std::string("title = \"Own\"\nwidth = 640\nheight = 480\n[payloads]\nlibrary = \"players/sound32.dll\"\n"));
    r = Tool("build " + own + " -o " + dir + "/out/theirs.exe --target windows-x64" + players);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(library("theirs.exe"), dll32);  // the manifest's choice, even for the other machine ...
    r = Tool("check " + dir + "/out/theirs.exe");
    EXPECT_NE(r.output.find("library: it is not for the windows-x64 player it is in"), std::string::npos) << r.output;
    // ... and extract keeps it as the file it is: it is not this player's machine's DLL.
    r = Tool("extract " + dir + "/out/theirs.exe " + dir + "/theirs" + players);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(Read(dir + "/theirs/library.dll"), dll32);

    const auto before = Files();
    const struct {
        const char* what;
        std::string args;
        const char* message;
    } refused[] = {
        {"a manifest library and the option", own + " -o " + dir + "/x.exe --target windows-x64 --sound-library own" + players,
         "names its own library"},
        {"the option for Linux alone", manifest + " -o " + dir + "/x --target linux --sound-library builtin" + players,
         "a Linux player plays through its built-in library"},
        {"no sound DLL beside the player", manifest + " -o " + dir + "/x.exe --player " + dir + "/out/plain.exe",
         "out/sound.dll: our sound library for the windows-x64 player's library block"},
        {"an unknown choice", manifest + " -o " + dir + "/x.exe --sound-library fmod" + players, "--sound-library"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        r = Tool("build " + c.args);
        EXPECT_NE(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(Files(), before);
    }
    // Our DLL of the wrong machine, or one that lacks an entry point, in its place.
    for (const auto& [file, bytes] : {std::pair{"sound.dll", dll32}, std::pair{"sound.dll", MakeSoundLibrary(true, 5)}}) {
        Write(std::string("players/") + file, bytes);
        r = Tool("build " + manifest + " -o " + dir + "/x.exe --target windows-x64" + players);
        EXPECT_NE(r.code, 0) << r.output;
        EXPECT_NE(r.output.find("is not our sound library for a windows-x64 player"), std::string::npos) << r.output;
        EXPECT_EQ(Files(), before);
    }
}

TEST_F(WindowsPlayers, DamagedOrForeignExecutablesAreRefusedAndNeverWritten) {
    const PeImage pe = MakePePlayer(true, "Whole");
    const size_t peHeader = PeWriter::kPeOffset;
    const size_t optional = peHeader + 24;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"truncated after the container", [&](auto& f) { f.resize(f.size() - 100); }, "runs past the end of the file"},
        {"truncated inside the container", [&](auto& f) { f.resize(pe.kluvOffset + 200); }, "runs past the end of the file"},
        {"truncated inside the headers", [](auto& f) { f.resize(0x50); }, "lies outside the file"},
        {"PE header offset flipped", [](auto& f) { f[0x3C] ^= 0xFF, f[0x3E] ^= 0xFF; }, "lies outside the file"},
        {"PE signature flipped", [&](auto& f) { f[peHeader] ^= 0xFF; }, "no PE signature"},
        {"machine flipped", [&](auto& f) { f[peHeader + 4] ^= 0xFF; }, "not an x86-64 or i686 player"},
        {"optional header magic flipped", [&](auto& f) { f[optional] ^= 0x03; }, "not an x86-64 or i686 player"},
        {"section count flipped", [&](auto& f) { f[peHeader + 6] ^= 0xFF, f[peHeader + 7] ^= 0xFF; }, "section table"},
        {"optional header size flipped", [&](auto& f) { f[peHeader + 20] ^= 0xFF, f[peHeader + 21] ^= 0xFF; }, "header"},
        {"section name flipped", [&](auto& f) { f[pe.kluvHeader + 1] ^= 0xFF; }, "without a .kluv section"},
        {"section file offset flipped", [&](auto& f) { f[pe.kluvHeader + 22] ^= 0xFF; }, "runs past the end"},
        {"section file offset moved", [&](auto& f) { f[pe.kluvHeader + 21] ^= 0x02; }, "label"},
        {"section size flipped", [&](auto& f) { f[pe.kluvHeader + 18] ^= 0xFF; }, "runs past the end"},
        {"section made writable code", [&](auto& f) { f[pe.kluvHeader + 39] |= 0xA0; }, "not read-only data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = pe.bytes;
        c.damage(bytes);
        const std::string path = Write("bad.exe", bytes);
        const std::string manifest = Write("manifest.toml", std::string("width = 800\n"));
        for (const std::string& command : {"set " + path + " width=800", "info " + path, "render " + path + " --frames 1 --out " + dir + "/frames",
                                           "build " + manifest + " --player " + path + " -o " + dir + "/out.exe"}) {
            SCOPED_TRACE(command.substr(0, command.find(' ')));
            const Result r = Tool(command);
            EXPECT_NE(r.code, 0);
            EXPECT_NE(r.output.find(path + ": "), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        }
        EXPECT_EQ(Read(path), bytes) << "the file is left as it was";
        EXPECT_EQ(Files(), (std::vector<std::string>{"bad.exe", "manifest.toml"})) << "nothing else is written";
    }
}
