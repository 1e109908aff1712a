// introtool as its users run it: a process over files in a temporary folder. Players here are a
// few bytes around a container (the tool finds it by its labels) unless a test needs the real ELF.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "production/packer.hpp"
#include "production/preview.hpp"
#include "tests/support/run_command.hpp"
#include "production/production.hpp"

namespace {

using Result = CommandResult;

// Gives each test its own fresh temporary folder; the tests run the built tool as a child process
// and then look at the files it leaves there.
class Introtool : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the six X's in place, so the pattern must be a writable array and not a
        // string literal; a null return stops the test before anything is written.
        char pattern[] = "/tmp/introtool-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Removes the whole folder, including anything the tool wrote into it, such as build outputs
    // and an extracted folder; the single quotes keep the path as one shell word.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // The arguments go through the shell, so its quoting applies: title='A window' reaches the
    // tool as the single argument title=A window. Tests check the returned exit code and search
    // the returned output.
    Result Tool(const std::string& args) {
        return RunCommand(std::string(INTROTOOL_PATH) + " " + args);
    }
    // Returns the full path so a test can hand it straight to the tool; binary mode keeps bytes
    // such as \x7F unchanged.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Reads the whole file as raw bytes; a missing file gives an empty string.
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A player: a prefix, an empty container of a small music area, a suffix.
    std::string FakePlayer(const std::string& name = "player") {
        // The size given here is what build later reports as the music slot: the noise case in
        // BuildRefusesWhatWouldNotWork expects "slot of 4096 bytes".
        ContainerImage image = NewContainer(4096);
        // Known starting values (mode 2, 640x480) that the set test then changes to 0 and 800.
        SetInt32(image, BlockDAT, Settings::ScreenMode, 2);
        SetInt32(image, BlockDAT, Settings::Width, 640);
        SetInt32(image, BlockDAT, Settings::Height, 480);
        // The prefix begins with the ELF magic but is not an ELF, so the tool has to find the
        // container by its labels. The literal is split after \x7F because a hex escape takes
        // every hex digit that follows, so "\x7FELF" would be read as \x7FE. The "tail" suffix is
        // kept so that bytes after the container are part of the file.
        const std::string path = Write(name, "\x7F" "ELFnot-really" + std::string(image.bytes.begin(), image.bytes.end()) + "tail");
        // Makes the file executable, so the set test can check that the mode survives a rewrite
        // and the read-only case can later drop it to 0444.
        chmod(path.c_str(), 0755);
        return path;
    }
    // Uses EXPECT rather than ASSERT because the helper returns a value; if parsing fails, the
    // test goes on with an empty container and the comparisons that follow fail.
    ContainerImage ContainerOf(const std::string& path) {
        PlayerFile player;
        std::string error;
        EXPECT_TRUE(ReadPlayerFile(path, &player, &error)) << error;
        return player.container;
    }

    // Absolute path of this test's folder, set in SetUp and removed in TearDown.
    std::string dir;
};

