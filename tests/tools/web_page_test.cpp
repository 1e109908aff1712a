// Web pages on introtool's side: the base64 and zlib coding of the embedded blocks, pages made from
// a template and read back, and `introtool web` as its users run it. The web player here is a
// stand-in folder (a template with the page's markers and a few bytes of wasm), so these tests run
// without emscripten; the browser tests in tests/web/ use the real one.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "production/production.hpp"
#include "production/web_page.hpp"
#include "tests/support/run_command.hpp"

namespace {

// Copies the characters of a string into bytes, embedded zeros included, since the string's size
// is used rather than a terminator.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A page template as the web build writes it, reduced to what introtool reads and fills.
const std::string kTemplate =
    "<!DOCTYPE html>\n<html><head><meta name=\"generator\" content=\"introtool web\"></head><body>\n"
    "<script id=\"intro-wasm\" type=\"application/octet-stream\" data-encoding=\"deflate\" "
    "data-bytes=\"@INTRO_WASM_BYTES@\">@INTRO_WASM@</script>\n"
    "<script id=\"intro-data\" type=\"application/octet-stream\" data-encoding=\"deflate\" "
    "data-bytes=\"@INTRO_DATA_BYTES@\">@INTRO_DATA@</script>\n"
    "<script>const later = '@INTRO_DATA@ in a script stays as it is';</script>\n</body></html>\n";
// The length 8 is needed because the WebAssembly magic and version contain zero bytes, which would
// otherwise end the literal early.
const std::string kWasm = std::string("\0asm\1\0\0\0", 8) + "a stand-in module";

TEST(WebPage, Base64MatchesTheStandardAndRefusesDamage) {
    struct Case {
        std::string bytes, text;
    };
    // The inputs run from 0 to 6 bytes, so they cover no padding, one '=' and two '='. The last
    // case checks '/' and a zero byte.
    const Case known[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const Case& c : known) {
        SCOPED_TRACE(c.text);
        const std::vector<uint8_t> bytes = Bytes(c.bytes);
        EXPECT_EQ(EncodeBase64(bytes.data(), bytes.size()), c.text);
        std::vector<uint8_t> back;
        ASSERT_TRUE(DecodeBase64(c.text.data(), c.text.size(), &back));
        EXPECT_EQ(back, bytes);
    }
    std::vector<uint8_t> all(1000);
    // Adding i / 256 moves the sequence on each time it would repeat, so the 1000 bytes take many
    // different values.
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i * 7 + i / 256);
    const std::string text = EncodeBase64(all.data(), all.size());
    // A newline and two spaces inside the text must be ignored when decoding.
    const std::string wrapped = text.substr(0, 100) + "\n  " + text.substr(100);
    std::vector<uint8_t> back;
    ASSERT_TRUE(DecodeBase64(wrapped.data(), wrapped.size(), &back)) << "whitespace is skipped";
    EXPECT_EQ(back, all);
    // The bad inputs are: a lone character; padding one short; a character outside the alphabet;
    // data after padding; padding first; too much padding; and a byte above 0x7F.
    for (const std::string bad : {"Z", "Zg=", "Zm9*", "Zg==Zg==", "=Zm9", "Zm9vY===", "Zm9v\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DecodeBase64(bad.data(), bad.size(), &back));
    }
}

TEST(WebPage, InflateGivesExactlyTheWrittenSize) {
    // 70,000 bytes that are mostly zero, with one set byte every 97, pack to well under a tenth of
    // their size.
    std::vector<uint8_t> bytes(70000, 0);
    for (size_t i = 0; i < bytes.size(); i += 97) bytes[i] = uint8_t(i);
    const std::vector<uint8_t> packed = Deflate(bytes);
    ASSERT_FALSE(packed.empty());
    EXPECT_LT(packed.size(), bytes.size() / 10);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Inflate(packed, bytes.size(), &out));
    EXPECT_EQ(out, bytes);
    // The size the caller expects must match exactly; a stream that yields more bytes is refused.
    EXPECT_FALSE(Inflate(packed, bytes.size() - 1, &out)) << "a stream longer than the size";
    EXPECT_FALSE(Inflate(packed, bytes.size() + 1, &out)) << "a stream shorter than the size";
    std::vector<uint8_t> changed = packed;
    // Flips one bit in the middle of the packed stream.
    changed[changed.size() / 2] ^= 0x10;
    EXPECT_FALSE(Inflate(changed, bytes.size(), &out)) << "the stream's checksum catches a changed byte";
}

