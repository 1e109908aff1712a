// preview: a production live in a window. The production runs on the headless back end, the
// same reference renderer as `introtool render`; every flipped frame goes through the frame hook
// to the SDL presenter (platform/sdl_present), with the audio the headless back end renders for
// it. The hook is also where the preview lives between frames: it paces to the production's
// frame rate, reads keys, watches the files and, to restart, presses the headless mouse button so
// that the driver leaves its frame loop through the normal shutdown.
#include <chrono>
#include <cstdio>
#include <thread>

#include "driver/driver.hpp"
#include "platform/headless/headless.hpp"
#include "platform/sdl_present/present.hpp"
#include "tools/introtool/commands.hpp"
#include "production/check.hpp"
#include "production/live.hpp"
#include "production/production.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAudioRate = 44100;  // the built-in sound library's rate

struct PreviewState {
    std::string file;
    bool isPlayer = false;
    bool keepTime = false;
    bool upper = false;
    BasePlayer base;
    ContainerImage good;                 // the production on screen
    ContainerImage next;                 // a rebuilt one waiting for the run to end
    bool haveNext = false;
    std::string lastError;               // printed once until the next good build
    bool paused = false, muted = false, quit = false, stopRun = false;
    bool windowLost = false;             // quit because the window or the display went away
    int startAtFrame = 0;                // frames before this one run unseen (--keep-time)
    int frame = 0;
    bool shownThisRun = false;
    Clock::time_point deadline;
    int cap = 60;
    int64_t capRemainder = 0;            // nanoseconds x cap carried between frame periods
    // Frames per second over the last half second or so.
    int fpsFrames = 0;
    Clock::time_point fpsStart;
    double fps = 0;
    std::string titleShown;
    int audioCarry = 0;
    std::vector<int16_t> audio;
};
PreviewState preview;

std::string ProductionTitle(const ContainerImage& image) {
    const std::string t = GetText(image, BlockDAT, Settings::Title, Settings::TitleBytes);
    return t.empty() ? preview.file : t;
}

void FrameSize(const ContainerImage& image, int* width, int* height) {
    if (GetInt32(image, BlockDAT, Settings::ScreenMode) >= 2) {
        *width = GetInt32(image, BlockDAT, Settings::Width);
        *height = GetInt32(image, BlockDAT, Settings::Height);
    } else {
        *width = 640, *height = 480;  // a window's drawing surface
    }
}

bool LoadProduction(ContainerImage* out, std::string* error) {
    if (preview.isPlayer) {
        PlayerFile player;
        if (!ReadPlayerFile(preview.file, &player, error)) return false;
        *out = std::move(player.container);
    } else if (!RebuildInMemory(preview.file, preview.base.container, out, error)) {
        return false;
    }
    if (preview.upper) UpperCaseTexts(*out);
    return true;
}

void Rewatch() {
    std::string error;
    if (!WatchFiles(preview.isPlayer ? std::vector<std::string>{preview.file} : ManifestNamedFiles(preview.file), &error))
        std::fprintf(stderr, "introtool: preview: %s; changes will not be picked up\n", error.c_str());
}

void Say(const std::string& text) {
    std::fprintf(stderr, "introtool: preview: %s\n", text.c_str());
    std::fflush(stderr);
}

