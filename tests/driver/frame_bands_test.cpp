// Frames drawn in bands on several threads are byte for byte the frames drawn on one: every example
// production and the default one, run through the real driver on the headless back end in both
// pixel formats, compared frame by frame with the single-threaded run. The thread counts give bands
// of 40 and 18 rows at 640 x 480 (thinner than a 32-pixel glyph, a bob or a bar, so every effect
// is cut by band edges), and the small screen has fewer rows than bands or threads, so there every
// band is a single row.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "production/production.hpp"

namespace {

constexpr int kFrames = 40;

// One hash per frame (FNV-1a over every visible byte of every row).
struct FrameHashes {
    std::vector<uint64_t> hashes;
    static void OnFrame(const Surface& frame, int, void* user) {
        uint64_t h = 1469598103934665603ull;
        const int rowBytes = frame.width * (frame.format == PixelFormat::Rgb565 ? 2 : 4);
        for (int y = 0; y < frame.height; ++y) {
            const uint8_t* row = frame.pixels + size_t(y) * size_t(frame.pitch);
            for (int i = 0; i < rowBytes; ++i) h = (h ^ row[i]) * 1099511628211ull;
        }
        static_cast<FrameHashes*>(user)->hashes.push_back(h);
    }
};

std::vector<std::string> Productions() {
    std::vector<std::string> manifests{std::string(INTRO_SOURCE_DIR) + "/assets/default.toml"};
    for (const auto& entry : std::filesystem::directory_iterator(std::string(INTRO_SOURCE_DIR) + "/examples"))
        if (entry.path().extension() == ".toml") manifests.push_back(entry.path().string());
    return manifests;
}

std::vector<uint64_t> RunFrames(const std::vector<uint8_t>& container, PixelFormat format, int threads) {
    FrameHashes frames;
    SetDrawThreads(threads);
    HeadlessReset();
    HeadlessSetFullScreenFormat(format);
    HeadlessPressButtonAfterFrames(kFrames);
    HeadlessSetFrameHook(&FrameHashes::OnFrame, &frames);
    const int code = RunIntro(container.data(), container.size());
    HeadlessSetFrameHook(nullptr, nullptr);
    SetDrawThreads(0);
    EXPECT_EQ(code, 0);
    return frames.hashes;
}

TEST(FrameBands, FramesMatchTheSingleThreadedOnesAtEveryThreadCount) {
    struct Size {
        const char* width;
        const char* height;
        std::vector<int> threads;
    };
    const Size sizes[] = {{"640", "480", {2, 3, 7}}, {"200", "24", {7, 32}}};
    for (const std::string& manifest : Productions()) {
        for (const Size& size : sizes) {
            ContainerImage image = NewContainer(kDefaultMusicArea);
            std::string error;
            ASSERT_TRUE(ApplyManifest(manifest, image, &error)) << error;
            // Full screen, so that the back buffer has the size asked for and the format below.
            for (auto [field, value] : {std::pair{"width", size.width}, {"height", size.height}, {"screen_mode", "2"}})
                ASSERT_TRUE(SetFieldFromText(image, *FindField(field), value, &error)) << error;
            for (PixelFormat format : {PixelFormat::Rgb565, PixelFormat::Xrgb8888}) {
                const std::vector<uint64_t> reference = RunFrames(image.bytes, format, 1);
                ASSERT_EQ(reference.size(), size_t(kFrames));
                for (int threads : size.threads) {
                    SCOPED_TRACE(manifest + " at " + size.width + "x" + size.height + ", " +
                                 (format == PixelFormat::Rgb565 ? "RGB565" : "XRGB8888") + ", " +
                                 std::to_string(threads) + " threads");
                    const std::vector<uint64_t> banded = RunFrames(image.bytes, format, threads);
                    ASSERT_EQ(banded.size(), reference.size());
                    for (size_t f = 0; f < reference.size(); ++f) EXPECT_EQ(banded[f], reference[f]) << "frame " << f;
                }
            }
        }
    }
    HeadlessReset();
}

// The thread count: a forced count is kept until the default is asked for again, and the workers
// of one count end before those of the next begin (a run after a change draws the same frames).
TEST(FrameBands, ThreadCountIsForcedAndReturnsToTheDefault) {
    const int defaultCount = DrawThreads();
    EXPECT_GE(defaultCount, 1);
    EXPECT_LE(defaultCount, 64);
    struct Case {
        int asked, expected;
    };
    const Case cases[] = {{1, 1}, {5, 5}, {64, 64}, {1000, 64}, {0, defaultCount}, {-3, defaultCount}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        SetDrawThreads(c.asked);
        EXPECT_EQ(DrawThreads(), c.expected);
    }
    SetDrawThreads(0);
}

}  // namespace