TEST(WebPage, PageHoldsTheContainerAndReplacesIt) {
    ContainerImage image = NewContainer(4096);
    SetInt32(image, BlockDAT, Settings::Width, 800);
    std::vector<uint8_t> page;
    std::string error;
    ASSERT_TRUE(MakeWebPage(kTemplate, Bytes(kWasm), image.bytes, &page, &error)) << error;
    EXPECT_TRUE(IsWebPage(page));
    // A marker inside an ordinary script is left alone; only the markers in the data elements and
    // their attributes are filled.
    EXPECT_NE(std::string(page.begin(), page.end()).find("'@INTRO_DATA@ in a script stays as it is'"), std::string::npos);
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadPageContainer(page, "p.html", &back, &error)) << error;
    EXPECT_EQ(back, image.bytes);

    // Changing the width makes a different container, so the read-back shows the replacement and
    // not the old data.
    SetInt32(image, BlockDAT, Settings::Width, 1024);
    // ReplacePageContainer edits page in place and leaves the rest of the page unchanged.
    ASSERT_TRUE(ReplacePageContainer(page, image.bytes, &error)) << error;
    ASSERT_TRUE(ReadPageContainer(page, "p.html", &back, &error)) << error;
    EXPECT_EQ(back, image.bytes);

    // The start of a native player is not taken for a page.
    EXPECT_FALSE(IsWebPage(Bytes("\x7F" "ELF and some bytes")));
    // A template without the generator meta tag is refused.
    EXPECT_FALSE(MakeWebPage("<html>no generator</html>", Bytes(kWasm), image.bytes, &page, &error));
    // Bytes without the WebAssembly header are refused, and the error says why.
    EXPECT_FALSE(MakeWebPage(kTemplate, Bytes("not wasm at all"), image.bytes, &page, &error));
    EXPECT_NE(error.find("WebAssembly"), std::string::npos) << error;
}

using Result = CommandResult;