// After a change: wait for the writes to settle (an editor may write, rename and touch), rebuild,
// and either queue the new production or report what is wrong, once.
void PickUpChanges() {
    if (!WatchedFilesChanged(0)) return;
    const Clock::time_point first = Clock::now();
    while (WatchedFilesChanged(30) && Clock::now() - first < std::chrono::milliseconds(200)) {
    }
    const Clock::time_point start = Clock::now();
    std::string error;
    ContainerImage rebuilt;
    const bool ok = LoadProduction(&rebuilt, &error);
    Rewatch();
    if (!ok) {
        if (error != preview.lastError) Say(error + " (still showing the last good version)");
        preview.lastError = error;
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    Say("rebuilt in " + std::to_string(ms) + " ms" + (preview.lastError.empty() ? "" : ": fixed"));
    preview.lastError.clear();
    preview.next = std::move(rebuilt);
    preview.haveNext = true;
    preview.stopRun = true;
    preview.startAtFrame = preview.keepTime ? preview.frame : 0;
}

void UpdateTitle(bool force) {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - preview.fpsStart).count();
    if (seconds >= 0.5) {
        preview.fps = preview.fpsFrames / seconds;
        preview.fpsFrames = 0;
        preview.fpsStart = now;
    } else if (!force) {
        return;
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s | frame %d | %.1f fps%s%s", ProductionTitle(preview.good).c_str(), preview.frame,
                  preview.paused ? 0.0 : preview.fps, preview.paused ? " | paused" : "", preview.muted ? " | muted" : "");
    if (text != preview.titleShown) {
        PresenterSetTitle(text);
        preview.titleShown = text;
    }
}

// Samples for one frame period (44,100 per second spread over the cap, the remainder carried).
void FeedAudio(bool audible, int periods) {
    for (int p = 0; p < periods; ++p) {
        preview.audioCarry += kAudioRate;
        const int n = preview.audioCarry / preview.cap;
        preview.audioCarry %= preview.cap;
        preview.audio.resize(size_t(n) * 2);
        if (HeadlessRenderAudio(preview.audio.data(), n) != n) return;  // no music
        if (!audible) continue;
        if (preview.muted) std::fill(preview.audio.begin(), preview.audio.end(), int16_t(0));
        // More than a quarter second queued means the device runs slow: let it catch up.
        if (PresenterQueuedAudioFrames() < kAudioRate / 4) PresenterQueueAudio(preview.audio.data(), n);
    }
}

// Returns true for a RIGHT while paused: one frame on.
bool HandleKey(PresenterKey key) {
    switch (key) {
    case PresenterKey::Space:
        preview.paused = !preview.paused;
        PresenterPauseAudio(preview.paused);
        preview.deadline = Clock::now();
        UpdateTitle(true);
        return false;
    case PresenterKey::Right: return preview.paused;
    case PresenterKey::Restart:
        preview.stopRun = true;
        preview.startAtFrame = 0;
        return false;
    case PresenterKey::Mute:
        preview.muted = !preview.muted;
        UpdateTitle(true);
        return false;
    case PresenterKey::Quit: preview.quit = true; return false;
    case PresenterKey::Lost:
        preview.quit = preview.windowLost = true;
        return false;
    case PresenterKey::None: return false;
    }
    return false;
}

void Pace() {
    // One period is 10^9 / cap nanoseconds; the remainder of the division is carried, so 60
    // frames at cap 60 are exactly one second.
    preview.capRemainder += 1000000000LL;
    preview.deadline += std::chrono::nanoseconds(preview.capRemainder / preview.cap);
    preview.capRemainder %= preview.cap;
    const Clock::time_point now = Clock::now();
    if (preview.deadline > now) std::this_thread::sleep_until(preview.deadline);
    else if (now - preview.deadline > std::chrono::milliseconds(100)) preview.deadline = now;  // fell behind: no catch-up burst
}

