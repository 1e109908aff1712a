// Starfields: the one layered 2D starfield and the one rotating 3D starfield.
//
// State: each field's parameters and its star list (built once at creation, walked in order every
// frame), and the 11 star-layer colours. The 2D list is sorted by depth so that slow stars are
// drawn first and fast ones over them. Drawing writes single pixels (and, for near 3D stars, small
// boxes and circles) straight into the back buffer; every write goes through the clipped 2D
// drawing of the platform, so a star can never land outside the surface whatever the parameters.
// Positions and angles are 32-bit floats stored after every step; trigonometry is done in double
// on those stored values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fx/fx.hpp"
#include "fx/numbers.hpp"
#include "platform/platform.hpp"

namespace {

// More stars than this cannot be told apart on any screen, and a count read from a patched block
// could otherwise ask for gigabytes: creation stops at a million.
constexpr int kMaxStars = 1000000;
constexpr int kLayerColours = 11;

struct Starfield2D {
    int32_t left = 0, top = 0, width = 0, height = 0;
    float speed = 0.0f;
    float direction = 0.0f;
    uint32_t layerColours[kLayerColours] = {};
    std::vector<Star2D> stars;
};

struct Starfield3D {
    float speed = 0.0f;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t halfWidth = 0, halfHeight = 0;
    float angleX = 0.0f, angleY = 0.0f, angleZ = 0.0f;
    float rotationX = 0.0f, rotationY = 0.0f, rotationZ = 0.0f;
    std::vector<Star3D> stars;
};

struct StarfieldState {
    Starfield2D flat;
    Starfield3D deep;
};
StarfieldState starState;

uint32_t Grey(int level) {
    const uint32_t g = static_cast<uint32_t>(level < 0 ? 0 : level > 255 ? 255 : level);
    return g | g << 8 | g << 16;
}

// The layer colour of a star: entry (integer part of depth). A depth below 1 (the speed value given
// to layer-0 stars, 0.5 in the intro) takes entry 0; a depth beyond 10 (or NaN, from a hostile
// speed) would index past the table, so the index is held to 0..10.
uint32_t LayerColour(float depth) {
    if (!(depth >= 1.0f)) return starState.flat.layerColours[0];
    if (depth >= 10.0f) return starState.flat.layerColours[10];
    return starState.flat.layerColours[static_cast<int>(depth)];
}

int StarCount(int count) { return count < 1 ? 0 : count > kMaxStars ? kMaxStars : count; }

}  // namespace

void FX_InitStarfields() {
    starState.flat = Starfield2D{};
    starState.deep = Starfield3D{};
}

uint32_t FX_StarLayerColour(int layer) {
    if (layer < 0 || layer >= kLayerColours) return 0;
    return starState.flat.layerColours[layer];
}

// ---- 2D ----------------------------------------------------------------------------------------

int FX_CreateStarfield2D(int count, int layers, float speed, int left, int top, int width, int height) {
    FX_QueryScreenSize();
    Starfield2D& f = starState.flat;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.speed = speed;
    if (layers > 10) layers = 10;
    if (layers < 1) layers = 1;

    // The stars start in 0..width x 0..height, not offset by the area's corner: the wrap-around of
    // the first frame brings the ones above and left of the area into it. Draws per star: x, y, layer.
    f.stars.clear();
    const int stars = StarCount(count);
    f.stars.reserve(static_cast<size_t>(stars));
    for (int i = 0; i < stars; ++i) {
        Star2D star;
        star.x = static_cast<float>(RandomInt(width));
        star.y = static_cast<float>(RandomInt(height));
        const int layer = RandomInt(layers);
        star.depth = layer == 0 ? speed : static_cast<float>(layer);
        f.stars.push_back(star);
    }

    const int step = 240 / layers;
    for (int k = 1; k <= layers; ++k) f.layerColours[k] = Grey(k * step + 15);

    // Equal depths keep their creation order (any order would do; this one is reproducible).
    std::stable_sort(f.stars.begin(), f.stars.end(),
                     [](const Star2D& a, const Star2D& b) { return a.depth < b.depth; });
    return 0;
}

