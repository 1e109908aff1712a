// The example productions, as built by the build: each runs headless and draws a picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "production/preview.hpp"
#include "production/production.hpp"

TEST(Examples, EachRendersAPicture) {
    const std::filesystem::path folder = INTRO_BINARY_DIR "/examples";
    int seen = 0;
    // Manifests are listed from the source folder, but each is checked through the player of the
    // same stem in the binary folder: examples/foo.toml is read from
    // INTRO_BINARY_DIR/examples/foo.
    for (const auto& manifest : std::filesystem::directory_iterator(INTRO_SOURCE_DIR "/examples")) {
        if (manifest.path().extension() != ".toml") continue;
        const std::string name = manifest.path().stem().string();
        SCOPED_TRACE(name);
        std::vector<uint8_t> container;
        std::string error;
        ASSERT_TRUE(ReadPlayerContainer((folder / name).string(), &container, &error)) << error;
        size_t lit = 0, pixels = 0;
        // Only index 59, the 60th frame, is measured. lit counts bright channel values, not
        // pixels: at 640 x 360 there are 230,400 pixels, so more than 4,608 values above 16 must
        // be found.
        ASSERT_EQ(RenderFrames(container, 60, [&](const Surface& frame, int index) {
                      if (index != 59) return;
                      for (uint8_t v : SurfaceToRgb(frame)) lit += v > 16;
                      pixels = size_t(frame.width) * frame.height;
                  }),
                  0);
        EXPECT_GT(lit, pixels / 50) << "frame 60 is nearly blank";
        ++seen;
    }
    // Keeps an empty examples folder from passing with no case run.
    EXPECT_GT(seen, 0);
}
