// introtool against inputs a careless or unlucky user gives it: a device without end (/dev/zero),
// a pipe that never stops, a sparse file of 5 GB, an empty file, junk, a page where a manifest is
// expected, a manifest on standard input. Every reading verb refuses what it cannot use by name and
// with the bound it holds to, runs under a memory limit while it does, and ends any failure in one
// line with exit code 1. The player is a copy of the real one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/run_command.hpp"
#include "tests/support/web_stand_in.hpp"

namespace {

using Result = CommandResult;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Replace(std::string text, const std::string& input) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, input);
    return text;
}

class OddInputs : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/introtool-odd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(std::system(("cp " + std::string(INTRO_PLAYER_PATH) + " " + dir + "/P").c_str()), 0);
        ASSERT_EQ(std::system(("cp " + std::string(INTRO_SOURCE_DIR) + "/examples/assets/logo.png " + dir).c_str()), 0);
        std::ofstream(dir + "/m.toml") << "title = \"Odd\"\n";
        ASSERT_EQ(std::system(("cd '" + dir + "' && mkdir w").c_str()), 0);
        WriteStandInWebPlayer(dir + "/w");
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // introtool in the test folder; with a limit, under `ulimit -v` (KiB of address space).
    Result Tool(const std::string& args, long limitKiB = 0, const std::string& stdinFile = "") {
        std::string command = "cd '" + dir + "' && ";
        if (limitKiB > 0) command += "ulimit -v " + std::to_string(limitKiB) + " && ";
        command += "exec " + std::string(INTROTOOL_PATH) + " " + args;
        if (!stdinFile.empty()) command += " < " + stdinFile;
        return RunCommand(command);
    }
    std::string Path(const std::string& name) { return dir + "/" + name; }

    // The least address space in which introtool starts at all, to a MiB; 0 when it cannot run
    // under such a limit (a build with AddressSanitizer reserves terabytes for its shadow memory).
    long StartingAddressSpaceKiB() {
        long low = 1024, high = 4L << 20;  // KiB
        if (Tool("--version", high).code != 0) return 0;
        while (high - low > 1024) {
            const long mid = (low + high) / 2;
            if (Tool("--version", mid).code == 0) high = mid;
            else low = mid;
        }
        return high;
    }

    std::string dir;
};

// What each reading verb reads, and the bound it names when the input is past it. '@' is the input.
struct Reader {
    const char* args;
    const char* manifest;  // written to n.toml first, or nullptr
    const char* bound;
};
const Reader kReaders[] = {
    {"info @", nullptr, "64 MiB, the most introtool reads of a player"},
    {"set @ title=x", nullptr, "64 MiB, the most introtool reads of a player"},
    {"extract @ ex", nullptr, "64 MiB, the most introtool reads of a player"},
    {"render @ --frames 2 --sheet s.png", nullptr, "64 MiB, the most introtool reads of a player"},
    {"wav @ w.wav --seconds 0.1", nullptr, "64 MiB, the most introtool reads of a player"},
    {"video @ v.mp4 --frames 2 -q", nullptr, "64 MiB, the most introtool reads of a player"},
    {"web @ -o p.html --web-player w", nullptr, "64 MiB, the most introtool reads of a player"},
    {"check @", nullptr, "64 MiB, the most introtool reads of a player"},
    {"preview @", nullptr, "64 MiB, the most introtool reads of a player"},
    {"build m.toml -o b --player @", nullptr, "64 MiB, the most introtool reads of a player"},
    {"check m.toml --player @", nullptr, "64 MiB, the most introtool reads of a player"},
    {"build @ -o b --player P", nullptr, "1 MiB, the most introtool reads of a manifest"},
    {"container @ -o c", nullptr, "1 MiB, the most introtool reads of a manifest"},
    {"pack @ k", nullptr, "256 MiB, the most introtool reads of a file to pack"},
    {"unpack @ u", nullptr, "64 MiB, the most introtool reads of a payload"},
    {"font @ -o fo", nullptr, "64 MiB, the most introtool reads of a font"},
    {"build n.toml -o b --player P", "flag_logo = 1\n[payloads]\nlogo = \"@\"\n", "16 MiB, the most introtool reads of an image"},
    {"check n.toml --player P", "[payloads]\nmusic = \"@\"\n", "64 MiB, the most introtool reads of a music module"},
    {"container n.toml -o c", "[texts]\ntext1 = { file = \"@\" }\n", "1 MiB, the most introtool reads of a text"},
    {"build n.toml -o b --player P", "[payloads]\nfont16 = { ttf = \"@\", size = 16 }\n",
     "64 MiB, the most introtool reads of a font"},
};

