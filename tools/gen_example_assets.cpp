// gen_example_assets: the example production's logo, its eight ball images and its vector-bob
// object, all made in code.
//
//   gen_example_assets [output folder]      (default: examples/assets, run from the source folder)
//
// logo.png      the word INTRO in chunky bevelled letters with a vertical gradient and an outline,
//               on black (black is transparent where the logo is drawn)
// ball0..7.png  shaded spheres of eight colours, 32 x 32 on black
// object.txt    a torus of bobs ("Data x, y, z, ball, scale, fade" lines), ball colour by ring
//
// Nothing may be pure black inside a shape: in a 16-bit display every colour darker than one step
// of RGB565 turns into the transparent key, so every shaded colour keeps a floor.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kSlotBytes = 10240;  // ball images and the object text each have this much room

struct Image {
    int width, height;
    std::vector<uint8_t> rgb;  // width * height * 3
    Image(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3, 0) {}
    void Set(int x, int y, double r, double g, double b) {
        uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        p[0] = uint8_t(std::clamp(std::lround(r), 0L, 255L));
        p[1] = uint8_t(std::clamp(std::lround(g), 0L, 255L));
        p[2] = uint8_t(std::clamp(std::lround(b), 0L, 255L));
    }
};

bool WritePng(const std::string& path, const Image& image) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "gen_example_assets: cannot write %s\n", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::fprintf(stderr, "gen_example_assets: libpng failed on %s\n", path.c_str());
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, &image.rgb[size_t(y) * size_t(image.width) * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

long FileSize(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -1;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

// ---- Logo ----------------------------------------------------------------------------------------

// 5 x 7 cell shapes of the letters, '#' filled.
constexpr const char* kGlyphI[7] = {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"};
constexpr const char* kGlyphN[7] = {"#...#", "##..#", "##..#", "#.#.#", "#..##", "#..##", "#...#"};
constexpr const char* kGlyphT[7] = {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."};
constexpr const char* kGlyphR[7] = {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"};
constexpr const char* kGlyphO[7] = {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."};

Image MakeLogo() {
    constexpr int kCell = 12, kGap = 16, kMargin = 8;
    const char* const* word[] = {kGlyphI, kGlyphN, kGlyphT, kGlyphR, kGlyphO};
    const int letters = 5;
    const int width = 2 * kMargin + letters * 5 * kCell + (letters - 1) * kGap;
    const int height = 2 * kMargin + 7 * kCell;
    Image image(width, height);

    // The letters' shape, one pixel at a time; cells are slightly rounded at their outer corners.
    std::vector<uint8_t> mask(size_t(width) * size_t(height), 0);
    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && mask[size_t(y) * size_t(width) + size_t(x)] != 0;
    };
    for (int l = 0; l < letters; ++l) {
        const int left = kMargin + l * (5 * kCell + kGap);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (word[l][row][col] != '#') continue;
                for (int y = 0; y < kCell; ++y)
                    for (int x = 0; x < kCell; ++x)
                        mask[size_t(kMargin + row * kCell + y) * size_t(width) + size_t(left + col * kCell + x)] = 1;
            }
    }

    constexpr int kBevel = 3, kOutline = 3;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (inside(x, y)) {
                // Gradient from gold at the top to a deep magenta at the bottom.
                const double t = double(y - kMargin) / (7 * kCell - 1);
                double r = 255 - 40 * t, g = 215 - 190 * t, b = 60 + 120 * t;
                // Bevel: lit from the top left, shadowed towards the bottom right.
                bool lit = false, shade = false;
                for (int d = 1; d <= kBevel; ++d) {
                    lit = lit || !inside(x - d, y) || !inside(x, y - d);
                    shade = shade || !inside(x + d, y) || !inside(x, y + d);
                }
                double k = lit && !shade ? 1.35 : shade && !lit ? 0.55 : 1.0;
                // A thin bright band across the middle of every letter, a classic chrome touch.
                if (y == kMargin + 7 * kCell / 2 || y == kMargin + 7 * kCell / 2 + 1) k *= 1.25;
                image.Set(x, y, std::max(r * k, 40.0), std::max(g * k, 24.0), std::max(b * k, 40.0));
                continue;
            }
            // Outline: outside the letters but within a few pixels of them, dark blue to white.
            int nearest = kOutline + 1;
            for (int dy = -kOutline; dy <= kOutline; ++dy)
                for (int dx = -kOutline; dx <= kOutline; ++dx)
                    if (inside(x + dx, y + dy)) nearest = std::min(nearest, std::max(std::abs(dx), std::abs(dy)));
            if (nearest <= kOutline) {
                const double v = nearest == 1 ? 1.0 : nearest == 2 ? 0.6 : 0.3;
                image.Set(x, y, 20 + 60 * v, 30 + 90 * v, 90 + 160 * v);
            }
        }
    }
    return image;
}

// ---- Balls ---------------------------------------------------------------------------------------

Image MakeBall(double red, double green, double blue) {
    constexpr int kSize = 32;
    constexpr double kRadius = 15.5;
    Image image(kSize, kSize);
    // Light from the upper left, in front of the screen.
    const double lx = -0.45, ly = -0.55, lz = 0.70;
    const double ln = std::sqrt(lx * lx + ly * ly + lz * lz);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double nx = (x + 0.5 - kSize / 2.0) / kRadius, ny = (y + 0.5 - kSize / 2.0) / kRadius;
            const double rr = nx * nx + ny * ny;
            if (rr > 1.0) continue;
            const double nz = std::sqrt(1.0 - rr);
            const double diffuse = std::max(0.0, (nx * lx + ny * ly + nz * lz) / ln);
            // Specular: the reflection of the light about the normal, seen from straight ahead.
            const double dot = (nx * lx + ny * ly + nz * lz) / ln;
            const double rz = 2 * dot * nz - lz / ln;
            const double specular = std::pow(std::max(0.0, rz), 24.0);
            const double k = 0.28 + 0.80 * diffuse;
            image.Set(x, y, std::max(red * k + 255 * specular, 24.0), std::max(green * k + 255 * specular, 24.0),
                      std::max(blue * k + 255 * specular, 24.0));
        }
    return image;
}

// ---- Object --------------------------------------------------------------------------------------

std::string MakeTorus() {
    constexpr int kAround = 24, kTube = 12;
    constexpr double kMajor = 230, kMinor = 75;
    std::string text = "generated by tools/gen_example_assets: do not edit\n";
    text += "FX   = 3DBobs\nName = Torus\n";
    for (int i = 0; i < kAround; ++i) {
        const double u = 2 * kPi * i / kAround;
        for (int j = 0; j < kTube; ++j) {
            const double v = 2 * kPi * j / kTube;
            const long x = std::lround((kMajor + kMinor * std::cos(v)) * std::cos(u));
            const long y = std::lround((kMajor + kMinor * std::cos(v)) * std::sin(u));
            const long z = std::lround(kMinor * std::sin(v));
            // Colour bands run around the ring; the inner side of the tube is faded a little.
            const int ball = i % 8;
            const int fade = std::cos(v) < -0.5 ? 70 : 0;
            text += "Data " + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ", " +
                    std::to_string(ball) + ", 30, " + std::to_string(fade) + "\n";
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "examples/assets";
    bool ok = WritePng(folder + "/logo.png", MakeLogo());

    const double colours[8][3] = {{230, 40, 40},  {240, 140, 30}, {235, 220, 40}, {50, 200, 70},
                                  {40, 200, 220}, {50, 90, 240},  {170, 70, 230}, {215, 215, 225}};
    for (int i = 0; i < 8 && ok; ++i) {
        const std::string path = folder + "/ball" + std::to_string(i) + ".png";
        ok = WritePng(path, MakeBall(colours[i][0], colours[i][1], colours[i][2]));
        if (ok && FileSize(path) >= long(kSlotBytes)) {
            std::fprintf(stderr, "gen_example_assets: %s is %ld bytes, the slot holds %zu\n", path.c_str(), FileSize(path),
                         kSlotBytes);
            ok = false;
        }
    }

    const std::string object = MakeTorus();
    // The text needs a NUL after it inside its area when stored plain.
    if (ok && object.size() >= kSlotBytes) {
        std::fprintf(stderr, "gen_example_assets: the object text is %zu bytes, at most %zu fit\n", object.size(),
                     kSlotBytes - 1);
        ok = false;
    }
    if (ok) {
        const std::string path = folder + "/object.txt";
        FILE* file = std::fopen(path.c_str(), "wb");
        ok = file != nullptr && std::fwrite(object.data(), 1, object.size(), file) == object.size();
        if (file != nullptr) ok = std::fclose(file) == 0 && ok;
        if (!ok) std::fprintf(stderr, "gen_example_assets: cannot write %s\n", path.c_str());
    }
    if (ok) std::printf("gen_example_assets: wrote logo, 8 balls and a %zu-byte object into %s\n", object.size(), folder.c_str());
    return ok ? 0 : 1;
}
