// The preview's live side: the folder watch sees a file replaced by a rename and one written in
// place, and nothing else of the folder; a manifest's named files; the rebuild in memory packs a
// payload once and then takes it from the build cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "production/build_cache.hpp"
#include "production/check.hpp"
#include "production/live.hpp"
#include "production/production.hpp"

namespace {

class Live : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/live-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        StopWatching();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
    std::string dir;
};

TEST_F(Live, WatchSeesRenamesAndWritesOfWatchedFilesOnly) {
    Write("manifest.toml", "title = \"A\"\n");
    Write("text.txt", "HELLO");
    std::string error;
    ASSERT_TRUE(WatchFiles({dir + "/manifest.toml", dir + "/text.txt", dir + "/later.png"}, &error)) << error;
    EXPECT_FALSE(WatchedFilesChanged(50));
    Write("other.txt", "not watched");
    EXPECT_FALSE(WatchedFilesChanged(50));
    Write("manifest.new", "title = \"B\"\n");  // an editor's save: a new file renamed over the old
    ASSERT_EQ(std::rename((dir + "/manifest.new").c_str(), (dir + "/manifest.toml").c_str()), 0);
    EXPECT_TRUE(WatchedFilesChanged(500));
    EXPECT_FALSE(WatchedFilesChanged(50));
    std::ofstream(dir + "/text.txt", std::ios::app) << " WORLD";  // written in place
    EXPECT_TRUE(WatchedFilesChanged(500));
    Write("later.png", "appears");  // a named file that did not exist yet
    EXPECT_TRUE(WatchedFilesChanged(500));
    // A new watch list on the same descriptor: the old names are no longer watched.
    ASSERT_TRUE(WatchFiles({dir + "/manifest.toml"}, &error));
    WatchedFilesChanged(0);
    Write("text.txt", "AGAIN");
    EXPECT_FALSE(WatchedFilesChanged(50));
}

TEST_F(Live, ManifestNamesItsFiles) {
    Write("manifest.toml",
          "title = \"A\"\n[texts]\ntext1 = \"INLINE\"\ntext2 = { file = \"t2.txt\" }\n"
          "[payloads]\nfont16 = \"f16.png\"\nfont32 = { ttf = \"sub/x.ttf\", size = 32 }\nlogo = \"\"\n"
          "music = { file = \"/abs/m.xm\", pack = true }\n");
    const std::vector<std::string> files = ManifestNamedFiles(dir + "/manifest.toml");
    const std::vector<std::string> want = {dir + "/manifest.toml", dir + "/t2.txt", dir + "/f16.png", dir + "/sub/x.ttf",
                                           "/abs/m.xm"};
    EXPECT_EQ(files, want);
    Write("manifest.toml", "title = = broken\n");
    EXPECT_EQ(ManifestNamedFiles(dir + "/manifest.toml"), std::vector<std::string>{dir + "/manifest.toml"});
}

TEST_F(Live, RebuildPacksOnceThenUsesTheCache) {
    Write("payload.txt", std::string(3000, 'A') + std::string(3000, 'B'));
    Write("manifest.toml", "title = \"ONE\"\n[payloads]\nobject = { file = \"payload.txt\", pack = true }\n");
    const ContainerImage base = NewContainer(4096);
    ClearBuildCache();
    ContainerImage first, second;
    std::string error;
    ASSERT_TRUE(RebuildInMemory(dir + "/manifest.toml", base, &first, &error)) << error;
    EXPECT_EQ(GetBuildCacheStats().packs, 1u);
    Write("manifest.toml", "title = \"TWO\"\n[payloads]\nobject = { file = \"payload.txt\", pack = true }\n");
    ASSERT_TRUE(RebuildInMemory(dir + "/manifest.toml", base, &second, &error)) << error;
    EXPECT_EQ(GetBuildCacheStats().packs, 1u);
    EXPECT_EQ(GetBuildCacheStats().packHits, 1u);
    EXPECT_EQ(GetText(second, BlockDAT, Settings::Title, Settings::TitleBytes), "TWO");
    bool packed = false;
    EXPECT_EQ(ReadPayload(second, *FindPayloadSlot("object"), &packed), ReadPayload(first, *FindPayloadSlot("object"), &packed));
    EXPECT_TRUE(packed);
    // A failed rebuild leaves the caller's image alone.
    Write("manifest.toml", "title = \"" + std::string(40, 'X') + "\"\n");
    ContainerImage kept = second;
    EXPECT_FALSE(RebuildInMemory(dir + "/manifest.toml", base, &kept, &error));
    EXPECT_EQ(kept.bytes, second.bytes);
    EXPECT_NE(error.find("manifest.toml:1:"), std::string::npos) << error;
}

TEST(ByteSizes, ParseTheBudgetForms) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t bytes;
    };
    const Case cases[] = {{"65536", true, 65536},  {"64k", true, 65536},       {"64K", true, 65536},
                          {"64KiB", true, 65536},  {"1.44M", true, 1509949},   {"2MB", true, 2097152},
                          {"0", false, 0},         {"", false, 0},             {"12q", false, 0},
                          {"-5k", false, 0},       {"k", false, 0},            {"1e30", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t bytes = 0;
        EXPECT_EQ(ParseByteSize(c.text, &bytes), c.ok);
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

}  // namespace