TEST_F(OddInputs, EndlessAndHugeInputsAreRefusedByNameAndBound) {
    ASSERT_EQ(std::system(("cd '" + dir + "' && truncate -s 5G huge && mkfifo fifo").c_str()), 0);
    // Past any bound introtool holds to (the largest is 256 MiB) but far below what reading a
    // device or a 5 GB file whole would take.
    const long start = StartingAddressSpaceKiB();
    const long limit = start == 0 ? 0 : start + (640L << 10);  // without a limit where none can be set
    for (const std::string input : {"/dev/zero", "huge", "fifo"}) {
        for (const Reader& c : kReaders) {
            const std::string args = Replace(c.args, input);
            SCOPED_TRACE(args + (c.manifest != nullptr ? " naming " + input : ""));
            if (c.manifest != nullptr) std::ofstream(Path("n.toml")) << Replace(c.manifest, input);
            // The pipe is fed without end; its writer ends when introtool closes the pipe.
            if (input == "fifo") ASSERT_EQ(std::system(("cd '" + dir + "' && (timeout 60 cat /dev/zero > fifo 2>/dev/null &)").c_str()), 0);
            const Result r = Tool(args, limit);
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_NE(r.output.find(input + ": larger than " + c.bound + "; nothing was read"), std::string::npos) << r.output;
            if (input == "fifo") {  // a writer left waiting (a verb that never opened the pipe) is let go
                const int fd = open(Path("fifo").c_str(), O_RDWR | O_NONBLOCK);
                if (fd >= 0) close(fd);
            }
        }
    }
    struct stat st;
    ASSERT_EQ(stat(Path("huge").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5LL << 30);
    EXPECT_EQ(RunCommand("cd '" + dir + "' && ls -A | grep -v -x -e P -e logo.png -e m.toml -e w -e huge -e fifo -e n.toml").output, "")
        << "a refusal wrote something";
}

// An input just below its bound, under a memory limit too small to hold it: the allocation fails,
// and the run still ends in one line and exit code 1 (not an abort by an uncaught exception).
TEST_F(OddInputs, AnyFailureEndsInOneLineAndExitOne) {
    ASSERT_EQ(std::system(("cd '" + dir + "' && truncate -s 60M near && truncate -s 200M nearpack").c_str()), 0);
    const long start = StartingAddressSpaceKiB();
    if (start == 0) GTEST_SKIP() << "introtool cannot run under an address-space limit in this build (sanitizers)";
    const long limit = start + (16L << 10);
    for (const Reader& c : kReaders) {
        const std::string bound(c.bound);
        if (bound.rfind("1 MiB", 0) == 0 || bound.rfind("16 MiB", 0) == 0) continue;  // too small to exhaust memory
        const std::string input = bound.find("to pack") != std::string::npos ? "nearpack" : "near";
        const std::string args = Replace(c.args, input);
        SCOPED_TRACE(args);
        if (c.manifest != nullptr) std::ofstream(Path("n.toml")) << Replace(c.manifest, input);
        const Result r = Tool(args, limit);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_EQ(r.output.rfind("introtool: out of memory", 0), 0u) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

// Every kind of file introtool writes is known to every verb that reads a production; an empty
// or unknown file is refused by name.
TEST_F(OddInputs, EveryVerbKnowsEveryKindOfInput) {
    ASSERT_EQ(Tool("web P -o page.html --web-player w").code, 0);
    ASSERT_EQ(std::system(("cd '" + dir + "' && : > empty && head -c 3000 /dev/urandom > junk && printf '\\0' >> junk && "
                           "printf '<!DOCTYPE html>\\n<html><body>hello</body></html>\\n' > other.html")
                              .c_str()),
              0);
    struct Case {
        const char* args;
        int code;
        const char* message;  // "" for none; a success must not hold "saw '<'" either
    };
    const Case cases[] = {
        {"check page.html", 0, ""},
        {"info page.html", 0, "web page"},
        {"check empty", 1, "empty: is empty: not a player, a web page or a manifest"},
        {"check junk", 1, "junk: not a player, a web page or a manifest"},
        {"check other.html", 1, "other.html: a web page or other markup that introtool did not write"},
        {"preview empty", 1, "empty: is empty"},
        {"preview junk", 1, "junk: not a player, a web page or a manifest"},
        {"video empty v.mp4", 1, "empty: is empty"},
        {"video junk v.mp4", 1, "junk: not a player, a web page or a manifest"},
        {"web empty -o e.html --web-player w", 1, "empty: is empty"},
        {"info empty", 1, "empty: is empty: not a player"},
        {"info m.toml", 1, "m.toml: holds no intro data blocks (not a player built by this project); a manifest is made "
                           "into a player by `introtool build`"},
        {"build empty -o b --player P", 1, "empty: is empty: not a manifest"},
        {"build junk -o b --player P", 1, "junk: holds NUL bytes: not a manifest"},
        {"build P -o b --player P", 1, "P: is a player, not a manifest"},
        {"build page.html -o b --player P", 1, "page.html: is a player, not a manifest"},
        {"build /dev/zero -o b --player P", 1, "/dev/zero: larger than 1 MiB"},
        {"build /dev/null -o b --player P", 1, "/dev/null: is empty: not a manifest"},
        {"set - title=x", 1, "standard input cannot be patched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Tool(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("saw '<'"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("0 errors"), c.code == 0 ? r.output.find("0 errors") : std::string::npos) << r.output;
    }
    EXPECT_NE(access(Path("b").c_str(), F_OK), 0) << "a refused build wrote its output";
    EXPECT_NE(access(Path("-").c_str(), F_OK), 0) << "set wrote a file named -";
}

// A manifest on standard input ("-") is read as one, with its files named from the current folder;
// the same manifest named by its path takes them from its own folder.
TEST_F(OddInputs, AManifestOnStandardInputNamesFilesFromTheCurrentFolder) {
    ASSERT_EQ(std::system(("cd '" + dir + "' && mkdir sub").c_str()), 0);
    std::ofstream(Path("sub/n.toml")) << "title = \"Piped\"\nflag_logo = 1\n[payloads]\nlogo = \"logo.png\"\n";
    Result r = Tool("build - -o b --player P", 0, "sub/n.toml");
    ASSERT_EQ(r.code, 0) << r.output;
    r = Tool("info b");
    EXPECT_NE(r.output.find("\"Piped\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("logo        2906 bytes"), std::string::npos) << r.output;
    r = Tool("check -", 0, "sub/n.toml");
    EXPECT_EQ(r.code, 0) << r.output;
    r = Tool("build sub/n.toml -o b2 --player P");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("sub/logo.png: No such file"), std::string::npos) << r.output;
}

}  // namespace