// Builds a width x height RGB image that is black except for every seventh byte set to 200, so
// Png(40, 10) has 172 lit bytes out of 1200. It encodes the image through a temporary file named
// with the process id and returns the encoded bytes.
std::string Png(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 0);
    for (size_t i = 0; i < rgb.size(); i += 7) rgb[i] = 200;
    std::string error;
    const std::string path = "/tmp/introtool-test-png-" + std::to_string(getpid()) + ".png";
    EXPECT_TRUE(WritePngRgb(path, width, height, rgb.data(), &error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

}  // namespace

TEST_F(Introtool, SetPatchesFieldsAndInfoShowsThem) {
    const std::string player = FakePlayer();
    // bar_colour=0x0000FF must come back as the integer 0xFF, and flag_logo=on must be stored as
    // 1.
    ASSERT_EQ(Tool("set " + player + " screen_mode=0 width=800 height=600 title='A window' flag_logo=on bar_colour=0x0000FF").code, 0);
    const ContainerImage c = ContainerOf(player);
    EXPECT_EQ(GetInt32(c, BlockDAT, Settings::ScreenMode), 0);
    EXPECT_EQ(GetInt32(c, BlockDAT, Settings::Width), 800);
    EXPECT_EQ(GetInt32(c, BlockDAT, Settings::FlagLogo), 1);
    EXPECT_EQ(GetInt32(c, BlockCOP, Copper::BarColour), 0xFF);
    EXPECT_EQ(GetText(c, BlockDAT, Settings::Title, 32), "A window");
    struct stat st;
    ASSERT_EQ(stat(player.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // the run bit survives the rewrite
    const Result info = Tool("info " + player);
    EXPECT_EQ(info.code, 0);
    EXPECT_NE(info.output.find("KLUVDAT"), std::string::npos);
    // info prints the title quoted, after a field-name column padded with spaces.
    EXPECT_NE(info.output.find("title                \"A window\""), std::string::npos) << info.output;
}

TEST_F(Introtool, SetRefusesBadInputAndLeavesTheFileUntouched) {
    const std::string player = FakePlayer();
    // Taken once, so every refused case below must leave the file byte for byte as it was.
    const std::string before = Read(player);
    struct Case {
        std::string args, message;
    };
    // The title field is read as 32 bytes, but the tool accepts at most 31. music_length cannot be
    // set on its own, since it is written together with its payload.
    const Case cases[] = {
        {"no_such_field=1", "unknown field 'no_such_field'"},
        {"width=wide", "width takes a whole number"},
        {"width=0", "width must lie in 1..16384"},
        {"border_percent=101", "border_percent must lie in 0..100"},
        {"star_per_frame=abc", "star_per_frame takes a finite number"},
        {"title=" + std::string(32, 'x'), "title has 32 bytes; at most 31 fit"},
        {"music_length=5", "music_length is written with its payload"},
        {"width", "'width' is not FIELD=VALUE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Tool("set " + player + " " + c.args);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(Read(player), before);
    }
    // A file without container labels is refused before any field is looked at.
    const std::string notPlayer = Write("notes.txt", "just some text");
    Result r = Tool("set " + notPlayer + " width=800");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("holds no intro data blocks"), std::string::npos) << r.output;
    // With the file made read-only, set must report that rather than fail partway, and the bytes
    // must stay unchanged.
    chmod(player.c_str(), 0444);
    r = Tool("set " + player + " width=800");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("read-only"), std::string::npos) << r.output;
    EXPECT_EQ(Read(player), before);
}

// Build, extract, then build again from the extracted manifest must give an identical container,
// so extract has to write back every setting and each payload's pack choice.
TEST_F(Introtool, BuildExtractBuildGivesTheSameContainer) {
    const std::string player = FakePlayer();
    Write("font16.png", Png(320, 48));
    Write("logo.png", Png(40, 10));
    Write("object.txt", "Name = ring\nData 1, 2, 3, 0, 145, 0\nData -5, 7, 3, 1, 100, 20\n");
    Write("text2.txt", "A scroller text\n");
    // The smallest XM the built-in replayer loads (build's check refuses one that does not): the
    // 60-byte file header, the song header (one order, 2 channels, one pattern, no instruments,
    // speed 6, 125 BPM, 256-byte order table) and one empty 64-row pattern.
    std::string module = "Extended Module: our own test tune   \x1A" "introtool tests     " "\x04\x01";
    // The 32-bit little-endian size 0x14 + 0x01 * 256 = 276 counts this field (4 bytes), the eight
    // 16-bit fields (16) and the order table (256).
    module.append(std::string("\x14\x01\0\0", 4));  // header size 276
    // Each value is written as a 16-bit little-endian number: the value byte, then zero.
    for (int v : {1, 0, 2, 1, 0, 1, 6, 125}) {  // orders, restart, channels, patterns, instruments, flags, speed, BPM
        module.push_back(char(v));
        module.push_back('\0');
    }
    // The single order entry is zero, so the song plays pattern 0.
    module.append(256, '\0');
    // Pattern header: length 9, packing type 0, 0x40 = 64 rows and packed size 0, which makes the
    // pattern empty.
    module.append(std::string("\x09\0\0\0\0\x40\0\0\0", 9));
    // 60 bytes of file header + 276 of song header + 9 of pattern header = 345.
    ASSERT_EQ(module.size(), 345u);
    Write("music.xm", module);
    // Covers each value form: inline text, text from a file, a payload given as a bare path, and
    // payload tables with pack set to false, true and "auto".
    const std::string manifest = Write("manifest.toml",
        "title = \"Round trip\"\nscreen_mode = 0\nstar_per_frame = 1.25\nbackground_colour = \"0xFFFFFFFF\"\n"
        "flag_logo = true\nlogo_mode = 3\n"
        "[texts]\ntext1 = \"TOP LINE\"\ntext2 = { file = \"text2.txt\" }\n"
        "[payloads]\nfont16 = \"font16.png\"\nlogo = { file = \"logo.png\", pack = false }\n"
        "music = { file = \"music.xm\", pack = true }\nobject = { file = \"object.txt\", pack = \"auto\" }\n");
    Result r = Tool("build " + manifest + " -o " + dir + "/first --player " + player);
    ASSERT_EQ(r.code, 0) << r.output;
    const ContainerImage first = ContainerOf(dir + "/first");
    // text2.txt ends in a newline; the slot holds the text without it.
    EXPECT_EQ(GetTextSlot(first, 2), "A scroller text");
    // 1.25 is exact in a float, so an exact comparison is sound.
    EXPECT_EQ(GetFloat32(first, BlockSTA, Starfield::PerFrame), 1.25f);
    bool packed = false;
    // The packed music slot must decode to the same 345 bytes, and the packed flag must be set
    // because the manifest asked for pack = true.
    EXPECT_EQ(ReadPayload(first, *FindPayloadSlot("music"), &packed), std::vector<uint8_t>(module.begin(), module.end()));
    EXPECT_TRUE(packed);

    r = Tool("extract " + dir + "/first " + dir + "/taken");
    ASSERT_EQ(r.code, 0) << r.output;
    r = Tool("build " + dir + "/taken/manifest.toml -o " + dir + "/second --player " + player);
    ASSERT_EQ(r.code, 0) << r.output;
    // Only the container bytes are compared, not the surrounding player file.
    EXPECT_EQ(ContainerOf(dir + "/second").bytes, first.bytes);
}

TEST_F(Introtool, BuildRefusesWhatWouldNotWork) {
    const std::string player = FakePlayer();
    Write("narrow.png", Png(100, 48));
    Write("font.png", Png(320, 48));
    Write("notxm.xm", "Just a file that is not a module");
    Write("notpe.dll", "MZ but nothing else");
    Write("big.bin", std::string(5000, 'x') + "tail");
    std::string noise;
    // Xorshift with shifts 13, 17 and 5 from a fixed seed gives the same noise on every run; only
    // the top byte of each step is kept.
    uint32_t x = 2463534242u;  // xorshift: bytes no packer can shrink
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        noise.push_back(static_cast<char>(x >> 24));
    }
    // The plain size reported below is 17 bytes of "Extended Module: " plus 20000 bytes of noise,
    // which is 20017.
    Write("noise.xm", "Extended Module: " + noise);
    struct Case {
        std::string manifest, message;
    };
    // Messages begin with manifest.toml:LINE: where the offending key's line is known, and most
    // name the key.
    const Case cases[] = {
        {"[payloads]\nfont16 = \"missing.png\"\n", "manifest.toml:2: font16: " + dir + "/missing.png: No such file"},
        {"[payloads]\nfont16 = \".\"\n", "is a directory"},
        {"[payloads]\nfont16 = \"narrow.png\"\n", "is 100 pixels wide; a font image is 320 pixels wide"},
        {"[payloads]\nlogo = \"notxm.xm\"\n", "is not an image that decodes"},
        {"[payloads]\nmusic = \"notxm.xm\"\n", "is not an XM module"},
        {"[payloads]\nlibrary = \"notpe.dll\"\n", "is not a Windows dynamic library"},
        {"[payloads]\nmusic = { file = \"noise.xm\", pack = true }\n", "do not fit its slot of 4096 bytes (plain: 20017 bytes)"},
        {"title = \"" + std::string(32, 'x') + "\"\n", "manifest.toml:1: title has 32 bytes"},
        {"[texts]\ntext1 = \"" + std::string(1024, 'x') + "\"\n", "text 1 has 1024 bytes; at most 1023 fit"},
        {"colour_of_sky = 3\n", "manifest.toml:1: unknown key 'colour_of_sky'"},
        {"width = \"wide\"\n", "width takes a number"},
        {"[payloads]\nfont16 = { file = \"font.png\", squash = 1 }\n", "unknown key 'squash'"},
        {"[payloads]\nfont16 = { file = \"font.png\", pack = 2 }\n", "font16.pack takes true, false or \"auto\""},
        {"width = [1, 2]\n", "width takes a single value"},
        {"= broken\n", "manifest.toml:1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest.substr(0, 60));
        const std::string manifest = Write("manifest.toml", c.manifest);
        const Result r = Tool("build " + manifest + " -o " + dir + "/out --player " + player);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // F_OK only tests that the path exists: a refused build must not leave even a partial
        // file.
        EXPECT_NE(access((dir + "/out").c_str(), F_OK), 0) << "nothing is written";
    }
    const std::string ok = Write("manifest.toml", "width = 640\n");
    // An output folder that does not exist is reported rather than created.
    Result r = Tool("build " + ok + " -o " + dir + "/missing/folder/out --player " + player);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("does not exist"), std::string::npos) << r.output;
    r = Tool("build " + ok + " -o " + dir + "/out --player " + Write("plain.txt", "no blocks here"));
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("holds no intro data blocks"), std::string::npos) << r.output;
}

