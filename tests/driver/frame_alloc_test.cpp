// The frame loop allocates nothing: malloc, calloc and realloc are counted (this executable
// replaces them with counting wrappers over glibc's own) while whole productions run steady
// frames through the real driver on the headless back end. Sanitizer builds bring their own
// allocator, so there the test is skipped.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "production/production.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define INTRO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define INTRO_OWN_ALLOCATOR 1
#endif
#endif

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

#if !defined(INTRO_OWN_ALLOCATOR)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);

void* malloc(size_t size) {
    if (counting) ++allocations;
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    if (counting) ++allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    if (counting) ++allocations;
    return __libc_realloc(pointer, size);
}
}
#endif

namespace {

constexpr int kFirstCounted = 10, kLastCounted = 25;

void OnFrame(const Surface&, int index, void*) {
    if (index == kFirstCounted) counting = true;
    if (index == kLastCounted) counting = false;
}

TEST(FrameLoop, SteadyFramesAllocateNothing) {
#if defined(INTRO_OWN_ALLOCATOR)
    GTEST_SKIP() << "the sanitizer's allocator is in use";
#endif
    struct Case {
        const char* manifest;
        const char* screenMode;  // 2: full screen RGB565; 0: a window with an XRGB8888 back buffer
        int threads;             // drawing threads: 1 draws directly, more record and draw in bands
    };
    const Case cases[] = {{"examples/everything.toml", "2", 1}, {"examples/everything.toml", "0", 1},
                          {"assets/default.toml", "2", 1},      {"examples/everything.toml", "2", 3},
                          {"examples/everything.toml", "0", 3}, {"assets/default.toml", "2", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.manifest) + " screen mode " + c.screenMode + ", " + std::to_string(c.threads) +
                     " threads");
        SetDrawThreads(c.threads);
        ContainerImage image = NewContainer(kDefaultMusicArea);
        std::string error;
        ASSERT_TRUE(ApplyManifest(std::string(INTRO_SOURCE_DIR) + "/" + c.manifest, image, &error)) << error;
        for (auto [field, value] : {std::pair{"width", "640"}, {"height", "480"}, {"screen_mode", c.screenMode}})
            ASSERT_TRUE(SetFieldFromText(image, *FindField(field), value, &error)) << error;
        allocations = 0;
        HeadlessReset();
        HeadlessPressButtonAfterFrames(kLastCounted + 2);
        HeadlessSetFrameHook(&OnFrame, nullptr);
        ASSERT_EQ(RunIntro(image.bytes.data(), image.bytes.size()), 0);
        HeadlessSetFrameHook(nullptr, nullptr);
        SetDrawThreads(0);
        ASSERT_GT(HeadlessFrameCount(), kLastCounted);
        EXPECT_EQ(allocations, 0);
    }
}

}  // namespace