class WebCommand : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills the X's with a unique name and creates the folder, so each test gets its
        // own empty folder.
        char pattern[] = "/tmp/introtool-web-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        web = dir + "/webplayer";
        mkdir(web.c_str(), 0755);
        Write("webplayer/intro-web-page.html", kTemplate);
        Write("webplayer/intro-web.wasm", kWasm);
        ContainerImage image = NewContainer(4096);
        SetInt32(image, BlockDAT, Settings::ScreenMode, 2);
        SetInt32(image, BlockDAT, Settings::Width, 640);
        SetInt32(image, BlockDAT, Settings::Height, 480);
        // The player is an ELF-like prefix, then the container, then trailing bytes, so readers
        // must find the container by its labels inside the file. It is made executable on the next
        // line.
        player = Write("player", "\x7F" "ELFnot-really" + std::string(image.bytes.begin(), image.bytes.end()) + "tail");
        chmod(player.c_str(), 0755);
    }
    // The path comes from the mkdtemp pattern, which has no quote in it, so quoting it in single
    // quotes keeps the shell command whole.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Each call runs introtool once and returns its exit code and combined output.
    Result Tool(const std::string& args) { return RunCommand(std::string(INTROTOOL_PATH) + " " + args); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<uint8_t> ContainerOf(const std::string& path) {
        std::vector<uint8_t> container;
        std::string error;
        // EXPECT rather than ASSERT lets the test go on; on failure the returned vector is empty,
        // so any comparison with a real container fails too.
        EXPECT_TRUE(ReadPlayerContainer(path, &container, &error)) << error;
        return container;
    }
    // Names in the test folder, to see that a refused command left nothing behind.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        // readdir lists "." and ".." as well; they are present in both snapshots, so they do not
        // disturb the comparison.
        DIR* d = opendir(dir.c_str());
        while (dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
        // readdir gives no fixed order, so sorting lets two listings be compared directly.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir, web, player;
};

TEST_F(WebCommand, PageCarriesThePlayersBlocksForEveryCommand) {
    const std::string page = dir + "/page.html";
    Result r = Tool("web " + player + " -o " + page + " --web-player " + web);
    ASSERT_EQ(r.code, 0) << r.output;
    // The container in the page must be byte for byte the one found in the native player.
    EXPECT_EQ(ContainerOf(page), ContainerOf(player)) << "the same bytes as in the native player";

    // info and extract read the page as they read the player.
    const Result pageInfo = Tool("info " + page), playerInfo = Tool("info " + player);
    ASSERT_EQ(pageInfo.code, 0) << pageInfo.output;
    EXPECT_NE(pageInfo.output.find(page + ": web page, container of "), std::string::npos) << pageInfo.output;
    // The same fields, texts and payloads (the block offsets above them are the file's, and the
    // budget's last lines count the file's own bytes).
    const auto fields = [](const std::string& s) {
        // Keeps the output from the Fields section up to the "data stored" line, leaving out the
        // file-specific offsets and byte counts.
        const size_t from = s.find("\nFields:");
        return s.substr(from, s.find("\n  data stored") - from);
    };
    EXPECT_EQ(fields(pageInfo.output), fields(playerInfo.output));
    ASSERT_EQ(Tool("extract " + page + " " + dir + "/from-page").code, 0);
    ASSERT_EQ(Tool("extract " + player + " " + dir + "/from-player").code, 0);
    // Extracting from the page and from the player must give the same manifest.
    EXPECT_EQ(Read(dir + "/from-page/manifest.toml"), Read(dir + "/from-player/manifest.toml"));

    // set patches the page and leaves the player in it alone; a page is a player for `web` too.
    const std::string before = Read(page);
    r = Tool("set " + page + " title=Patched width=800");
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string after = Read(page);
    // Everything before the data element, the wasm element included, must be unchanged by set.
    EXPECT_EQ(after.substr(0, after.find("<script id=\"intro-data\"")), before.substr(0, before.find("<script id=\"intro-data\"")));
    std::vector<uint8_t> patched = ContainerOf(page);
    ContainerImage image;
    std::string error;
    ASSERT_TRUE(ContainerFromBytes(patched.data(), patched.size(), &image, &error)) << error;
    EXPECT_EQ(GetText(image, BlockDAT, Settings::Title, Settings::TitleBytes), "Patched");
    EXPECT_EQ(GetInt32(image, BlockDAT, Settings::Width), 800);
    // The patched page itself serves as the player for a new page, whose container must match the
    // patched one.
    r = Tool("web " + page + " -o " + dir + "/again.html --web-player " + web);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(ContainerOf(dir + "/again.html"), patched);
}

TEST_F(WebCommand, ManifestIsAppliedToThePlayer) {
    const std::string manifest = Write("manifest.toml", "title = \"From a manifest\"\nheight = 400\n");
    // The manifest's values are applied to the player given with --player before the page is made.
    const Result r = Tool("web " + manifest + " --player " + player + " -o " + dir + "/page.html --web-player " + web);
    ASSERT_EQ(r.code, 0) << r.output;
    const std::vector<uint8_t> bytes = ContainerOf(dir + "/page.html");
    ContainerImage image;
    std::string error;
    ASSERT_TRUE(ContainerFromBytes(bytes.data(), bytes.size(), &image, &error)) << error;
    EXPECT_EQ(GetText(image, BlockDAT, Settings::Title, Settings::TitleBytes), "From a manifest");
    EXPECT_EQ(GetInt32(image, BlockDAT, Settings::Height), 400);
}

TEST_F(WebCommand, RefusesWhatBuildRefusesWithTheSameMessageAndWritesNothing) {
    Write("notxm.xm", "Just a file that is not a module");
    struct Case {
        std::string source;  // a manifest's text, or a player file's bytes
        bool manifest;
    };
    // The manifest cases are: a music file that is not a module, a 40-character title, and broken
    // TOML. The player cases are a file with no blocks, and one with a block label whose bytes are
    // cut short.
    const Case cases[] = {
        {"[payloads]\nmusic = \"notxm.xm\"\n", true},
        {"title = \"" + std::string(40, 'x') + "\"\n", true},
        {"= broken\n", true},
        {"no blocks here", false},
        {"KLUVDAT" + std::string(1, '\0') + "cut short", false},
    };
    // A snapshot taken before any case, so that files the cases leave behind can be found.
    const std::vector<std::string> files = Files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 40));
        const std::string source = c.manifest ? Write("bad.toml", c.source) : Write("bad-player", c.source);
        const std::string with = c.manifest ? " --player " + player : "";
        const Result page = Tool("web " + source + with + " -o " + dir + "/out.html --web-player " + web);
        const Result build = c.manifest ? Tool("build " + source + " -o " + dir + "/out" + with)
                                        : Tool("build " + Write("ok.toml", "width = 640\n") + " -o " + dir + "/out --player " + source);
        EXPECT_NE(page.code, 0);
        // web must refuse with exactly the message that build prints for the same input.
        EXPECT_EQ(page.output, build.output);
        EXPECT_NE(access((dir + "/out.html").c_str(), F_OK), 0) << "nothing is written";
        // The source and ok.toml are removed after each case, so the folder returns to the
        // snapshot. In manifest cases ok.toml was never written, and that remove simply fails.
        std::remove(source.c_str());
        std::remove((dir + "/ok.toml").c_str());
    }
    EXPECT_EQ(Files(), files) << "no temporary file is left behind";
}

