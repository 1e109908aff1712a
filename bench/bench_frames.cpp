// Whole frames through the real driver on the headless back end: RunIntro over a container built
// in memory, timed between the frame hooks of a steady stretch of frames (start-up, set-up and the
// first frames are left out). Each workload is timed twice: "frame" with the headless flip copying
// the frame once (the present's cost: SDL_UpdateTexture copies it the same way), and "draw" with
// the headless back end told not to copy, which leaves the clear and the effects alone.
//
// Workloads, each at 1280 x 720, 1920 x 1080 and 3840 x 2160, full screen in RGB565 (the player's
// format) and, through the headless back end's full-screen format switch, in XRGB8888:
//   everything  examples/everything.toml (colour background, eight moving bars, border bars, the
//               3D starfield, the logo in wobble mode 2, both main sine scrollers, both scrolling
//               text lines) with its object replaced by a 500-point sphere made here, whose bobs
//               reach 191 pixels (the largest the projection gives), most of them blended
//   default     assets/default.toml, the production the player embeds
// Beside them a memcpy of a 32-bit frame and of a frame of the workload's own format, measured in
// the same run; the table at the end gives every frame as a multiple of both.
//
// Every frame is drawn with each thread count of --threads=LIST (default: 1 and the processor's
// count), named .../tN; the table adds each count's speed-up over one thread. Each frame also
// reports cpu_us, the processor time per frame of all its threads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "driver/driver.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "production/production.hpp"