int FX_SetStarLayerColour(int layer, uint32_t colour) {
    if (layer >= 1 && layer <= 10) starState.flat.layerColours[layer] = colour;
    return 0;
}

int FX_SetStarDirection(float angle) {
    starState.flat.direction = angle;
    return 0;
}

int FX_DrawStarfield2D() {
    Starfield2D& f = starState.flat;
    const double angle = static_cast<double>(f.direction) * static_cast<double>(kFxPi) / 360.0;
    const float dx = static_cast<float>(std::cos(angle));
    const float dy = static_cast<float>(std::sin(angle));
    // The area's edges as floats; the sums are made in 64 bits so hostile corners cannot overflow.
    const float leftEdge = static_cast<float>(f.left);
    const float topEdge = static_cast<float>(f.top);
    const float rightEdge = static_cast<float>(static_cast<int64_t>(f.left) + f.width);
    const float bottomEdge = static_cast<float>(static_cast<int64_t>(f.top) + f.height);
    const float width = static_cast<float>(f.width);
    const float height = static_cast<float>(f.height);
    const float screenRight = static_cast<float>(FX_ScreenWidth()) - 1.0f;
    const float screenBottom = static_cast<float>(FX_ScreenHeight()) - 1.0f;

    BeginDraw(0);
    for (Star2D& star : f.stars) {
        const float step = star.depth * f.speed;
        star.x = star.x + dx * step;
        star.y = star.y + dy * step;
        // In this order, each test on the values left by the one before: a star that leaves
        // sideways comes back at a random height and is then inside vertically.
        if (star.x > rightEdge) {
            star.x = star.x - width;
            star.y = static_cast<float>(static_cast<int64_t>(f.top) + RandomInt(f.height));
        }
        if (star.x < leftEdge) {
            star.x = star.x + width;
            star.y = static_cast<float>(static_cast<int64_t>(f.top) + RandomInt(f.height));
        }
        if (star.y > bottomEdge) {
            star.y = star.y - height;
            star.x = static_cast<float>(static_cast<int64_t>(f.left) + RandomInt(f.width));
        }
        if (star.y < topEdge) {
            star.y = star.y + height;
            star.x = static_cast<float>(static_cast<int64_t>(f.left) + RandomInt(f.width));
        }
        // Strictly inside a one-pixel margin of the library's screen (NaN fails every test).
        if (star.x > 1.0f && star.x < screenRight && star.y > 1.0f && star.y < screenBottom)
            PlotPixel(RoundToInt(star.x), RoundToInt(star.y), LayerColour(star.depth));
    }
    EndDraw();
    return 0;
}

int FX_FreeStarfield2D() {
    starState.flat.stars.clear();
    starState.flat.stars.shrink_to_fit();
    return 0;
}

// ---- 3D ----------------------------------------------------------------------------------------

int FX_CreateStarfield3D(int count, float speed, int left, int top, int right, int bottom) {
    FX_QueryScreenSize();
    Starfield3D& f = starState.deep;
    f.speed = speed;
    f.left = left;
    f.top = top;
    f.right = right;
    f.bottom = bottom;
    f.halfWidth = ClampToInt((static_cast<int64_t>(right) - left) / 2);
    f.halfHeight = ClampToInt((static_cast<int64_t>(bottom) - top) / 2);
    // Angle Y of 4.6 radians turns the stars' direction of travel (their x axis) almost onto the
    // viewing axis, so they come towards the viewer slightly off-centre.
    f.angleX = 0.0f;
    f.angleY = 4.6f;
    f.angleZ = 0.0f;
    f.rotationX = f.rotationY = f.rotationZ = 0.0f;

    f.stars.clear();
    const int stars = StarCount(count);
    f.stars.reserve(static_cast<size_t>(stars));
    for (int i = 0; i < stars; ++i) {
        Star3D star{};
        star.x = static_cast<float>(RandomInt(10000) - 5000);
        star.y = static_cast<float>(RandomInt(10000) - 5000);
        star.z = static_cast<float>(RandomInt(10000) - 5000);
        f.stars.push_back(star);
    }
    return 0;
}

