// Frames drawn in horizontal bands on several threads.
//
// Between BeginFrame and DrawFrame every drawing operation aimed at the back buffer is recorded
// instead of drawn: the effects advance their state once, on the calling thread, exactly as when
// drawing directly. Off-screen sprites are still drawn at once, since later operations read them;
// the largest such drawing, a quad into a render target, is shared out in bands of the target's
// rows right away. DrawFrame then replays the whole list once per band, each band clipped to its
// own rows, the bands shared out among the calling thread and the workers. Every operation
// computes each pixel from that pixel's previous value and its own arguments alone (texel choice
// from the distance to the quad's top, circle spans from the distance to the centre, strips from
// their own rows), so a pixel sees the same operations in the same order whatever band it lies
// in: the frame is byte for byte the one drawn directly.
//
// State: the recorded list (its memory kept from frame to frame, so a steady frame allocates
// nothing) with the surfaces it reads, the thread count, and the pool of workers with one quad
// scratch per participant. A surface the list reads that is about to change (a sprite drawn into
// or freed after it was shown) has the list drawn first, so the noted operations see it as it
// was. With one thread nothing is recorded and the operations draw directly, as they always did;
// the web build (no shared memory from a file:// page) always has one thread.
#include <algorithm>
#include <cstdlib>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif
#if defined(__unix__)
#include <csignal>
#endif

#include "platform/blit.hpp"
#include "platform/internal.hpp"

namespace {

#if !defined(__EMSCRIPTEN__)
constexpr int kMaxThreads = 64;
// More bands than threads, handed out one at a time, so that a thread whose bands hold the heavy
// effects (bobs in the middle, scrollers near the bottom) is helped by the others.
constexpr int kBandsPerThread = 4;
#endif

enum class Op : uint8_t { Clear, Blit, RowFills, Strips, Rects, Quad, Span, Circle };

// One recorded operation. Copies and fills are clipped to the back buffer when recorded; quads,
// spans and circles keep their own coordinates (the texel and span choice depend on them).
struct Command {
    Op op;
    bool keyed;
    int32_t alpha;
    uint32_t pixel;
    Surface source;
    int32_t sx, sy, w, h;   // clipped source rectangle; quad: zoomed size in w, h
    int64_t x, y;           // destination; span: its first column; circle: its centre
    int64_t x1;             // span: the column after its last; circle: the radius
    uint32_t firstStrip;    // strips, rectangles: index into their list
    int32_t stripCount;
};

struct Band {
    int64_t y0, y1;
};

struct BandState {
    int threads = 0;  // 0 until first asked: then INTRO_THREADS or the processor's count
    bool recording = false;
    std::vector<Command> commands;
    std::vector<SpriteStrip> strips;
    std::vector<SpriteRect> rects;
    // The pixels of every surface the noted operations read (sprites, all off-screen): one of them
    // changing or going away before the bands are drawn draws them first.
    std::vector<const uint8_t*> sources;
    // The job the threads share: a list of operations drawn onto a target in bands of its rows.
    Surface target;
    const Command* jobCommands = nullptr;
    size_t jobCount = 0;
    int bandCount = 0;
    int64_t bandRows = 0;
#if !defined(__EMSCRIPTEN__)
    std::vector<std::thread> workers;
    std::vector<QuadScratch*> scratch;  // [0] the calling thread's, [i] worker i's
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    uint64_t generation = 0;
    int busyWorkers = 0;
    bool stopping = false;
    std::atomic<int> nextBand{0};
#endif
};
BandState bands;

int DefaultThreads() {
#if defined(__EMSCRIPTEN__)
    return 1;
#else
    if (const char* text = std::getenv("INTRO_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1) return int(std::min<long>(n, kMaxThreads));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : int(std::min<unsigned>(cores, kMaxThreads));
#endif
}

#if !defined(__EMSCRIPTEN__)
// The band's view of a command: everything clipped to rows y0..y1-1 of the target.
void Replay(const Command& c, const Surface& target, const Band& band, QuadScratch* scratch) {
    // A view of the band's rows: row y of the target is row y - y0 of the view, and every
    // operation clips to the view as it clips to any surface.
    Surface view = target;
    view.pixels = target.pixels + size_t(band.y0) * size_t(target.pitch);
    view.height = int32_t(band.y1 - band.y0);
    switch (c.op) {
        case Op::Clear:
            FillSurface(view, c.pixel);
            break;
        case Op::Blit:
        case Op::RowFills: {
            const int64_t top = std::max<int64_t>(c.y, band.y0), bottom = std::min<int64_t>(c.y + c.h, band.y1);
            if (top >= bottom) break;
            const int sy = int(c.sy + (top - c.y)), h = int(bottom - top), dy = int(top - band.y0);
            if (c.op == Op::Blit) BlitRect(c.source, c.sx, sy, c.w, h, view, int(c.x), dy, c.keyed);
            else FillRowsFromSource(c.source, c.sx, sy, c.w, h, view, int(c.x), dy);
            break;
        }
        case Op::Strips:
            BlitStripsKeyed(c.source, bands.strips.data() + c.firstStrip, c.stripCount, view, band.y0);
            break;
        case Op::Rects:
            BlitRectsKeyed(c.source, bands.rects.data() + c.firstStrip, c.stripCount, view, band.y0);
            break;
        case Op::Quad:
            if (c.y >= band.y1 || c.y + c.h <= band.y0) break;
            DrawQuadPixels(view, c.source, int(c.x), c.y - band.y0, c.w, c.h, c.alpha, scratch);
            break;
        case Op::Span:
            if (c.y < band.y0 || c.y >= band.y1) break;
            FillSpan(view, c.x, c.x1, c.y - band.y0, c.pixel);
            break;
        case Op::Circle:
            if (c.y + c.x1 < band.y0 || c.y - c.x1 >= band.y1) break;
            FillCircleOn(view, c.x, c.y - band.y0, c.x1, c.pixel);
            break;
    }
}

void DrawBand(int index, QuadScratch* scratch) {
    const int64_t y0 = int64_t(index) * bands.bandRows;
    const Band band{y0, std::min<int64_t>(y0 + bands.bandRows, bands.target.height)};
    if (band.y0 >= band.y1) return;
    for (size_t i = 0; i < bands.jobCount; ++i) Replay(bands.jobCommands[i], bands.target, band, scratch);
}

void TakeBands(QuadScratch* scratch) {
    for (int i; (i = bands.nextBand.fetch_add(1, std::memory_order_relaxed)) < bands.bandCount;) DrawBand(i, scratch);
}

// `seen` is the generation current when the worker starts: it waits for the next frame, not
// mistaking an earlier one (the count goes on across worker sets) for work.
void Worker(int index, uint64_t seen) {
#if defined(__unix__)
    // Stop signals stay with the main thread, whose handler and frame loop expect them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
#endif
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(bands.mutex);
            bands.wake.wait(lock, [&] { return bands.stopping || bands.generation != seen; });
            if (bands.stopping) return;
            seen = bands.generation;
        }
        TakeBands(bands.scratch[size_t(index)]);
        std::lock_guard<std::mutex> lock(bands.mutex);
        if (--bands.busyWorkers == 0) bands.finished.notify_one();
    }
}

void StartWorkers() {
    const int count = bands.threads - 1;
    bands.scratch.resize(size_t(count) + 1, nullptr);
    for (QuadScratch*& s : bands.scratch)
        if (s == nullptr) s = CreateQuadScratch();
    bands.stopping = false;
    for (int i = 1; i <= count; ++i) bands.workers.emplace_back(Worker, i, bands.generation);
}

void StopWorkers() {
    {
        std::lock_guard<std::mutex> lock(bands.mutex);
        bands.stopping = true;
    }
    bands.wake.notify_all();
    for (std::thread& t : bands.workers) t.join();
    bands.workers.clear();
    for (QuadScratch* s : bands.scratch) DestroyQuadScratch(s);
    bands.scratch.clear();
    bands.stopping = false;
}

// A process that leaves without PlatformEnd (exit from elsewhere) still joins its idle workers.
struct WorkerReaper {
    ~WorkerReaper() { StopWorkers(); }
};
WorkerReaper reaper;
#endif

void NoteSource(const Surface& source) {
    if (std::find(bands.sources.begin(), bands.sources.end(), source.pixels) == bands.sources.end())
        bands.sources.push_back(source.pixels);
}

Command& NewCommand(Op op) {
    bands.commands.push_back(Command{});
    Command& c = bands.commands.back();
    c.op = op;
    return c;
}

}  // namespace

