// introtool against careless hands: the same file as input and output through every verb (also by
// another path, a hard link or a symbolic link), devices and pipes as outputs, links as targets.
// Each case checks the exit code, the message, that the inputs' bytes are unchanged and what the
// output path is afterwards. The player is a copy of the real one (render and wav run it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "tests/support/run_command.hpp"
#include "tests/support/web_stand_in.hpp"
#include "production/production.hpp"

namespace {

using Result = CommandResult;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Slips : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/introtool-slips-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(std::system(("cp " + std::string(INTRO_PLAYER_PATH) + " " + dir + "/P").c_str()), 0);
        std::ofstream(dir + "/m.toml") << "title = \"Slip\"\n";
        std::ofstream(dir + "/f.txt") << "some bytes to pack, some bytes to pack, some bytes to pack\n";
        ASSERT_EQ(Tool("pack f.txt k.packed").code, 0);
        ASSERT_EQ(std::system(("cp " + std::string(INTRO_SOURCE_DIR) + "/examples/assets/logo.png " + dir).c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    Result Tool(const std::string& args) {
        return RunCommand("cd '" + dir + "' && " + std::string(INTROTOOL_PATH) + " " + args);
    }
    std::string Path(const std::string& name) { return dir + "/" + name; }

    std::string dir;
};

TEST_F(Slips, OutputThatIsAnInputIsRefusedBeforeAnyWork) {
    struct Case {
        const char* setup;  // shell commands run in the folder first ("" for none)
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"", "render P --frames 5 --sheet P", "P: is the same file as the input P"},
        {"", "render P --frames 5 --sheet ./P", "./P: is the same file as the input P"},
        {"", "wav P P --seconds 0.1", "P: is the same file as the input P"},
        {"ln P hard", "wav P hard --seconds 0.1", "hard: is the same file as the input P"},
        {"ln -s P link", "wav P link --seconds 0.1", "link: is the same file as the input P"},
        {"ln -s P link", "render P --frames 2 --sheet link", "link: is the same file as the input P"},
        {"", "build m.toml -o m.toml --player P", "m.toml: is the same file as the input m.toml"},
        {"", "build m.toml -o ./P --player P", "./P: is the same file as the input P"},
        {"", "container m.toml -o m.toml", "m.toml: is the same file as the input m.toml"},
        {"", "pack f.txt f.txt", "f.txt: is the same file as the input f.txt"},
        {"ln -s k.packed k2", "unpack k.packed k2", "k2: is the same file as the input k.packed"},
        // A payload file the manifest reads is an input too.
        {"printf 'flag_logo = 1\\n[payloads]\\nlogo = \"logo.png\"\\n' > n.toml", "build n.toml -o logo.png --player P",
         "logo.png: is the same file as the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        if (c.setup[0] != '\0') {
            ASSERT_EQ(std::system(("cd '" + dir + "' && " + c.setup).c_str()), 0);
        }
        std::map<std::string, std::string> before;
        for (const char* name : {"P", "m.toml", "f.txt", "k.packed", "logo.png"}) before[name] = ReadAll(Path(name));
        const Result r = Tool(c.args);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("nothing was changed"), std::string::npos) << r.output;
        for (const auto& [name, bytes] : before) EXPECT_EQ(ReadAll(Path(name)), bytes) << name;
        struct stat st;
        if (lstat(Path("link").c_str(), &st) == 0) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        std::system(("cd '" + dir + "' && rm -f hard link k2 n.toml").c_str());
    }
}