int FX_SetStarRotationX(float speed) {
    starState.deep.rotationX = speed / 100.0f;
    return 0;
}
int FX_SetStarRotationY(float speed) {
    starState.deep.rotationY = speed / 100.0f;
    return 0;
}
int FX_SetStarRotationZ(float speed) {
    starState.deep.rotationZ = speed / 100.0f;
    return 0;
}

namespace {
// One turn of an angle: a full circle or more starts again at 0. There is no lower wrap.
void Turn(float& angle, float speed) {
    angle = angle + speed;
    if (angle >= kFxTwoPi) angle = 0.0f;
}

// Star size from brightness: b x 0.01f rounded (the float 0.01 lies just below 0.01, so 150 gives
// 1.4999999 and stays 1, and 250 gives 2.4999999 and stays 2).
int SizeFromBrightness(int b) {
    if (b <= 50) return 0;
    if (b <= 150) return 1;
    if (b <= 250) return 2;
    return 3;
}
}  // namespace

int FX_DrawStarfield3D() {
    Starfield3D& f = starState.deep;
    Turn(f.angleX, f.rotationX);
    Turn(f.angleY, f.rotationY);
    Turn(f.angleZ, f.rotationZ);
    const double cosX = std::cos(static_cast<double>(f.angleX)), sinX = std::sin(static_cast<double>(f.angleX));
    const double cosY = std::cos(static_cast<double>(f.angleY)), sinY = std::sin(static_cast<double>(f.angleY));
    const double cosZ = std::cos(static_cast<double>(f.angleZ)), sinZ = std::sin(static_cast<double>(f.angleZ));
    const double centreX = static_cast<double>(f.left) + f.halfWidth;
    const double centreY = static_cast<double>(f.top) + f.halfHeight;

    BeginDraw(0);
    for (Star3D& star : f.stars) {
        star.x = star.x - f.speed;
        if (star.x < -5000.0f) star.x = 5000.0f;
        const double x = star.x, y = star.y, z = star.z;
        star.ry = static_cast<float>(cosX * y - sinX * z);
        star.rz = static_cast<float>(sinX * y + cosX * z);
        star.rx = static_cast<float>(cosY * x + sinY * star.rz);
        const float depth = static_cast<float>(-sinY * x + cosY * star.rz);
        const float px = static_cast<float>(cosZ * star.rx - sinZ * star.ry);
        const float py = static_cast<float>(sinZ * star.rx + cosZ * star.ry);
        // A hostile speed can push a star to infinity (or NaN); such a star has no place on screen.
        if (!std::isfinite(depth) || !std::isfinite(px) || !std::isfinite(py)) continue;

        const int32_t n = RoundToInt(static_cast<double>(depth) + 1000.0);
        int32_t b = 255 - n / 22;
        b = b < 0 ? 0 : b > 255 ? 255 : b;
        const int size = SizeFromBrightness(b);
        // Behind the viewer (or on the eye plane): not drawn, and never divided by.
        const int32_t q = RoundToInt(static_cast<double>(depth) + 278.0);
        if (q <= 0) continue;
        const int32_t sx = RoundToInt(px * 256.0 / q + centreX);
        const int32_t sy = RoundToInt(py * 256.0 / q + centreY);
        if (sx < f.left || sx >= f.right || sy < f.top || sy >= f.bottom) continue;
        const uint32_t colour = Grey(b + 50);
        if (size == 0)
            PlotPixel(sx, sy, colour);
        else if (size == 1)
            FillBox2x2(sx, sy, colour);
        else
            FillCircle(sx, sy, size, colour);
    }
    EndDraw();
    return 0;
}
