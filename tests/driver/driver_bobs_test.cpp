// The driver's vector bobs, over whole headless runs of containers made in the test: which block
// field reaches which offset and spin, windowed negation, packed payloads, the object area's end,
// and the logo's slices drawn after the bobs closed the frame's quad bracket.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <vector>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "fx/fx.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tests/support/image_fixtures.hpp"
#include "production/production.hpp"

namespace {

constexpr uint32_t kRed = 0x0000FF;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x << ", " << r.y << ") " << r.width << " x " << r.height;
}
Rect RedRect(const Surface& s) {
    const uint32_t red = ConvertColour(kRed, s.format);
    int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (ReadPixel(s, x, y) == red) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void WriteSlot(ContainerImage& c, const char* slot, const std::vector<uint8_t>& data, PackMode mode = PackMode::Plain) {
    std::string error;
    EXPECT_TRUE(WritePayload(c, *FindPayloadSlot(slot), data, mode, &error)) << error;
}
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Screen mode 2 is full screen; below 2 a window whose drawing surface is 640 x 480.
ContainerImage BobContainer(int screenMode, int width, int height, const std::string& object,
                            PackMode mode = PackMode::Plain) {
    ContainerImage c = NewContainer(kDefaultMusicArea);
    SetInt32(c, BlockDAT, Settings::ScreenMode, screenMode);
    SetInt32(c, BlockDAT, Settings::Width, width);
    SetInt32(c, BlockDAT, Settings::Height, height);
    SetInt32(c, BlockDAT, Settings::FlagBobs, 1);
    if (!object.empty()) WriteSlot(c, "object", Bytes(object), mode);
    WriteSlot(c, "ball0", image_fixtures::SolidPng(8, 8, kRed), mode);
    return c;
}

struct Frame {
    Rect red;
    int bobCount;
    std::vector<uint32_t> pixels;  // kept only when asked
};
struct Capture {
    bool keepPixels = false;
    std::vector<Frame> frames;
};
void Record(const Surface& s, int, void* user) {
    auto* capture = static_cast<Capture*>(user);
    Frame f{RedRect(s), FX_BobCount(), {}};
    if (capture->keepPixels)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) f.pixels.push_back(PixelToColour(ReadPixel(s, x, y), s.format));
    capture->frames.push_back(std::move(f));
}

// The library's screen size in a window is the desktop's; a 640 x 480 desktop keeps it equal to
// the window's drawing surface.
std::vector<Frame> RunFrames(const ContainerImage& c, int frames, bool keepPixels = false) {
    Capture capture{keepPixels, {}};
    HeadlessReset();
    HeadlessSetDesktopSize(640, 480);
    HeadlessPressButtonAfterFrames(frames);
    HeadlessSetFrameHook(&Record, &capture);
    EXPECT_EQ(RunIntro(c.bytes.data(), c.bytes.size()), 0);
    HeadlessSetFrameHook(nullptr, nullptr);
    return std::move(capture.frames);
}

TEST(DriverBobs, PositionFieldsBecomeOffsetsNegatedInAWindow) {
    struct Case {
        const char* name;
        int screenMode, width, height;
        int32_t offsetX, offsetY, offsetZ;
        Rect drawn;
    };
    const Case cases[] = {
        // Offsets -50.0 and 20.0: sx = -50 * 256 / 485 + 320 - 50 = 243.6, sy = 20 * 256 / 485 + 260 = 270.6.
        {"window", 0, 1280, 720, 50, -20, 0, {179, 206, 130, 130}},
        {"full screen ignores x and y", 2, 1280, 720, 50, -20, 0, {575, 295, 130, 130}},
        // Z 100: b = 255 - 1100 / 8 = 118.
        {"z is used as it stands", 2, 1280, 720, 0, 0, 100, {581, 301, 118, 118}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerImage image = BobContainer(c.screenMode, c.width, c.height, "Data 0,0,0,0,145,0");
        SetInt32(image, Block3DO, Bobs::OffsetX, c.offsetX);
        SetInt32(image, Block3DO, Bobs::OffsetY, c.offsetY);
        SetInt32(image, Block3DO, Bobs::OffsetZ, c.offsetZ);
        const std::vector<Frame> frames = RunFrames(image, 1);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].red, c.drawn);
    }
}