int DrawThreads() {
    if (bands.threads == 0) bands.threads = DefaultThreads();
    return bands.threads;
}

void SetDrawThreads(int count) {
#if defined(__EMSCRIPTEN__)
    (void)count;
#else
    const int wanted = count <= 0 ? DefaultThreads() : std::min(count, kMaxThreads);
    if (wanted == bands.threads) return;
    StopWorkers();
    bands.threads = wanted;
#endif
}

void BeginFrame() {
    bands.commands.clear();
    bands.strips.clear();
    bands.rects.clear();
    bands.sources.clear();
    bands.recording = DrawThreads() > 1 && !SurfaceEmpty(BackBuffer());
}

#if !defined(__EMSCRIPTEN__)
namespace {
// Draws `count` operations onto `target` in bands, on the workers and this thread, and returns when
// every band is done.
void RunJob(const Surface& target, const Command* commands, size_t count) {
    if (count == 0 || SurfaceEmpty(target)) return;
    if (bands.workers.empty()) StartWorkers();
    const int64_t wanted = std::min<int64_t>(int64_t(bands.threads) * kBandsPerThread, target.height);
    bands.target = target;
    bands.jobCommands = commands;
    bands.jobCount = count;
    bands.bandRows = (target.height + wanted - 1) / wanted;
    bands.bandCount = int((target.height + bands.bandRows - 1) / bands.bandRows);
    bands.nextBand.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(bands.mutex);
        bands.busyWorkers = int(bands.workers.size());
        ++bands.generation;
    }
    bands.wake.notify_all();
    TakeBands(bands.scratch[0]);
    std::unique_lock<std::mutex> lock(bands.mutex);
    bands.finished.wait(lock, [] { return bands.busyWorkers == 0; });
}
}  // namespace
#endif