TEST_F(WebCommand, MissingOrDamagedWebPlayerIsNamed) {
    Result r = Tool("web " + player + " -o " + dir + "/page.html --web-player " + dir + "/nowhere");
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("no web player in " + dir + "/nowhere/"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Debian's emscripten package"), std::string::npos) << r.output;
    // The message about the missing folder is a single line.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << "one line";

    Write("webplayer/intro-web.wasm", "not wasm");
    r = Tool("web " + player + " -o " + dir + "/page.html --web-player " + web);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("holds no WebAssembly module"), std::string::npos) << r.output;

    // Restores the wasm, so the only fault left is a template that has the generator tag but none
    // of the markers.
    Write("webplayer/intro-web.wasm", kWasm);
    Write("webplayer/intro-web-page.html", "<meta name=\"generator\" content=\"introtool web\"> but no markers");
    r = Tool("web " + player + " -o " + dir + "/page.html --web-player " + web);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.output.find("has no @INTRO_WASM_BYTES@ marker"), std::string::npos) << r.output;
    // After these refusals no page file exists.
    EXPECT_NE(access((dir + "/page.html").c_str(), F_OK), 0);
}

// `introtool studio`: every part is in the page and unpacks to its file's bytes; what is missing
// or not the studio's template is named, and nothing is written then.
TEST_F(WebCommand, StudioCarriesItsPartsAndNamesWhatIsMissing) {
    // The studio template has one @STUDIO_PARTS@ marker, where the packed parts are to go.
    Write("webplayer/intro-studio-page.html", "<!DOCTYPE html><html><body>\n@STUDIO_PARTS@<script>studio</script></body></html>\n");
    Write("webplayer/intro-studio.wasm", kWasm + " of the studio");
    // The players folder holds only the Linux player, so the command goes on but reports that
    // intro.exe is left out.
    mkdir((dir + "/players").c_str(), 0755);
    Write("players/intro", Read(player));
    const std::string studio = dir + "/studio.html";
    Result r = Tool("studio -o " + studio + " --players " + dir + "/players --web-player " + web);
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("intro.exe: not in " + dir + "/players/, left out"), std::string::npos) << r.output;
    const std::string page = Read(studio);
    // Each part is named by its file and paired with the bytes it must unpack to.
    const std::pair<const char*, std::string> parts[] = {
        {"intro-studio.wasm", kWasm + " of the studio"}, {"intro-web-page.html", kTemplate},
        {"intro-web.wasm", kWasm}, {"intro", Read(player)}};
    for (const auto& [name, bytes] : parts) {
        SCOPED_TRACE(name);
        const size_t at = page.find(std::string("data-name=\"") + name + "\"");
        ASSERT_NE(at, std::string::npos);
        // Adding 12 skips the text data-bytes=" to reach the size digits. The part's text starts
        // after the first '>' that follows its data-name.
        const size_t sizeAt = page.find("data-bytes=\"", at) + 12, textAt = page.find('>', at) + 1;
        const size_t size = std::stoul(page.substr(sizeAt, page.find('"', sizeAt) - sizeAt));
        std::vector<uint8_t> packed, back;
        ASSERT_TRUE(DecodeBase64(page.data() + textAt, page.find("</script>", textAt) - textAt, &packed));
        // The stored size must match the inflated length exactly, as the Inflate test above
        // requires.
        ASSERT_TRUE(Inflate(packed, size, &back));
        EXPECT_EQ(back, Bytes(bytes));
    }
    // The marker is replaced, and the rest of the template's script is kept.
    EXPECT_EQ(page.find("@STUDIO_PARTS@"), std::string::npos);
    EXPECT_NE(page.find("<script>studio</script>"), std::string::npos) << "the page's own script stays";

    struct Case {
        const char* name;
        std::string args;
        std::string message;
    };
    // The cases are a web folder that does not exist, and a players folder with no Linux player,
    // where the message names the missing intro path.
    const Case cases[] = {
        {"no web folder", "--players " + dir + "/players --web-player " + dir + "/nowhere",
         "no studio engine and web player in " + dir + "/nowhere/"},
        {"no Linux player", "--players " + dir + "/empty --web-player " + web, dir + "/empty/intro"},
    };
    mkdir((dir + "/empty").c_str(), 0755);
    // Removes the page written above, so the checks below show what the refused commands wrote.
    std::remove(studio.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r = Tool("studio -o " + studio + " " + c.args);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_NE(access(studio.c_str(), F_OK), 0) << "nothing is written";
    }
    // A studio template without the marker is refused, and again no page is written.
    Write("webplayer/intro-studio-page.html", "<html>no marker</html>");
    r = Tool("studio -o " + studio + " --players " + dir + "/players --web-player " + web);
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("needs one @STUDIO_PARTS@ marker"), std::string::npos) << r.output;
    EXPECT_NE(access(studio.c_str(), F_OK), 0);
}

