// render: a production's frames on the headless back end, as PNG files or one contact sheet.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tools/introtool/commands.hpp"
#include "production/files.hpp"
#include "production/preview.hpp"
#include "production/production.hpp"

namespace {

// Draws a 40-character bar only when stderr is a terminal. For 25 of 100 frames, filled is 10,
// giving 10 '=' taken from the 40-character string by %.*s, then 30 spaces of padding.
void Progress(int done, int total) {
    if (!isatty(STDERR_FILENO) || total <= 0) return;
    const int width = 40, filled = done * width / total;
    std::fprintf(stderr, "\r[%.*s%*s] %d/%d frames", filled, "========================================",
                 width - filled, "", done, total);
    if (done == total) std::fputc('\n', stderr);
}

// The leading '/' makes the name ready to append to the folder. Index 7 gives "/frame-00007.png";
// from 100000 on the number simply grows wider.
std::string FrameName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", index);
    return name;
}

}  // namespace

void RegisterRenderCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("render", "Render a production's frames headless, as PNG files or a contact sheet");
    static std::string file, outDir, sheet;
    static int frames = 100, columns = 4, tiles = 12;
    cmd->add_option("file", file, "intro executable")->required();
    cmd->add_option("--frames", frames, "number of frames to run")->check(CLI::Range(1, 1000000));
    auto* out = cmd->add_option("--out", outDir, "folder for frame-NNNNN.png files");
    auto* sh = cmd->add_option("--sheet", sheet, "contact sheet PNG of evenly spaced frames");
    cmd->add_option("--tiles", tiles, "frames on the contact sheet")->check(CLI::Range(1, 64));
    cmd->add_option("--columns", columns, "columns of the contact sheet")->check(CLI::Range(1, 16));
    out->excludes(sh);
    // Tests that compare a few frames need not wait for hundreds of PNG files.
    static std::vector<int> only;
    // Indices outside 0..frames-1 never match a rendered frame, so they write nothing.
    cmd->add_option("--only", only, "with --out: write only these frames (0-based, as in the file names)")
        ->delimiter(',')
        ->needs(out);
    cmd->callback([] {
        if (outDir.empty() && sheet.empty()) UsageFail("render needs --out DIR or --sheet SHEET.png");
        std::vector<uint8_t> container;
        std::string error;
        // The sheet is checked as an output now, and every frame file against the input; anything
        // else that stops a frame file (a folder in its place, a full disk) is found as it is
        // written, and removes the frames written before it.
        if (!RefuseSameFile({file}, outDir, &error) || !CheckOutputs({file}, {sheet}, &error)) Fail(error);
        if (!outDir.empty()) {
            // With --only, just the frames that will be written are checked against the input.
            for (int index = 0; index < frames; ++index) {
                if (!only.empty() && std::find(only.begin(), only.end(), index) == only.end()) continue;
                if (!RefuseSameFile({file}, outDir + FrameName(index), &error)) Fail(error);
            }
        }
        if (!ReadPlayerContainer(file, &container, &error)) Fail(error);
        bool madeFolder = false;
        if (!outDir.empty()) {
            struct stat st;
            if (stat(outDir.c_str(), &st) != 0) {
                if (!MakeFolder(outDir)) Fail(outDir + ": cannot create the folder");
                madeFolder = true;
            } else if (!S_ISDIR(st.st_mode)) {
                Fail(outDir + ": is not a folder");
            }
        }
        // The frames this run wrote: a failure part-way removes them, so no half set is left.
        std::vector<std::string> written;
        // The sheet shows at most as many tiles as there are frames, and at most as many columns
        // as tiles.
        const int shown = std::min(tiles, frames);
        std::vector<uint8_t> canvas;
        int tileW = 0, tileH = 0, scale = 1, cols = std::min(columns, shown);
        bool failed = false;
        // Progress counts every frame, even after a failed write. From then on the callback
        // ignores frames, but the rendering still runs to its end.
        const int code = RenderFrames(container, frames, [&](const Surface& frame, int index) {
            Progress(index + 1, frames);
            if (failed) return;
            if (!outDir.empty()) {
                if (!only.empty() && std::find(only.begin(), only.end(), index) == only.end()) return;
                const std::string name = outDir + FrameName(index);
                const std::vector<uint8_t> rgb = SurfaceToRgb(frame);
                failed = !WritePngRgb(name, frame.width, frame.height, rgb.data(), &error);
                if (!failed) written.push_back(name);
                return;
            }
            // Tile t shows frame t * frames / shown: evenly spaced from the first frame on.
            const int tile = static_cast<int>((int64_t(index) * shown + frames - 1) / frames);
            // A frame is taken only when it is the start of its tile. With 100 frames and 12
            // tiles, frame 8 gives tile ceil(96/100) = 1, and 1 * 100 / 12 = 8 matches. Frame 9
            // gives tile 2, whose start is 16, so it is skipped.
            if (tile >= shown || int64_t(tile) * frames / shown != index) return;
            if (canvas.empty()) {
                // Frames wider than 480 are shrunk by a whole factor that keeps every scale-th
                // pixel: 1280 wide gives scale 2 and tiles 640 wide. The canvas is sized from the
                // first tile, with ceil(shown / cols) rows: 12 tiles in 4 columns make 3 rows.
                scale = std::max(1, frame.width / 480);
                tileW = frame.width / scale, tileH = frame.height / scale;
                canvas.assign(size_t(tileW) * cols * tileH * ((shown + cols - 1) / cols) * 3, 0);
            }
            const std::vector<uint8_t> rgb = SurfaceToRgb(frame);
            const int ox = (tile % cols) * tileW, oy = (tile / cols) * tileH;
            for (int y = 0; y < tileH; ++y)
                for (int x = 0; x < tileW; ++x)
                    for (int c = 0; c < 3; ++c)
                        canvas[((size_t(oy + y) * tileW * cols) + ox + x) * 3 + c] =
                            rgb[((size_t(y) * scale) * frame.width + size_t(x) * scale) * 3 + c];
        });
        // Removes every frame this run wrote, and the folder too if this run made it. rmdir
        // removes only an empty folder.
        if (failed) {
            for (const std::string& path : written) RemoveWrittenFile(path);
            if (madeFolder) rmdir(outDir.c_str());
            Fail(error + (written.empty() ? std::string() : "; the " + std::to_string(written.size()) +
                                                                " frames written before were removed"));
        }
        // A failed headless run is reported after the write failure, whose cleanup must happen
        // first.
        if (code != 0) Fail(file + ": the production could not be run headless");
        if (!sheet.empty()) {
            if (canvas.empty()) Fail("no frame was rendered");
            // The sheet's height in pixels is derived from the canvas size divided by the width of
            // a row.
            if (!WritePngRgb(sheet, tileW * cols, int(canvas.size() / 3 / (size_t(tileW) * cols)), canvas.data(), &error))
                Fail(error);
            std::printf("%s: %d frames of %d\n", sheet.c_str(), shown, frames);
        }
    });
}