TEST_F(Slips, DevicesAndPipesAreWrittenThroughAndTheirErrorsReported) {
    struct Case {
        const char* args;
        const char* device;
        int code;
        const char* message;  // "" when it succeeds
    };
    const Case cases[] = {
        {"build m.toml -o /dev/full --player P", "/dev/full", 1, "/dev/full: writing failed (no space left on the device)"},
        {"render P --frames 2 --sheet /dev/full", "/dev/full", 1, "/dev/full: writing failed (no space left on the device)"},
        {"wav P /dev/full --seconds 0.1", "/dev/full", 1, "no space left on the device"},
        {"wav P /dev/null --seconds 0.1", "/dev/null", 0, ""},
        {"render P --frames 2 --sheet /dev/null", "/dev/null", 0, ""},
        {"pack f.txt /dev/null", "/dev/null", 0, ""},
    };
    const std::string player = ReadAll(Path("P"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Tool(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        if (c.message[0] != '\0') {
            EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        }
        struct stat st;
        ASSERT_EQ(stat(c.device, &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << c.device << " is no longer a device";
        EXPECT_EQ(ReadAll(Path("P")), player);
    }
    // A pipe: written into, and still a pipe afterwards.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
    ASSERT_EQ(std::system(("cd '" + dir + "' && (cat pipe > got &)").c_str()), 0);
    const Result r = Tool("pack f.txt pipe");
    EXPECT_EQ(r.code, 0) << r.output;
    struct stat st;
    ASSERT_EQ(lstat(Path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    for (int i = 0; i < 100 && ReadAll(Path("got")).size() < ReadAll(Path("k.packed")).size(); ++i) usleep(20000);
    EXPECT_EQ(ReadAll(Path("got")), ReadAll(Path("k.packed")));
}

TEST_F(Slips, LinksKeepTheirShapeAndFilesTheirMode) {
    ASSERT_EQ(std::system(("cd '" + dir + "' && ln -s P link && ln P hard && chmod 0750 P").c_str()), 0);
    ASSERT_EQ(Tool("set link title=Linked").code, 0);
    struct stat st, hard;
    ASSERT_EQ(lstat(Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "set replaced the symbolic link with a copy";
    ASSERT_EQ(stat(Path("P").c_str(), &st), 0);
    ASSERT_EQ(stat(Path("hard").c_str(), &hard), 0);
    EXPECT_EQ(st.st_ino, hard.st_ino) << "the hard link was split";
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_NE(Tool("info hard").output.find("\"Linked\""), std::string::npos);
    ASSERT_EQ(Tool("set hard title=Hard").code, 0);
    ASSERT_EQ(stat(Path("hard").c_str(), &hard), 0);
    EXPECT_EQ(st.st_ino, hard.st_ino);
    EXPECT_NE(Tool("info link").output.find("\"Hard\""), std::string::npos);
}

// The names in the test folder, sorted, with what each is (for "nothing was left behind").
std::string Listing(const std::string& folder) {
    return RunCommand("cd '" + folder + "' && find . -printf '%p %y %s\\n' | sort").output;
}

// Every verb that writes, against every kind of output a careless hand may give it: the same file
// as an input (by its name, a symbolic link or a hard link), the same file as another output of
// the run, a read-only file, a device or a pipe. A refusal changes no input, leaves the folder
// exactly as it was (no output, no temporary file, no half of a set of files) and keeps a link a
// link, a device a device. DejaVu is the font the font tests use too.
TEST_F(Slips, EveryVerbAgainstEveryKindOfOutput) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    ASSERT_EQ(access(font.c_str(), R_OK), 0) << "fonts-dejavu-core is one of the project's packages";
    ASSERT_EQ(std::system(("cd '" + dir + "' && cp " + font + " F.ttf && mkdir w && cp P p.mp4").c_str()), 0);
    WriteStandInWebPlayer(Path("w"));
    const char* inputs[] = {"P", "p.mp4", "m.toml", "f.txt", "k.packed", "logo.png", "F.ttf"};

    struct Case {
        const char* kind;
        const char* setup;  // shell commands run in the folder first ("" for none)
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        // The same file as an input, by name.
        {"input", "", "video p.mp4 p.mp4 --frames 2 -q", "p.mp4: is the same file as the input p.mp4"},
        {"input", "cp logo.png t.gif && printf 'flag_logo = 1\\n[payloads]\\nlogo = \"t.gif\"\\n' > n.toml",
         "video n.toml t.gif --player P --frames 2 -q", "t.gif: is the same file as the input"},
        {"input", "", "web m.toml -o m.toml --player P --web-player w", "m.toml: is the same file as the input m.toml"},
        {"input", "", "web P -o P --web-player w", "P: is the same file as the input P"},
        {"input", "cp F.ttf font16.png", "font font16.png -o . --size 16", "./font16.png: is the same file as the input font16.png"},
        {"input", "cp P manifest.toml", "extract manifest.toml .", "./manifest.toml: is the same file as the input manifest.toml"},
        {"input", "mkdir ex && cp P ex/music.xm", "extract ex/music.xm ex", "ex/music.xm: is the same file as the input"},
        {"input", "", "unpack k.packed k.packed", "k.packed: is the same file as the input k.packed"},
        {"input", "mkdir out && cp P out/frame-00001.png", "render out/frame-00001.png --frames 3 --out out",
         "out/frame-00001.png: is the same file as the input out/frame-00001.png"},
        {"input", "", "container m.toml -o m.toml", "m.toml: is the same file as the input m.toml"},
        // The same file as an input through a symbolic link or a hard link.
        {"symlink", "ln -s P link.mp4", "video P link.mp4 --frames 2 -q", "link.mp4: is the same file as the input P"},
        {"symlink", "ln -s P link.html", "web P -o link.html --web-player w", "link.html: is the same file as the input P"},
        {"symlink", "mkdir out && ln -s ../F.ttf out/font16.png", "font F.ttf -o out --size 16",
         "out/font16.png: is the same file as the input F.ttf"},
        {"symlink", "mkdir ex && ln -s ../P ex/manifest.toml", "extract P ex", "ex/manifest.toml: is the same file as the input P"},
        {"symlink", "ln -s f.txt link", "pack f.txt link", "link: is the same file as the input f.txt"},
        {"hard link", "ln P hard.mp4", "video P hard.mp4 --frames 2 -q", "hard.mp4: is the same file as the input P"},
        {"hard link", "ln m.toml hard.html", "web m.toml -o hard.html --player P --web-player w",
         "hard.html: is the same file as the input m.toml"},
        {"hard link", "mkdir out && ln F.ttf out/font32.png", "font F.ttf -o out", "out/font32.png: is the same file as the input F.ttf"},
        {"hard link", "mkdir ex && ln P ex/manifest.toml", "extract P ex", "ex/manifest.toml: is the same file as the input P"},
        {"hard link", "printf 'flag_logo = 1\\n[payloads]\\nlogo = \"logo.png\"\\n' > n.toml && ln logo.png hard",
         "container n.toml -o hard",
         "hard: is the same file as the input"},
        // The same file as another output of the same run.
        {"output", "mkdir out", "font F.ttf -o out --size 16 --sheet out/font16.png",
         "out/font16.png: is the same file as the output out/font16.png of this run"},
        {"output", "mkdir out && ln -s font32.png out/sheet.png", "font F.ttf -o out --size 32 --sheet out/sheet.png",
         "out/sheet.png: is the same file as the output out/font32.png of this run"},
        // A read-only file: never replaced, and nothing else of the run written either.
        {"read-only", "cp P ro && chmod 0444 ro", "set ro title=Nope", "ro: is read-only; nothing was changed"},
        {"read-only", "touch ro && chmod 0444 ro", "build m.toml -o ro --player P", "ro: is read-only; nothing was changed"},
        {"read-only", "touch ro && chmod 0444 ro", "container m.toml -o ro", "ro: is read-only; nothing was changed"},
        {"read-only", "touch ro && chmod 0444 ro", "pack f.txt ro", "ro: is read-only; nothing was changed"},
        {"read-only", "touch ro && chmod 0444 ro", "unpack k.packed ro", "ro: is read-only; nothing was changed"},
        {"read-only", "touch ro && chmod 0444 ro", "wav P ro --seconds 0.1", "ro: is read-only; nothing was changed"},
        {"read-only", "touch ro && chmod 0444 ro", "render P --frames 2 --sheet ro", "ro: is read-only; nothing was changed"},
        {"read-only", "touch ro.mp4 && chmod 0444 ro.mp4", "video P ro.mp4 --frames 2 -q", "ro.mp4: is read-only; nothing was changed"},
        {"read-only", "touch ro && chmod 0444 ro", "web P -o ro --web-player w", "ro: is read-only; nothing was changed"},
        {"read-only", "mkdir out && touch out/font32.png && chmod 0444 out/font32.png", "font F.ttf -o out",
         "out/font32.png: is read-only; nothing was changed"},
        {"read-only", "mkdir ex && touch ex/manifest.toml && chmod 0444 ex/manifest.toml", "extract P ex",
         "ex/manifest.toml: is read-only; nothing was changed"},
        // A device that cannot take the bytes: the error is reported, the device stays.
        {"/dev/full", "ln -s /dev/full full.mp4", "video P full.mp4 --frames 2 -q", "no space left on the device"},
        {"/dev/full", "", "web P -o /dev/full --web-player w", "/dev/full: writing failed (no space left on the device)"},
        {"/dev/full", "", "font F.ttf -o . --size 16 --sheet /dev/full", "/dev/full: writing failed (no space left on the device)"},
        {"/dev/full", "", "container m.toml -o /dev/full", "/dev/full: writing failed (no space left on the device)"},
        {"/dev/full", "", "unpack k.packed /dev/full", "/dev/full: writing failed (no space left on the device)"},
    };
    const std::string clean = Listing(dir);
    std::map<std::string, std::string> before;
    for (const char* name : inputs) before[name] = ReadAll(Path(name));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + ": " + c.args);
        if (c.setup[0] != '\0') {
            ASSERT_EQ(std::system(("cd '" + dir + "' && " + c.setup).c_str()), 0);
        }
        const std::string prepared = Listing(dir);
        std::map<std::string, std::string> made;  // what the setup made, byte for byte
        for (const char* name : {"ro", "ro.mp4", "t.gif", "font16.png", "manifest.toml", "ex/music.xm",
                                 "ex/manifest.toml", "out/font32.png", "out/frame-00001.png"})
            made[name] = ReadAll(Path(name));
        const Result r = Tool(c.args);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // One line says why; warnings about the manifest's own values may come before it.
        size_t reasons = 0;
        for (size_t at = 0; at < r.output.size();) {
            const size_t end = std::min(r.output.find('\n', at), r.output.size());
            if (r.output.compare(at, 20, "introtool: warning: ") != 0) ++reasons;
            at = end + 1;
        }
        EXPECT_EQ(reasons, 1u) << "one line: " << r.output;
        EXPECT_EQ(r.output.find("removed"), std::string::npos) << "refused only after some work: " << r.output;
        for (const auto& [name, bytes] : before) EXPECT_EQ(ReadAll(Path(name)), bytes) << name;
        for (const auto& [name, bytes] : made) EXPECT_EQ(ReadAll(Path(name)), bytes) << name;
        EXPECT_EQ(Listing(dir), prepared) << "the folder changed";
        struct stat st;
        for (const char* device : {"/dev/full", "/dev/null"}) {
            ASSERT_EQ(stat(device, &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode)) << device << " is no longer a device";
        }
        std::system(("cd '" + dir + "' && chmod -R u+w . && rm -rf ro ro.mp4 t.gif n.toml font16.png manifest.toml ex out "
                     "link.mp4 link.html link hard.mp4 hard.html hard full.mp4").c_str());
        ASSERT_EQ(Listing(dir), clean);
    }
    std::ofstream(Path("n.toml")) << "flag_logo = 1\n[payloads]\nlogo = \"logo.png\"\n";
    // Devices and pipes that take the bytes: written through and still what they were.
    const Case through[] = {
        {"/dev/null", "ln -s /dev/null null.mp4", "video P null.mp4 --frames 2 -q", ""},
        {"/dev/null", "", "web P -o /dev/null --web-player w", ""},
        {"/dev/null", "mkdir out", "font F.ttf -o out --size 16 --sheet /dev/null", ""},
        {"/dev/null", "", "unpack k.packed /dev/null", ""},
        {"/dev/null", "", "container m.toml -o /dev/null", ""},
        {"fifo", "mkfifo pipe.mp4", "video P pipe.mp4 --frames 2 -q", "pipe.mp4"},
        {"fifo", "mkfifo pipe", "web P -o pipe --web-player w", "pipe"},
        {"fifo", "mkfifo pipe", "wav P pipe --seconds 0.1", "pipe"},
        {"fifo", "mkfifo pipe", "build m.toml -o pipe --player P", "pipe"},
        {"fifo", "mkdir out && mkfifo sheet", "font F.ttf -o out --size 16 --sheet sheet", "sheet"},
        // A symbolic link to a file that does not exist yet: the file is made, the link stays.
        {"symlink", "ln -s made.mp4 link.mp4", "video P link.mp4 --frames 2 -q", "link.mp4"},
        {"symlink", "ln -s made link", "web P -o link --web-player w", "link"},
        {"symlink", "mkdir out && ln -s ../made out/font16.png", "font F.ttf -o out --size 16", "out/font16.png"},
        {"symlink", "ln -s made link", "wav P link --seconds 0.1", "link"},
    };
    for (const Case& c : through) {
        SCOPED_TRACE(std::string(c.kind) + ": " + c.args);
        if (c.setup[0] != '\0') {
            ASSERT_EQ(std::system(("cd '" + dir + "' && " + c.setup).c_str()), 0);
        }
        const bool link = std::string(c.kind) == "symlink";
        const std::string fifo = link ? "" : c.message;  // the pipe's name, read while the tool writes
        if (!fifo.empty()) {
            ASSERT_EQ(std::system(("cd '" + dir + "' && (cat " + fifo + " > got &)").c_str()), 0);
        }
        const Result r = Tool(c.args);
        EXPECT_EQ(r.code, 0) << r.output;
        struct stat st;
        if (!fifo.empty()) {
            ASSERT_EQ(lstat(Path(fifo).c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << fifo << " is no longer a pipe";
            for (int i = 0; i < 100 && ReadAll(Path("got")).empty(); ++i) usleep(20000);
            EXPECT_FALSE(ReadAll(Path("got")).empty()) << "nothing came through the pipe";
        }
        if (link) {
            ASSERT_EQ(lstat(Path(c.message).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.message << " is no longer a link";
            ASSERT_EQ(stat(Path(c.message).c_str(), &st), 0);
            EXPECT_GT(st.st_size, 0) << "the link's target was not written";
        }
        ASSERT_EQ(stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is no longer a device";
        for (const auto& [name, bytes] : before) EXPECT_EQ(ReadAll(Path(name)), bytes) << name;
        EXPECT_EQ(RunCommand("cd '" + dir + "' && ls -A | grep -c '^\\.'").output, "0\n") << "a temporary file was left";
        std::system(("cd '" + dir + "' && rm -rf out null.mp4 pipe.mp4 pipe sheet got made made.mp4 link link.mp4").c_str());
    }
}

// A set of files that does not fit: none of it is left, not even the folder the run made. A 16 KiB
// tmpfs holds the first files of each set but not all (root may mount one; skipped elsewhere).
TEST_F(Slips, AFullDiskLeavesNoPartOfASetOfFiles) {
    ASSERT_EQ(std::system(("mkdir '" + dir + "/small'").c_str()), 0);
    if (std::system(("mount -t tmpfs -o size=16k tmpfs '" + dir + "/small' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs could be mounted";
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"extract P small/ex", "(no space left on the device); nothing was changed"},
        {"font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf -o small/fo --sheet small/sheet.png",
         "(no space left on the device); nothing was changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Tool(c.args);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(RunCommand("ls -A '" + Path("small") + "'").output, "") << "left behind";
    }
    std::system(("umount '" + dir + "/small'").c_str());
}

TEST_F(Slips, RenderFramesThatFailPartWayAreRemoved) {
    // frame-00003.png is a folder, so the fourth frame cannot be written.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "/out/frame-00003.png'").c_str()), 0);
    const Result r = Tool("render P --frames 6 --out out");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("the 3 frames written before were removed"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("libpng"), std::string::npos) << r.output;
    for (int i : {0, 1, 2, 4}) {
        char name[32];
        std::snprintf(name, sizeof name, "/out/frame-%05d.png", i);
        EXPECT_NE(access((dir + name).c_str(), F_OK), 0) << name;
    }
}

}  // namespace
