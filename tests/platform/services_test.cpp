// The plain services of the platform layer: random numbers, memory blocks, files, virtual memory
// and the host-library registry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace {

// Seeding with 1234 twice must give the same 50 draws. A neighbouring seed 1235 matches a draw by
// chance only about one time in 1001, since the bound 1000 is inclusive, so fewer than 5 matches
// in 50 are expected.
TEST(Random, ReproducibleInclusiveAndUnbiased) {
    SeedRandom(1234);
    std::vector<int32_t> first;
    for (int i = 0; i < 50; ++i) first.push_back(RandomInt(1000));
    SeedRandom(1234);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(RandomInt(1000), first[size_t(i)]);
    SeedRandom(1235);
    int same = 0;
    for (int i = 0; i < 50; ++i) same += RandomInt(1000) == first[size_t(i)];
    EXPECT_LT(same, 5);

    // 0..2 inclusive, each about a third; a biased or off-by-one generator misses one of them.
    int counts[3] = {};
    for (int i = 0; i < 30000; ++i) {
        int32_t v = RandomInt(2);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 2);
        ++counts[v];
    }
    // 30000 draws over three values give about 10000 each. The spread is sqrt(30000·⅓·⅔) ≈ 82, so
    // 400 is roughly five standard deviations.
    for (int c : counts) EXPECT_NEAR(c, 10000, 400);
    // A zero or negative bound yields 0 instead of failing.
    EXPECT_EQ(RandomInt(0), 0);
    EXPECT_EQ(RandomInt(-5), 0);
    // With the largest int32 bound, the count of possible values, bound + 1, does not fit in
    // int32; the result must still not come out negative.
    int32_t big = RandomInt(0x7FFFFFFF);
    EXPECT_GE(big, 0);
}

// AllocBlock gives zero-filled memory, and even a zero-byte request gets a non-null pointer. The
// test frees blocks with a single ReleaseAllBlocks call.
TEST(Blocks, ZeroFilledUntilReleased) {
    auto* p = static_cast<uint8_t*>(AllocBlock(4096));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
    EXPECT_NE(AllocBlock(0), nullptr);
    ReleaseAllBlocks();
}

TEST(Files, OpenReadAndRefuse) {
    char path[] = "/tmp/platform_files_XXXXXX";
    // mkstemp rewrites the XXXXXX in place, so path then names the real file.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hello", 5), 5);
    close(fd);
    int f = OpenFileRead(path);
    ASSERT_GE(f, 0);
    EXPECT_EQ(FileLength(f), 5);
    char buffer[8] = {};
    EXPECT_TRUE(ReadWholeFile(f, buffer, 5));
    EXPECT_STREQ(buffer, "hello");
    // ReadWholeFile succeeds only when the full count can be read; 6 bytes from a 5-byte file
    // fails, and a closed handle fails too.
    EXPECT_FALSE(ReadWholeFile(f, buffer, 6));  // more than the file holds
    CloseFile(f);
    EXPECT_FALSE(ReadWholeFile(f, buffer, 1));
    unlink(path);
    EXPECT_EQ(OpenFileRead("/nonexistent/file"), -1);
    // A directory is refused like a missing file.
    EXPECT_EQ(OpenFileRead("/tmp"), -1);
    std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    // The trailing '/' lets file names be appended directly.
    EXPECT_EQ(folder.back(), '/');
}

TEST(VirtualMemory, ReserveCommitProtectDecommitRelease) {
    const size_t size = 64 * 1024;
    auto* base = static_cast<uint8_t*>(ReserveMemory(nullptr, size, true));
    ASSERT_NE(base, nullptr);
    EXPECT_LE(reinterpret_cast<uintptr_t>(base) + size, uintptr_t(1) << 32);
    // Committing 100 bytes makes the whole page at base + 4096 usable, so its last byte, 4096 +
    // 4095, can be written.
    ASSERT_TRUE(CommitMemory(base + 4096, 100));  // widened to the whole page
    base[4096 + 4095] = 7;
    EXPECT_TRUE(ProtectMemory(base + 4096, 4096, 0x02));
    EXPECT_EQ(base[4096 + 4095], 7);
    EXPECT_TRUE(ProtectMemory(base + 4096, 4096, 0x04 | 0x200));
    // A single accepted value passes; 0x03 is refused.
    EXPECT_FALSE(ProtectMemory(base + 4096, 4096, 0x03));  // not a protection value
    DecommitMemory(base + 4096, 4096);
    ASSERT_TRUE(CommitMemory(base + 4096, 4096));
    // After a decommit, committing again gives zeroed memory, so the earlier 7 is gone.
    EXPECT_EQ(base[4096 + 4095], 0);  // committed again: zeros
    // The same address cannot be reserved twice; after release it can.
    EXPECT_EQ(ReserveMemory(base, size, true), nullptr);
    // A size of 0 releases the whole reservation, after which the same address can be reserved
    // again.
    ReleaseMemory(base, 0);
    void* again = ReserveMemory(base, size, true);
    EXPECT_EQ(again, base);
    ReleaseMemory(again, 0);
    EXPECT_FALSE(CommitMemory(base, 4096));  // not a reservation any more
}

int Answer() { return 42; }

TEST(Libraries, RegistryMatchesNamesWithoutCase) {
    // The second entry has no name and can be reached only through ordinal 9.
    const HostFunction functions[] = {{"Answer", 7, reinterpret_cast<void*>(&Answer)},
                                      {nullptr, 9, reinterpret_cast<void*>(&Answer)}};
    RegisterHostLibrary("Host.DLL", functions, 2);
    // Library names match without regard to case ("Host.DLL", "host.dll", "HOST.dll"), but
    // function names are case-sensitive.
    void* lib = LoadHostLibrary("host.dll");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(FindHostFunction(lib, "Answer"), reinterpret_cast<void*>(&Answer));
    EXPECT_EQ(FindHostFunction(lib, "answer"), nullptr);
    EXPECT_EQ(FindHostOrdinal(lib, 9), reinterpret_cast<void*>(&Answer));
    EXPECT_EQ(FindHostOrdinal(lib, 8), nullptr);
    EXPECT_EQ(LoadHostLibrary("other.dll"), nullptr);
    FreeHostLibrary(lib);
    UnregisterHostLibrary("HOST.dll");
    EXPECT_EQ(LoadHostLibrary("host.dll"), nullptr);
    // Once the library is unregistered, its old handle finds nothing.
    EXPECT_EQ(FindHostFunction(lib, "Answer"), nullptr);  // an old handle stays safe
}

}  // namespace
