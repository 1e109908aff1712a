// Vector bobs: the object (a list of BobPoint records read from a text), the ball images, and the
// per-frame rotation, depth sort, projection and drawing.
//
// State: one object singleton (the list, offsets, spins, angles) and the 101-entry ball tables
// (a texture sprite and the quad made from it per ball number). The list is built only when an
// object is loaded; drawing sorts it in place and allocates nothing.
//
// Object text: lines split at line feeds, trimmed of spaces (byte 32 only); a line whose first four
// characters upper-cased are "DATA" is one bob with six comma-separated integer fields from its
// fifth character on: x, y, z, ball, scale, fade. Every other line is ignored.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

#include "fx/fx.hpp"
#include "platform/platform.hpp"

namespace {

constexpr int kBobFields = 6;
constexpr int kDrawnBalls = 100;  // balls 0..99 are drawn; entry 100 exists but never shows
constexpr double kDepthBias = 1000.0;
constexpr int32_t kDepthFactorDivisor = 8;
constexpr double kScaleDivisor = 145.0;
constexpr double kEyeDistance = 485.0;
constexpr double kProjection = 256.0;

struct BobState {
    std::vector<BobPoint> list;
    // The lines of the text being loaded, between the split and the parse; views into the
    // caller's text, cleared before FX_LoadBobObject returns.
    std::vector<std::string_view> lines;
    int32_t ballSprite[kFxHandles] = {};
    int32_t ballQuad[kFxHandles] = {};
    float offsetX = 0, offsetY = 0, offsetZ = 0;
    float spinX = 0, spinY = 0, spinZ = 0;
    float angleX = 0, angleY = 0, angleZ = 0;
};
BobState bobs;

// Nearest integer, halves to even (the default rounding mode). Values beyond the 32-bit range
// saturate, and NaN gives INT32_MIN (as the x86 conversion instructions do): converting either
// directly would be undefined, and bobs at such places must still not be drawn inside the screen.
int32_t NearestInt(double value) {
    if (std::isnan(value)) return std::numeric_limits<int32_t>::min();
    const double r = std::nearbyint(value);
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool StartsWithData(std::string_view line) {
    if (line.size() < 4) return false;
    static constexpr char kWord[] = "DATA";
    for (int i = 0; i < 4; ++i) {
        char c = line[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kWord[i]) return false;
    }
    return true;
}

// A field as a decimal integer: spaces skipped, an optional sign, then digits up to the first
// other character. No digits read as 0; a fractional part is dropped. The value wraps modulo 2^32
// instead of overflowing.
int32_t ReadInteger(std::string_view field) {
    size_t at = 0;
    while (at < field.size() && field[at] == ' ') ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
        negative = field[at] == '-';
        ++at;
    }
    uint32_t value = 0;
    while (at < field.size() && field[at] >= '0' && field[at] <= '9') {
        value = value * 10u + static_cast<uint32_t>(field[at] - '0');
        ++at;
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

// The six fields of a bob line's values; missing fields stay 0, fields after the sixth are ignored.
void ReadBobFields(std::string_view values, int32_t (&fields)[kBobFields]) {
    std::fill(std::begin(fields), std::end(fields), 0);
    for (int k = 0; k < kBobFields; ++k) {
        const size_t comma = values.find(',');
        fields[k] = ReadInteger(values.substr(0, comma));
        if (comma == std::string_view::npos) break;
        values.remove_prefix(comma + 1);
    }
}

// The sort key: NaN depths (from NaN or infinite spins and offsets) rank below every number, so
// that the comparison stays a strict weak ordering and the sort stays inside the list.
float DepthKey(float depth) { return std::isnan(depth) ? -std::numeric_limits<float>::infinity() : depth; }

// Far to near, in place, without allocating. Equal depths keep their order: the order of ties
// is then the same with every standard library (std::sort leaves it to the library, and in the
// first frame after a load, where every depth is 0, the whole order is ties), so the browser's
// build draws what the native one draws. The list comes nearly sorted from the frame before, which
// is the case an insertion sort handles in close to one pass.
void SortFarToNear(std::vector<BobPoint>& list) {
    for (size_t i = 1; i < list.size(); ++i) {
        const BobPoint bob = list[i];
        const float key = DepthKey(bob.depth);
        size_t j = i;
        for (; j > 0 && DepthKey(list[j - 1].depth) < key; --j) list[j] = list[j - 1];
        list[j] = bob;
    }
}

void AdvanceAngle(float& angle, float spin) {
    angle = angle + spin;
    // Set back to 0, not reduced by a turn; written as "not less than" so a NaN angle resets too.
    if (!(angle < kFxTwoPi)) angle = 0.0f;
}

}  // namespace

int FX_LoadBobObject(const uint8_t* start, const uint8_t* /*end*/, const uint8_t* limit) {
    // Loading the object is the bobs' creation step, so like every other creation it takes the
    // screen size again: the size FX_Init found was taken before the display was opened.
    FX_QueryScreenSize();

    // The text runs to its first NUL; the end address does not cut it. limit is the end of the
    // buffer it lies in: an area without a NUL ends there.
    size_t length = 0;
    if (start != nullptr && limit != nullptr && limit > start) {
        const size_t room = static_cast<size_t>(limit - start);
        const void* nul = std::memchr(start, 0, room);
        length = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : room;
    }
    const std::string_view text(reinterpret_cast<const char*>(start), length);

    bobs.lines.clear();
    size_t lineStart = 0;
    for (;;) {
        const size_t feed = text.find('\n', lineStart);
        const size_t lineEnd = feed == std::string_view::npos ? text.size() : feed;
        bobs.lines.push_back(TrimSpaces(text.substr(lineStart, lineEnd - lineStart)));
        if (feed == std::string_view::npos) break;
        lineStart = feed + 1;
    }
    const int count = FX_ParseBobObject(static_cast<int>(bobs.lines.size()) - 1);
    std::vector<std::string_view>().swap(bobs.lines);
    return count;
}

int FX_ParseBobObject(int lineCount) {
    bobs.list.clear();
    int count = 0;
    const int last = std::min(lineCount, static_cast<int>(bobs.lines.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        const std::string_view line = bobs.lines[static_cast<size_t>(i)];
        if (!StartsWithData(line)) continue;
        int32_t fields[kBobFields];
        ReadBobFields(line.substr(4), fields);
        BobPoint bob{};
        bob.index = count;
        bob.x = static_cast<float>(fields[0]);
        bob.y = static_cast<float>(fields[1]);
        bob.z = static_cast<float>(fields[2]);
        bob.ball = fields[3];
        bob.scale = fields[4];
        bob.fade = fields[5];
        bobs.list.push_back(bob);
        ++count;
    }
    return count;
}

int FX_LoadBall(int ballNumber, const uint8_t* image, size_t imageBytes) {
    if (!FxHandleOk(ballNumber)) return 0;
    int32_t& quad = bobs.ballQuad[ballNumber];
    int32_t& sprite = bobs.ballSprite[ballNumber];
    if (IsQuadValid(quad)) FreeQuad(quad);
    if (IsSpriteValid(sprite)) FreeSprite(sprite);
    quad = 0;
    sprite = image != nullptr ? LoadSprite(0, image, imageBytes, SpriteKind::Texture) : 0;
    if (sprite != 0) quad = CreateQuad(sprite);
    return 0;
}

int FX_FreeBobs() {
    std::vector<BobPoint>().swap(bobs.list);
    return 0;
}

int FX_SetBobOffsetX(float value) {
    bobs.offsetX = value;
    return 0;
}
int FX_SetBobOffsetY(float value) {
    bobs.offsetY = value;
    return 0;
}
int FX_SetBobOffsetZ(float value) {
    bobs.offsetZ = value;
    return 0;
}

// Spins are given in hundredths of a radian per frame.
int FX_SetBobSpinX(float value) {
    bobs.spinX = static_cast<float>(static_cast<double>(value) / 100.0);
    return 0;
}
int FX_SetBobSpinY(float value) {
    bobs.spinY = static_cast<float>(static_cast<double>(value) / 100.0);
    return 0;
}
int FX_SetBobSpinZ(float value) {
    bobs.spinZ = static_cast<float>(static_cast<double>(value) / 100.0);
    return 0;
}

int FX_DrawBobs() {
    AdvanceAngle(bobs.angleX, bobs.spinX);
    AdvanceAngle(bobs.angleY, bobs.spinY);
    AdvanceAngle(bobs.angleZ, bobs.spinZ);
    const int32_t cx = NearestInt(bobs.offsetX);
    const int32_t cy = NearestInt(bobs.offsetY);
    const int32_t cz = NearestInt(bobs.offsetZ);

    // Far to near by the depths of the previous frame (all 0 in the first frame after a load).
    SortFarToNear(bobs.list);

    BeginQuads();
    const double cosX = std::cos(static_cast<double>(bobs.angleX)), sinX = std::sin(static_cast<double>(bobs.angleX));
    const double cosY = std::cos(static_cast<double>(bobs.angleY)), sinY = std::sin(static_cast<double>(bobs.angleY));
    const double cosZ = std::cos(static_cast<double>(bobs.angleZ)), sinZ = std::sin(static_cast<double>(bobs.angleZ));
    const double halfWidth = FX_ScreenWidth() / 2.0;
    const double halfHeight = FX_ScreenHeight() / 2.0;

    for (BobPoint& bob : bobs.list) {
        // The working values and X, Y, Z are 32-bit floats, each stored once computed.
        bob.rotY = static_cast<float>(cosX * bob.y - sinX * bob.z);
        bob.rotZ = static_cast<float>(sinX * bob.y + cosX * bob.z);
        bob.rotX = static_cast<float>(cosY * bob.x + sinY * bob.rotZ);
        const float z = static_cast<float>(-sinY * bob.x + cosY * bob.rotZ + cz);
        const float x = static_cast<float>(cosZ * bob.rotX - sinZ * bob.rotY + cx);
        const float y = static_cast<float>(sinZ * bob.rotX + cosZ * bob.rotY + cy);

        // The depth factor only sets the size: 255 at the eye's side, shrinking by 1 per 8 units.
        const int32_t t = NearestInt(static_cast<double>(z) + kDepthBias);
        const int32_t b = std::clamp<int32_t>(255 - t / kDepthFactorDivisor, 0, 255);
        const float scaleFactor = static_cast<float>(bob.scale / kScaleDivisor);
        const int32_t size = NearestInt(b * static_cast<double>(scaleFactor));
        const int32_t d = std::max<int32_t>(NearestInt(static_cast<double>(z) + kEyeDistance), 0);
        bob.depth = z;
        if (d <= 0 || size < 2 || bob.ball < 0 || bob.ball >= kDrawnBalls) continue;

        // The offsets count twice: inside X and Y before the divide, and again on the screen.
        const int32_t sx = NearestInt(x * kProjection / d + halfWidth + cx);
        const int32_t sy = NearestInt(y * kProjection / d + halfHeight + cy);
        const int32_t quad = bobs.ballQuad[bob.ball];
        if (!IsQuadValid(quad)) continue;
        const int64_t left = int64_t{sx} - size / 2;
        const int64_t top = int64_t{sy} - size / 2;
        // A corner beyond the 32-bit range lies wholly off every surface (size is at most INT32_MAX).
        if (left < INT32_MIN || left > INT32_MAX || top < INT32_MIN || top > INT32_MAX) continue;
        ZoomQuad(quad, size, size);
        // Only the low 8 bits of 255 - fade reach the display: fade 256 is opaque, -1 invisible.
        const int alpha = static_cast<int>((255u - static_cast<uint32_t>(bob.fade)) & 0xFFu);
        DrawQuad(quad, static_cast<int>(left), static_cast<int>(top), alpha);
    }
    EndQuads();
    return 0;
}

int FX_BobCount() { return static_cast<int>(bobs.list.size()); }

BobPoint FX_GetBob(int position) {
    if (position < 0 || position >= FX_BobCount()) return {};
    return bobs.list[static_cast<size_t>(position)];
}

void FX_InitBobs() { bobs = BobState{}; }