TEST_F(Introtool, PackAndUnpackRoundTrip) {
    std::string data = "abcabcabc and some text, some text, some text to pack";
    const std::string in = Write("in.bin", data);
    ASSERT_EQ(Tool("pack " + in + " " + dir + "/packed").code, 0);
    const std::string packed = Read(dir + "/packed");
    // Packed files start with the same KLUV label that the packer tests check.
    EXPECT_EQ(packed.substr(0, 4), "KLUV");
    ASSERT_EQ(Tool("unpack " + dir + "/packed " + dir + "/out.bin").code, 0);
    EXPECT_EQ(Read(dir + "/out.bin"), data);
    // A file that is not a packed payload is refused.
    const Result r = Tool("unpack " + in + " " + dir + "/x");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("not a packed payload"), std::string::npos);
}

TEST_F(Introtool, RenderIsDeterministic) {
    std::vector<uint8_t> container;
    std::string error;
    // Uses the real built player, not a fake one, since frames are actually rendered.
    ASSERT_TRUE(ReadPlayerContainer(std::string(INTRO_BINARY_DIR) + "/intro.kluv", &container, &error)) << error;
    std::vector<uint8_t> runs[2];
    for (auto& pixels : runs) {
        // Renders frames 0 to 100 and keeps only the last one; both runs must produce the same
        // pixels.
        ASSERT_EQ(RenderFrames(container, 101, [&](const Surface& frame, int index) {
                      if (index == 100) pixels = SurfaceToRgb(frame);
                  }),
                  0);
    }
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0], runs[1]);
    size_t lit = 0;
    // Counts non-zero RGB bytes, not pixels.
    for (uint8_t v : runs[0]) lit += v != 0;
    EXPECT_GT(lit, 1000u) << "the default production draws something";
}

