// Production archives: the .zip reader against damaged and hostile archives, the writer against
// other tools' readers, and introtool building from an archive exactly as from its manifest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/bytes.hpp"
#include "production/zip.hpp"
#include "tests/support/run_command.hpp"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}


// An archive of one stored entry whose fields a case then spoils.
struct OneEntry {
    std::vector<uint8_t> bytes;
    // Offset of the archive's only central directory entry, taken from the end record by Stored.
    size_t central = 0;  // the central directory entry
    // Offset of the end record.
    size_t end = 0;      // the end record
};
OneEntry Stored(const std::string& name, const std::string& body) {
    std::vector<uint8_t> payload = Bytes(body);
    // Stored, because "x" is no smaller deflated: the writer keeps it as it is.
    OneEntry e{WriteZip({{name, payload}})};
    // An end record without a comment is 22 bytes, so it is the archive's last 22 bytes; this
    // holds only while the writer adds no comment.
    e.end = e.bytes.size() - 22;
    // Bytes 16 to 19 of the end record give where the central directory starts, which with one
    // entry is that entry.
    e.central = LoadU32(&e.bytes[e.end + 16]);
    return e;
}

// Every refusal must fail and hand back no entries at all; the name "t.zip" is passed so each
// message can be checked to start with it.
std::string ReadError(const std::vector<uint8_t>& bytes) {
    std::vector<ZipEntry> entries;
    std::string error;
    EXPECT_FALSE(ReadZip("t.zip", bytes.data(), bytes.size(), &entries, &error));
    EXPECT_TRUE(entries.empty());
    return error;
}

}  // namespace

TEST(Zip, WhatIsWrittenReadsBackAndTheSameEntriesGiveTheSameBytes) {
    std::vector<uint8_t> big(100000);
    // i * 7 / 1000 climbs by one about every 143 bytes (i = 142 gives 0, i = 143 gives 1), so long
    // runs of equal bytes deflate far below 100,000.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 / 1000);  // packs well
    const std::vector<ZipEntry> entries = {{"manifest.toml", Bytes("title = \"x\"\n")},
                                           {"assets/music.xm", big},
                                           {"empty.txt", {}}};
    const std::vector<uint8_t> zip = WriteZip(entries);
    // Under 25,000 bytes shows the big entry was deflated, not stored.
    EXPECT_LT(zip.size(), big.size() / 4);
    // Writing the same entries twice must give identical bytes, so nothing in the output may vary
    // from run to run.
    EXPECT_EQ(zip, WriteZip(entries));
    std::vector<ZipEntry> back;
    std::string error;
    ASSERT_TRUE(ReadZip("t.zip", zip.data(), zip.size(), &back, &error)) << error;
    // Entries come back in written order, the empty one included.
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].name, entries[i].name);
        EXPECT_EQ(back[i].bytes, entries[i].bytes);
    }
}