namespace {

constexpr int kWarmUpFrames = 20;
constexpr int kMeasuredFrames = 40;

struct Size {
    int w, h;
};
const Size kSizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
const PixelFormat kFormats[] = {PixelFormat::Rgb565, PixelFormat::Xrgb8888};

const char* FormatName(PixelFormat f) { return f == PixelFormat::Rgb565 ? "565" : "8888"; }
int BytesPerPixel(PixelFormat f) { return f == PixelFormat::Rgb565 ? 2 : 4; }
std::string SizeName(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

std::string SourcePath(const std::string& relative) {
    std::string path = __FILE__;
    return path.substr(0, path.rfind('/')) + "/../" + relative;
}

// 500 points on a sphere of radius 300 (a Fibonacci spiral, so they spread evenly), in three
// scales: with the object at depth offset 0 the nearest bobs of the largest scale are
// 168 * 165 / 145 = 191 pixels. Fades give alphas from 255 down to 136; one bob in eight is opaque.
std::string SphereObject() {
    constexpr int kPoints = 500;
    constexpr double kRadius = 300.0;
    const int scales[] = {165, 125, 85};
    std::string text = "sphere of 500 bobs\n";
    for (int i = 0; i < kPoints; ++i) {
        const double y = 1.0 - 2.0 * (i + 0.5) / kPoints;
        const double r = std::sqrt(1.0 - y * y);
        const double a = i * 2.399963229728653;  // the golden angle
        const int x = int(std::lround(kRadius * r * std::cos(a)));
        const int z = int(std::lround(kRadius * r * std::sin(a)));
        const int fade = i % 8 == 0 ? 0 : (i * 37) % 120;
        char line[64];
        std::snprintf(line, sizeof line, "DATA %d,%d,%d,%d,%d,%d\n", x, int(std::lround(kRadius * y)), z, i % 8,
                      scales[i % 3], fade);
        text += line;
    }
    return text;
}

bool Set(ContainerImage& image, const char* field, const std::string& value, std::string* error) {
    const FieldInfo* info = FindField(field);
    if (info == nullptr) {
        *error = std::string("no field ") + field;
        return false;
    }
    return SetFieldFromText(image, *info, value, error);
}

// The container of a workload at a size; empty (with the reason in error) when it cannot be made.
std::vector<uint8_t> Production(const std::string& work, Size size, std::string* error) {
    ContainerImage image = NewContainer(kDefaultMusicArea);
    const std::string manifest = work == "everything" ? "examples/everything.toml" : "assets/default.toml";
    if (!ApplyManifest(SourcePath(manifest), image, error)) return {};
    if (!Set(image, "width", std::to_string(size.w), error) || !Set(image, "height", std::to_string(size.h), error))
        return {};
    if (work == "everything") {
        const std::string object = SphereObject();
        if (!Set(image, "bob_offset_z", "0", error) ||
            !WritePayload(image, *FindPayloadSlot("object"), std::vector<uint8_t>(object.begin(), object.end()),
                          PackMode::Auto, error))
            return {};
    }
    return image.bytes;
}

// The processor time of the whole process (every drawing thread), in seconds.
double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Times the frames from the hook of frame kWarmUpFrames to that of kWarmUpFrames + kMeasuredFrames,
// on the clock and in processor time. On a shared machine the processor time of one thread is the
// steadier measure of a frame's work (waiting for the processor is left out); with more threads it
// is the work of all of them, not the time a frame takes.
struct FrameClock {
    std::chrono::steady_clock::time_point start;
    double startCpu = 0.0;
    double seconds = 0.0, cpuSeconds = 0.0;
    static void OnFrame(const Surface&, int index, void* user) {
        auto* self = static_cast<FrameClock*>(user);
        const auto now = std::chrono::steady_clock::now();
        const double cpu = ProcessSeconds();
        if (index == kWarmUpFrames) {
            self->start = now;
            self->startCpu = cpu;
        }
        if (index == kWarmUpFrames + kMeasuredFrames) {
            self->seconds = std::chrono::duration<double>(now - self->start).count();
            self->cpuSeconds = cpu - self->startCpu;
        }
    }
};

void WholeFrames(benchmark::State& state, const std::string& work, PixelFormat format, Size size, bool present,
                 int threads) {
    std::string error;
    const std::vector<uint8_t> container = Production(work, size, &error);
    if (container.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    SetDrawThreads(threads);
    double cpu = 0.0;
    int runs = 0;
    for (auto _ : state) {
        FrameClock clock;
        HeadlessReset();
        HeadlessSetFullScreenFormat(format);
        HeadlessSetFrameCopy(present);
        HeadlessPressButtonAfterFrames(kWarmUpFrames + kMeasuredFrames + 1);
        HeadlessSetFrameHook(&FrameClock::OnFrame, &clock);
        const int code = RunIntro(container.data(), container.size());
        HeadlessSetFrameHook(nullptr, nullptr);
        if (code != 0 || clock.seconds <= 0.0) {
            state.SkipWithError("the production did not run its frames");
            break;
        }
        state.SetIterationTime(clock.seconds / kMeasuredFrames);
        cpu += clock.cpuSeconds / kMeasuredFrames;
        ++runs;
    }
    if (runs > 0) state.counters["cpu_us"] = cpu / runs * 1e6;  // processor time per frame
    SetDrawThreads(0);
    HeadlessReset();
}

void FrameMemcpy(benchmark::State& state, PixelFormat format, Size size) {
    CopyFrameBytes(state, size_t(size.w) * size_t(size.h) * size_t(BytesPerPixel(format)));
}

std::string FrameKey(const char* kind, const std::string& work, PixelFormat f, Size s, int threads) {
    return std::string(kind) + "/" + work + "/" + FormatName(f) + "/" + SizeName(s) + "/t" + std::to_string(threads);
}

// The counts of --threads=LIST (removed from argv), or 1 and the processor's count.
std::vector<int> ThreadCounts(int* argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--threads=", 10) != 0) continue;
        for (const char* p = argv[i] + 10; *p != '\0';) {
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            if (end == p || n < 1 || n > 64) {
                std::fprintf(stderr, "bench_frames: --threads takes counts 1 to 64 separated by commas\n");
                std::exit(2);
            }
            counts.push_back(int(n));
            p = *end == ',' ? end + 1 : end;
        }
        for (int j = i; j + 1 < *argc; ++j) argv[j] = argv[j + 1];
        --*argc;
        --i;
    }
    if (counts.empty()) {
        counts.push_back(1);
        if (DrawThreads() > 1) counts.push_back(DrawThreads());
    }
    return counts;
}
std::string MemcpyKey(PixelFormat f, Size s) { return std::string("memcpy/") + FormatName(f) + "/" + SizeName(s); }

}  // namespace

int main(int argc, char** argv) {
    // bench/web_frames.mjs times the same frames in a browser: it takes the workload from here.
    if (argc == 3 && std::strcmp(argv[1], "--write-everything-1080p") == 0) {
        std::string error;
        const std::vector<uint8_t> container = Production("everything", {1920, 1080}, &error);
        if (container.empty() || !WriteFileAtomically(argv[2], container, 0644, &error)) {
            std::fprintf(stderr, "bench_frames: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    const char* works[] = {"everything", "default"};
    const std::vector<int> threadCounts = ThreadCounts(&argc, argv);
    for (Size s : kSizes) {
        for (PixelFormat f : kFormats) {
            benchmark::RegisterBenchmark(MemcpyKey(f, s).c_str(), FrameMemcpy, f, s)->Unit(benchmark::kMicrosecond);
            for (const char* w : works)
                for (bool present : {true, false})
                    for (int n : threadCounts)
                        benchmark::RegisterBenchmark(FrameKey(present ? "frame" : "draw", w, f, s, n).c_str(),
                                                     WholeFrames, std::string(w), f, s, present, n)
                            ->UseManualTime()
                            ->Iterations(2)
                            ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    std::printf("\n%-32s %9s %9s %9s %9s | %9s %9s | %9s %9s | %8s\n", "per frame (us; x = ratio)", "frame",
                "draw", "memcpy32", "memcpy=", "frame x32", "draw x32", "frame x=", "draw x=", "speed-up");
    for (Size s : kSizes)
        for (PixelFormat f : kFormats)
            for (const char* w : works)
                for (int n : threadCounts) {
                    const std::string frame = FrameKey("frame", w, f, s, n), draw = FrameKey("draw", w, f, s, n);
                    const std::string m32 = MemcpyKey(PixelFormat::Xrgb8888, s), same = MemcpyKey(f, s);
                    if (!t.count(frame) || !t.count(draw) || !t.count(m32) || !t.count(same)) continue;
                    // Speed-up of the whole frame (present included) over one thread, when that was run.
                    const std::string single = FrameKey("frame", w, f, s, 1);
                    const double speedUp = t.count(single) ? t[single] / t[frame] : 0.0;
                    std::printf("%-32s %9.1f %9.1f %9.1f %9.1f | %9.2f %9.2f | %9.2f %9.2f | %8.2f\n",
                                (std::string(w) + "/" + FormatName(f) + "/" + SizeName(s) + "/t" + std::to_string(n))
                                    .c_str(),
                                t[frame], t[draw], t[m32], t[same], t[frame] / t[m32], t[draw] / t[m32],
                                t[frame] / t[same], t[draw] / t[same], speedUp);
                }
    std::printf("memcpy32: one memcpy of a 32-bit frame of that size; memcpy=: of a frame of the workload's format\n"
                "targets on every core: everything at 1920x1080 at most 6 x memcpy32 and at 3840x2160 at most\n"
                "12000 us (frame, present included); default at most 1.0 x memcpy= (draw)\n");
    benchmark::Shutdown();
    return 0;
}
