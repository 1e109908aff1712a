// introtool against careless hands: the same file as input and output through every verb (also by
// another path, a hard link or a symbolic link), devices and pipes as outputs, links as targets.
// Each case checks the exit code, the message, that the inputs' bytes are unchanged and what the
// output path is afterwards. The player is a copy of the real one (render and wav run it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "tests/support/run_command.hpp"
#include "tools/production/production.hpp"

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