void OnFrame(const Surface& frame, int index, void*) {
    preview.frame = index;
    if (index < preview.startAtFrame) {
        // --keep-time: the frames before the old position run unseen (the effects' state depends
        // on every frame before), with their audio rendered and dropped so the music is in step.
        FeedAudio(false, 1);
        if (index % 50 == 0) {
            PresenterSetTitle(ProductionTitle(preview.good) + " | catching up: frame " + std::to_string(index) + " of " +
                              std::to_string(preview.startAtFrame));
            preview.titleShown.clear();
            for (PresenterKey k; (k = PresenterPollKey()) != PresenterKey::None;) HandleKey(k);
            if (preview.stopRun || preview.quit) HeadlessPressButtonAfterFrames(0);
        }
        return;
    }
    if (!preview.shownThisRun) {
        preview.shownThisRun = true;
        preview.cap = driverState.frameRateCap > 0 ? driverState.frameRateCap : 60;
        PresenterSetFrameSize(frame.width, frame.height);
        preview.deadline = Clock::now();
        FeedAudio(true, 3);  // a little audio ahead, so the device never starves
    }
    PresenterShow(frame);
    FeedAudio(true, 1);
    ++preview.fpsFrames;
    Pace();
    bool step = false;
    for (PresenterKey k; (k = PresenterPollKey()) != PresenterKey::None;) step = HandleKey(k) || step;
    PickUpChanges();
    UpdateTitle(false);
    if (preview.paused) UpdateTitle(true);  // the frame number of a step shows at once
    Clock::time_point lastShow = Clock::now();
    while (preview.paused && !step && !preview.stopRun && !preview.quit) {
        for (PresenterKey k; (k = PresenterPollKey()) != PresenterKey::None;) step = HandleKey(k) || step;
        PickUpChanges();
        UpdateTitle(false);
        if (Clock::now() - lastShow > std::chrono::milliseconds(100)) {  // redraw after the window was covered
            PresenterShow(frame);
            lastShow = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (preview.stopRun || preview.quit) HeadlessPressButtonAfterFrames(0);
}

// The production does not start (a display size the back end refuses): wait for a change.
void WaitForFix() {
    while (!preview.quit && !preview.haveNext) {
        for (PresenterKey k; (k = PresenterPollKey()) != PresenterKey::None;) HandleKey(k);
        PickUpChanges();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

void RegisterPreviewCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("preview", "Show a production live in a window, rebuilding it whenever its files change");
    static std::string file, player;
    static bool keepTime = false, upper = false;
    cmd->add_option("file", file, "production manifest (TOML) or intro executable")->required();
    cmd->add_option("--player", player, "player a manifest is built on (default: the intro beside introtool)");
    cmd->add_flag("--keep-time", keepTime, "after a change, continue from the same frame instead of the start");
    cmd->add_flag("--upper", upper, "upper-case the letters of every text, as build --upper does");
    cmd->footer("Keys: SPACE pause/resume, RIGHT one frame while paused, R restart, M mute, ESC quit.");
    cmd->callback([] {
        preview.file = file;
        preview.keepTime = keepTime;
        preview.upper = upper;
        preview.isPlayer = IsPlayerFile(file);
        if (!preview.isPlayer) preview.base = ReadBasePlayer(player);
        std::string error;
        if (!LoadProduction(&preview.good, &error)) Fail(error);
        int width = 0, height = 0;
        FrameSize(preview.good, &width, &height);
        if (!PresenterOpen(std::clamp(width, 1, 16384), std::clamp(height, 1, 16384), ProductionTitle(preview.good), &error))
            Fail(error);
        if (!PresenterOpenAudio(kAudioRate)) Say("no audio device: the preview is silent");
        Rewatch();
        preview.fpsStart = Clock::now();
        while (!preview.quit) {
            HeadlessReset();
            HeadlessSetFrameCopy(false);
            HeadlessSetFrameHook(&OnFrame, nullptr);
            preview.stopRun = false;
            preview.shownThisRun = false;
            preview.audioCarry = 0;
            const int code = RunIntro(preview.good.bytes.data(), preview.good.bytes.size());
            HeadlessSetFrameHook(nullptr, nullptr);
            PresenterClearAudio();
            if (code != 0 && !preview.quit && !preview.haveNext) {
                Say("the production cannot run (its display could not be opened); waiting for a change");
                WaitForFix();
            }
            if (preview.haveNext) {
                preview.good = std::move(preview.next);
                preview.haveNext = false;
            }
        }
        StopWatching();
        PresenterClose();
        // Like the player: a window taken away ends the run, but it is not a normal end.
        if (preview.windowLost) Fail("preview: the window was closed by another program");
    });
}