namespace {

// One rule for the command line, whatever part of it is wrong and whichever verb: exit code 2 (not
// CLI11's own 105, 106, 108, ...), with the words that say what; `introtool help` states the rule.
TEST_F(Introtool, EveryUsageErrorExitsTwo) {
    // An '@' in args is replaced with the fake player's path, so the set cases reach field
    // checking with a real file.
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"", "subcommand"},
        {"bild m.toml", "did you mean 'build'"},
        {"info", "file is required"},
        {"info --bogus p", "--bogus"},
        {"set", "required"},
        {"build m.toml", "--output is required"},
        {"container m.toml", "--output is required"},
        {"extract p", "folder is required"},
        {"pack a", "output is required"},
        {"unpack a", "output is required"},
        {"render p --frames 0", "--frames"},
        {"render p --frames many --sheet s.png", "--frames"},
        {"render p --out a --sheet b", "excludes"},
        {"wav p w.wav --seconds nan", "'nan' is not a finite number"},
        {"video p v.mp4 --seconds nan", "'nan' is not a finite number"},
        {"video p v.mp4 --seconds inf", "'inf' is not a finite number"},
        {"video p v.mp4 --seconds -5", "--seconds"},
        {"video p v.mp4 --seconds 0", "--seconds"},
        {"video p v.mp4 --frames 2 --seconds 1", "excludes"},
        {"web p", "--output is required"},
        {"studio", "--output is required"},
        {"font f -o d --size 24", "--size"},
        {"check --strict", "file is required"},
        {"preview", "file is required"},
        {"licenses extra", "extra"},
        // Values and combinations the command itself looks at, before it reads anything.
        {"video p v.mp4 --size big", "--size big: expected WIDTHxHEIGHT"},
        {"video p v.gif --fps 60", "at most 50 frames per second"},
        {"video p v.mp4 --lossless", "name the output *.mkv"},
        {"video p v.mkv", "add --lossless"},
        {"video p v.gif --crf 20", "--crf applies to .mp4 and .webm only"},
        {"font f -o d --outline red", "--outline red: not a colour"},
        {"font f -o d --gradient '#FFFFFF'", "--gradient takes two or more colours"},
        {"render p --frames 2", "render needs --out DIR or --sheet SHEET.png"},
        {"build m.toml -o o --target mars", "--target mars: not one of"},
        {"build m.toml -o o --target all --player p", "--player names one player"},
        {"check m.toml --budget lots", "--budget lots: not a size"},
        {"set @ title", "'title' is not FIELD=VALUE"},
        {"set @ colour_of_the_sky=blue", "unknown field 'colour_of_the_sky'"},
    };
    const std::string player = FakePlayer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string args = c.args;
        if (const size_t at = args.find('@'); at != std::string::npos) args.replace(at, 1, player);
        const Result r = Tool(args);
        // Every usage error, of any verb, must exit with 2.
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // Asking for help or the version is not an error and exits with 0.
    for (const char* fine : {"--version", "info --help", "help"}) EXPECT_EQ(Tool(fine).code, 0) << fine;
    EXPECT_NE(Tool("help").output.find("2 the command line itself is wrong"), std::string::npos);
}

}  // namespace