TEST(Zip, OtherToolsReadWhatWeWriteAndWeReadWhatTheyWrite) {
    // Without python3 the test is skipped, not failed.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    char pattern[] = "/tmp/zip-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // 5000 repeated letters pack well while the one-byte "d" stays stored, so Python reads both
    // kinds.
    WriteFile(dir + "/ours.zip", WriteZip({{"a/b.txt", Bytes(std::string(5000, 'q'))}, {"c", Bytes("d")}}));
    // Python's zipfile checks every CRC, then writes an archive of its own (deflated, with folders
    // and a comment) for us to read.
    const CommandResult py = RunCommand(
        "cd " + dir + " && python3 -c \"import zipfile\n"
        "z = zipfile.ZipFile('ours.zip'); assert z.testzip() is None; assert z.read('a/b.txt') == b'q' * 5000\n"
        "w = zipfile.ZipFile('theirs.zip', 'w', zipfile.ZIP_DEFLATED); w.writestr('dir/', b'')\n"
        "w.writestr('dir/m.toml', b'title = 1\\n' * 300); w.comment = b'made elsewhere'; w.close()\"");
    ASSERT_EQ(py.code, 0) << py.output;
    const std::vector<uint8_t> theirs = Bytes(ReadFile(dir + "/theirs.zip"));
    std::vector<ZipEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadZip("theirs.zip", theirs.data(), theirs.size(), &entries, &error)) << error;
    // 3000 is the 10-byte line "title = 1\n" written 300 times.
    ASSERT_EQ(entries.size(), 1u);  // the folder entry is skipped
    EXPECT_EQ(entries[0].name, "dir/m.toml");
    EXPECT_EQ(entries[0].bytes.size(), 3000u);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Zip, DamagedAndHostileArchivesAreRefusedByName) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::vector<Case> cases;
    // Each spoiled case starts from a copy of this valid one-entry archive.
    const OneEntry good = Stored("m.toml", "title = 1\n");
    cases.push_back({"empty", {}, "not a .zip archive"});
    // Dropping the last byte leaves no whole end record to find.
    cases.push_back({"no end record", std::vector<uint8_t>(good.bytes.begin(), good.bytes.end() - 1), "end record is missing"});
    // Cuts inside the local header, past it, and inside the central directory.
    for (size_t cut : {size_t(10), size_t(40), good.central + 10})
        cases.push_back({"cut short", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + cut), "not a .zip"});
    auto spoil = [&](const char* what, auto change, const char* message) {
        OneEntry e = good;
        change(e);
        cases.push_back({what, e.bytes, message});
    };
    // 30 is the local header size and 6 the length of "m.toml", so this flips the body's third
    // byte; the body is stored, so only the CRC catches it.
    spoil("a flipped byte", [](OneEntry& e) { e.bytes[30 + 6 + 2] ^= 1; }, "fails its CRC check");
    // Bit 0 of the general-purpose flags at central + 8 marks an encrypted entry.
    spoil("encrypted", [](OneEntry& e) { e.bytes[e.central + 8] |= 1; }, "encrypted");
    // central + 10 holds the compression method; the reader reports an unsupported one by its
    // number.
    spoil("another method", [](OneEntry& e) { e.bytes[e.central + 10] = 12; }, "method 12");
    // 0xFFFFFFFF as the directory offset is the marker that ZIP64 records hold the real value.
    spoil("ZIP64", [](OneEntry& e) { StoreU32(&e.bytes[e.end + 16], 0xFFFFFFFF); }, "ZIP64");
    // A nonzero disk number in the end record means the archive spans several files.
    spoil("split", [](OneEntry& e) { e.bytes[e.end + 4] = 1; }, "split over several files");
    spoil("directory outside", [](OneEntry& e) { StoreU32(&e.bytes[e.end + 16], 0x7FFFFFF0); }, "directory lies outside");
    // central + 42 is the entry's local header offset, moved past the end of the file.
    spoil("data outside", [](OneEntry& e) { StoreU32(&e.bytes[e.central + 42], 0x7FFFFFF0); }, "not where its directory says");
    // The uncompressed size at central + 24 no longer matches the compressed size of 10, which a
    // stored entry must equal.
    spoil("two sizes", [](OneEntry& e) { StoreU32(&e.bytes[e.central + 24], 3); }, "two different sizes");
    // Both sizes agree at 5000, but the 10-byte body cannot supply that much.
    spoil("runs past", [](OneEntry& e) { StoreU32(&e.bytes[e.central + 20], 5000), StoreU32(&e.bytes[e.central + 24], 5000); },
          "runs past");
    // Marked deflated with an uncompressed size near 2 GiB, above the reader's limit.
    spoil("absurd size", [](OneEntry& e) { e.bytes[e.central + 10] = 8, StoreU32(&e.bytes[e.central + 24], 0x7FFFFFFF); },
          "more than 256 MiB");
    // The upper 16 bits of the external attributes at central + 38 hold a Unix mode; 0120777 is a
    // symbolic link.
    spoil("a symbolic link", [](OneEntry& e) { StoreU32(&e.bytes[e.central + 38], 0120777u << 16); }, "symbolic link");
    // Parent steps, absolute paths, a drive letter and backslash separators must all be refused.
    for (const char* name : {"../m.tom", "/m.toml", "a/../../m", "c:\\m.tom", "a\\..\\..\\m"})
        cases.push_back({name, Stored(name, "x").bytes, "named outside the archive"});
    {
        // "./a" and "a" name the same file, so the reader must see a duplicate.
        std::vector<uint8_t> twice = WriteZip({{"a", Bytes("1")}, {"./a", Bytes("2")}});
        cases.push_back({"one name twice", twice, "is in it twice"});
    }
    for (const Case& c : cases) {
        const std::string error = ReadError(c.bytes);
        EXPECT_NE(error.find("t.zip: "), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(Zip, IntrotoolBuildsFromAnArchiveAsFromItsManifest) {
    char pattern[] = "/tmp/zip-tool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, tool = INTROTOOL_PATH, player = std::string(INTRO_BINARY_DIR) + "/intro";
    const std::string manifest = std::string(INTRO_SOURCE_DIR) + "/examples/everything.toml";
    auto run = [&](const std::string& args) { return RunCommand("cd " + dir + " && " + tool + " " + args); };

    // Two archives of the same manifest must match byte for byte.
    ASSERT_EQ(run("zip " + manifest + " -o e.zip").code, 0);
    ASSERT_EQ(run("zip " + manifest + " -o again.zip").code, 0);
    EXPECT_EQ(ReadFile(dir + "/e.zip"), ReadFile(dir + "/again.zip"));  // nothing of the day in it
    // The examples name ../assets/: the archive keeps both folders, so those names still hold.
    ASSERT_EQ(run("build e.zip -o from-zip --player " + player).code, 0);
    ASSERT_EQ(run("build " + manifest + " -o from-manifest --player " + player).code, 0);
    EXPECT_EQ(ReadFile(dir + "/from-zip"), ReadFile(dir + "/from-manifest"));
    const CommandResult check = run("check e.zip --player " + player);
    EXPECT_EQ(check.code, 0) << check.output;
    EXPECT_NE(check.output.find("check: 0 errors, 0 warnings"), std::string::npos) << check.output;

    // A manifest inside an archive reads only that archive: names leaving it are refused, nothing
    // on this disk is taken into the player.
    WriteFile(dir + "/secret.txt", Bytes("not for the player"));
    struct Hostile {
        const char* text;
        const char* message;
    };
    // An absolute path, a path that climbs out, and a name the archive lacks each fail, and no
    // player file is left behind.
    for (const Hostile& h : {Hostile{"[texts]\ntext1 = { file = \"/etc/hostname\" }\n", "outside the archive"},
                             Hostile{"[texts]\ntext1 = { file = \"../secret.txt\" }\n", "leaves the archive"},
                             Hostile{"[payloads]\nlogo = \"missing.png\"\n", "is not in the archive"}}) {
        WriteFile(dir + "/h.zip", WriteZip({{"manifest.toml", Bytes(h.text)}}));
        const CommandResult r = run("build h.zip -o hostile --player " + player);
        EXPECT_EQ(r.code, 1) << h.text;
        EXPECT_NE(r.output.find(h.message), std::string::npos) << r.output;
        EXPECT_NE(access((dir + "/hostile").c_str(), F_OK), 0);
    }
    // With two .toml files and no way to pick one, the build is refused and both names are listed.
    WriteFile(dir + "/two.zip", WriteZip({{"a.toml", Bytes("title = \"a\"\n")}, {"b.toml", Bytes("title = \"b\"\n")}}));
    EXPECT_NE(run("build two.zip -o x --player " + player).output.find("several manifests (a.toml, b.toml)"),
              std::string::npos);
    // The zip command itself refuses a manifest that names a file by an absolute path, and writes
    // no archive.
    WriteFile(dir + "/abs.toml", Bytes("[texts]\ntext1 = { file = \"" + dir + "/secret.txt\" }\n"));
    const CommandResult absolute = run("zip abs.toml -o abs.zip");
    EXPECT_EQ(absolute.code, 1);
    EXPECT_NE(absolute.output.find("by an absolute path"), std::string::npos) << absolute.output;
    EXPECT_NE(access((dir + "/abs.zip").c_str(), F_OK), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}