TEST_F(WebCommand, DamagedPageIsReportedNotRead) {
    const std::string page = dir + "/page.html";
    ASSERT_EQ(Tool("web " + player + " -o " + page + " --web-player " + web).code, 0);
    const std::string text = Read(page);
    // The offset of the first character of the data element's base64 text.
    const size_t data = text.find('>', text.find("<script id=\"intro-data\"")) + 1;
    struct Case {
        const char* name;
        std::string page;
        const char* message;
    };
    std::string changed = text;
    // Swapping one letter for another keeps the text valid base64 but changes the decoded bytes,
    // so the fault shows only when they are unpacked.
    changed[data + 20] = changed[data + 20] == 'A' ? 'B' : 'A';
    const Case cases[] = {
        {"not base64", text.substr(0, data + 5) + "*" + text.substr(data + 6), "are not base64 text"},
        {"a changed byte", changed, "do not unpack to the"},
        {"no data element", text.substr(0, text.find("<script id=\"intro-data\"")), "element is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = Write("damaged.html", c.page);
        const Result r = Tool("info " + damaged);
        EXPECT_NE(r.code, 0);
        // Every kind of damage gives the same opening line, followed by its own reason.
        EXPECT_NE(r.output.find(damaged + ": a web page whose production is damaged"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

}  // namespace