void DrawFrame() {
    if (!bands.recording) return;
    bands.recording = false;
#if !defined(__EMSCRIPTEN__)
    RunJob(BackBuffer(), bands.commands.data(), bands.commands.size());
#endif
}

bool RecordingFrame() { return bands.recording; }

void BeforeChanging(const Surface& surface) {
    if (!bands.recording || surface.pixels == nullptr) return;
    if (std::find(bands.sources.begin(), bands.sources.end(), surface.pixels) != bands.sources.end()) DrawFrame();
}

void EndDrawThreads() {
    bands.recording = false;
    bands.commands.clear();
    bands.strips.clear();
    bands.rects.clear();
    bands.sources.clear();
#if !defined(__EMSCRIPTEN__)
    StopWorkers();
#endif
}

void RecordClear(uint32_t pixel) { NewCommand(Op::Clear).pixel = pixel; }

namespace {
// Clips a copy from src to the back buffer once, as BlitRect would; false when nothing is left.
bool RecordCopy(Op op, const Surface& src, int sx, int sy, int w, int h, int dx, int dy, bool keyed) {
    const Surface& back = BackBuffer();
    if (SurfaceEmpty(src) || SurfaceEmpty(back)) return false;
    int64_t csx = sx, csy = sy, cw = w, ch = h, cdx = dx, cdy = dy;
    if (!ClipCopy(csx, csy, cw, ch, cdx, cdy, src.width, src.height, back.width, back.height)) return false;
    NoteSource(src);
    Command& c = NewCommand(op);
    c.source = src;
    c.keyed = keyed;
    c.sx = int32_t(csx);
    c.sy = int32_t(csy);
    c.w = int32_t(cw);
    c.h = int32_t(ch);
    c.x = cdx;
    c.y = cdy;
    return true;
}
}  // namespace

void RecordBlit(const Surface& src, int sx, int sy, int w, int h, int dx, int dy, bool keyed) {
    RecordCopy(Op::Blit, src, sx, sy, w, h, dx, dy, keyed);
}

void RecordRowFills(const Surface& src, int sx, int sy, int w, int h, int dx, int dy) {
    RecordCopy(Op::RowFills, src, sx, sy, w, h, dx, dy, false);
}

void RecordStrips(const Surface& src, const SpriteStrip* strips, int count) {
    if (count <= 0) return;
    NoteSource(src);
    Command& c = NewCommand(Op::Strips);
    c.source = src;
    c.firstStrip = uint32_t(bands.strips.size());
    c.stripCount = count;
    bands.strips.insert(bands.strips.end(), strips, strips + count);
}

void RecordRects(const Surface& src, const SpriteRect* rects, int count) {
    if (count <= 0) return;
    NoteSource(src);
    Command& c = NewCommand(Op::Rects);
    c.source = src;
    c.firstStrip = uint32_t(bands.rects.size());
    c.stripCount = count;
    bands.rects.insert(bands.rects.end(), rects, rects + count);
}

namespace {
Command QuadCommand(const Surface& texture, int x, int y, int width, int height, int alpha) {
    Command c{};
    c.op = Op::Quad;
    c.source = texture;
    c.x = x;
    c.y = y;
    c.w = width;
    c.h = height;
    c.alpha = alpha;
    return c;
}
}  // namespace

void RecordQuad(const Surface& texture, int x, int y, int width, int height, int alpha) {
    if ((alpha & 255) == 0 || width <= 0 || height <= 0 || SurfaceEmpty(texture)) return;
    NoteSource(texture);
    bands.commands.push_back(QuadCommand(texture, x, y, width, height, alpha));
}

void DrawQuadInBands(Surface& target, const Surface& texture, int x, int y, int width, int height, int alpha) {
#if defined(__EMSCRIPTEN__)
    DrawQuadPixels(target, texture, x, y, width, height, alpha);
#else
    if ((alpha & 255) == 0 || width <= 0 || height <= 0 || SurfaceEmpty(texture)) return;
    const Command c = QuadCommand(texture, x, y, width, height, alpha);
    RunJob(target, &c, 1);
#endif
}

void RecordSpan(int64_t x0, int64_t x1, int64_t y, uint32_t pixel) {
    const Surface& back = BackBuffer();
    if (y < 0 || y >= back.height || x1 <= 0 || x0 >= back.width || x0 >= x1) return;
    Command& c = NewCommand(Op::Span);
    c.x = x0;
    c.x1 = x1;
    c.y = y;
    c.pixel = pixel;
}

void RecordCircle(int cx, int cy, int radius, uint32_t pixel) {
    if (radius <= 0) return;
    Command& c = NewCommand(Op::Circle);
    c.x = cx;
    c.y = cy;
    c.x1 = radius;
    c.pixel = pixel;
}