TEST(DriverBobs, RotationFieldsReachZThenYThenX) {
    // A quarter turn per frame through one field at a time; each axis moves its test bob elsewhere.
    const float quarter = static_cast<float>(std::numbers::pi / 2 * 100);
    struct Case {
        uint32_t field;
        const char* object;
        Rect drawn;
    };
    const Case cases[] = {
        // Z turns x into y: sy = 100 * 256 / 485 + 360 = 412.8.
        {Bobs::SpinZ, "Data 100,0,0,0,145,0", {575, 348, 130, 130}},
        // Y turns x into -z: b = 255 - 900 / 8 = 143.
        {Bobs::SpinY, "Data 100,0,0,0,145,0", {569, 289, 143, 143}},
        // X turns y into z: b = 118.
        {Bobs::SpinX, "Data 0,100,0,0,145,0", {581, 301, 118, 118}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        ContainerImage image = BobContainer(2, 1280, 720, c.object);
        SetFloat32(image, Block3DO, c.field, quarter);
        const std::vector<Frame> frames = RunFrames(image, 1);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].red, c.drawn);
    }
}

TEST(DriverBobs, PackedObjectAndBallDrawLikePlainOnes) {
    const std::string object = "Name = Pair\nData -100,0,0,0,145,0\nData 100,0,200,0,145,0\n";
    const std::vector<Frame> plain = RunFrames(BobContainer(2, 640, 480, object, PackMode::Plain), 3);
    const ContainerImage packed = BobContainer(2, 640, 480, object, PackMode::Packed);
    ASSERT_EQ(LoadU32(packed.bytes.data() + packed.layout.contentOffset[Block3DO] + Bobs::Object),
              LoadU32(reinterpret_cast<const uint8_t*>("KLUV")));
    const std::vector<Frame> unpacked = RunFrames(packed, 3);
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(unpacked.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(plain[i].bobCount, 2);
        EXPECT_EQ(unpacked[i].bobCount, 2);
        EXPECT_EQ(plain[i].red, unpacked[i].red);
        EXPECT_NE(plain[i].red, Rect{});
    }
}

TEST(DriverBobs, AnObjectAreaWithoutNulEndsAtTheAreaEnd) {
    // The area is full: 511 bob lines, spaces, and "Dat" in its last bytes. Ball 0's area follows
    // with "a 1,2,3": read on past the area's end, the text would gain a 512th bob.
    const std::string line = "Data 0,0,0,-1,145,0\n";
    std::string object;
    for (int i = 0; i < 511; ++i) object += line;
    object += std::string(kBobObjectBytes - object.size() - 3, ' ') + "Dat";
    ASSERT_EQ(object.size(), kBobObjectBytes);
    ContainerImage image = BobContainer(2, 640, 480, object);
    WriteSlot(image, "ball0", Bytes("a 1,2,3"));
    // The length word says less than the text: the text is never cut there.
    SetInt32(image, Block3DO, Bobs::ObjectLength, 20);
    const std::vector<Frame> frames = RunFrames(image, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bobCount, 511);
}

TEST(DriverBobs, AllZeroBlockDrawsNothing) {
    const std::vector<Frame> frames = RunFrames(BobContainer(2, 640, 480, ""), 3, true);
    ASSERT_EQ(frames.size(), 3u);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.bobCount, 0);
        EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](uint32_t p) { return p == 0; }));
    }
}

TEST(DriverBobs, WobblingLogoIsDrawnAfterTheBobsClosedTheBracket) {
    // The bob sits left of the logo: sx = -400 * 256 / 485 + 640 = 428.9.
    ContainerImage image = BobContainer(2, 1280, 720, "Data -400,0,0,0,145,0");
    const uint32_t white = 0xFFFFFF;
    std::string error;
    ASSERT_TRUE(WritePayload(image, *FindPayloadSlot("logo"), image_fixtures::SolidPng(200, 50, white),
                             PackMode::Plain, &error)) << error;
    SetInt32(image, BlockLG0, Logo::Mode, 2);
    SetInt32(image, BlockDAT, Settings::FlagLogo, 1);
    const std::vector<Frame> frames = RunFrames(image, 2, true);
    ASSERT_EQ(frames.size(), 2u);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.red, (Rect{364, 295, 130, 130}));
        const auto at = [&](int x, int y) { return f.pixels[size_t(y) * 1280 + size_t(x)]; };
        EXPECT_EQ(at(640, 336), white) << "slice 1";
        EXPECT_EQ(at(640, 384), white) << "slice 49";
        EXPECT_EQ(at(640, 335), 0u) << "row 0 is not a slice";
    }
}

TEST(DriverBobs, ExampleProductionLoadsItsTorusAndBalls) {
    ContainerImage image = NewContainer(kDefaultMusicArea);
    std::string error;
    ASSERT_TRUE(ApplyManifest(std::string(INTRO_SOURCE_DIR) + "/examples/showcase.toml", image, &error)) << error;
    ASSERT_EQ(GetInt32(image, BlockDAT, Settings::FlagBobs), 1);
    const std::vector<Frame> frames = RunFrames(image, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].bobCount, 288);
}

}  // namespace
