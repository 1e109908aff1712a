// video: a production rendered headless into a video file with its music (tools/video/video.hpp).
// The input is a built intro or a manifest (applied to the player beside introtool, or --player).
// Every signal that would end the program (Ctrl-C, SIGTERM, a closed terminal's SIGHUP, SIGQUIT,
// SIGPIPE, SIGUSR1, ...) ends the export cleanly: the partial file is removed, the exit code is 1.
// A second signal does not wait for that: the partial file is removed at once and the signal ends
// the program.
#include <csignal>
#include <cstdio>

#include "tools/introtool/commands.hpp"
#include "production/files.hpp"
#include "production/production.hpp"
#include "tools/video/video.hpp"

namespace {

// Set by the first terminating signal and handed to ExportVideo by address; it is read again after
// the export returns, so a signal that comes as the export ends still counts as an interruption.
std::atomic<bool> stopRequested{false};

void OnStopSignal(int signal) {
    // exchange returns the old value: on the first signal it is false, so the flag is set and the
    // handler returns, leaving the export to stop on its own; on a second signal it is already
    // true, so the steps below run.
    if (!stopRequested.exchange(true)) return;
    // The partial file goes before the signal is raised again, because the default action ends the
    // program without returning here.
    RemoveTemporaryFilesNow();
    ::signal(signal, SIG_DFL);
    // With the default action restored, re-raising ends the program the way that signal normally
    // would, not with exit code 1.
    raise(signal);
}

}  // namespace

void RegisterVideoCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("video", "Render a production to a video file with its music (.mp4, .webm, .mkv, .gif)");
    // Static because the callback runs after parsing, and these are the variables CLI11 writes
    // into; the lambda captures nothing.
    static std::string input, player, size;
    static VideoOptions options;
    static bool quiet = false;
    cmd->add_option("input", input, "intro executable, or a production manifest (.toml)")->required();
    cmd->add_option("output", options.output, "video file: .mp4, .webm, .mkv (with --lossless) or .gif")->required();
    // Kept so --frames can exclude it; giving both is a usage error raised by CLI11.
    auto* secondsOpt = cmd->add_option("--seconds", options.seconds, "length in seconds (default: one pass of the music, at most 600)")
                           ->check(FiniteNumber())
                           ->check(CLI::Range(0.001, 86400.0));
    cmd->add_option("--frames", options.frames, "length in video frames")->check(CLI::Range(int64_t(1), int64_t(1) << 31))->excludes(secondsOpt);
    cmd->add_option("--fps", options.fps, "video frame rate (default 60; 50 for .gif)")->check(CLI::Range(1, 240));
    auto* sizeOpt = cmd->add_option("--size", size, "WxH: the picture enlarged by the largest whole factor that fits, centred on black");
    cmd->add_option("--scale", options.scale, "enlarge the picture by a whole factor")->check(CLI::Range(1, 16))->excludes(sizeOpt);
    cmd->add_option("--crf", options.crf, "quality, lower is better (default 18 for .mp4, 32 for .webm)")->check(CLI::Range(0, 63));
    cmd->add_option("--preset", options.preset, "x264 preset for .mp4 (default veryfast), VP9 cpu-used 0-8 for .webm (default 8)");
    cmd->add_flag("--lossless", options.lossless, "FFV1 video and FLAC audio in a .mkv file");
    cmd->add_option("--player", player, "player for a manifest (default: the intro beside introtool)");
    cmd->add_flag("-q,--quiet", quiet, "no progress bar and no summary line");
    cmd->callback([] {
        std::string error;
        if (!size.empty()) {
            int w = 0, h = 0;
            char tail = 0;
            // The trailing %c catches junk after the height: "1920x1080" gives 2 and passes,
            // "1920x1080p" gives 3 and is refused, and "1920" gives 1.
            if (std::sscanf(size.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 8192 || h > 8192)
                UsageFail("--size " + size + ": expected WIDTHxHEIGHT, each 1 to 8192, e.g. 1920x1080");
            options.width = w, options.height = h;
        }
        VideoFormat format;
        if (!VideoFormatForPath(options.output, &format, &error)) Fail(error);
        if (!options.preset.empty() && format != VideoFormat::Mp4 && format != VideoFormat::WebM)
            UsageFail("--preset applies to .mp4 and .webm only");
        // Only a crf of 0 or more is treated as given; smaller values are not checked against the
        // format.
        if (options.crf >= 0 && format != VideoFormat::Mp4 && format != VideoFormat::WebM)
            UsageFail("--crf applies to .mp4 and .webm only");
        if (options.lossless && format != VideoFormat::Mkv)
            UsageFail("--lossless writes FFV1 and FLAC into a .mkv file; name the output *.mkv");
        if (!options.lossless && format == VideoFormat::Mkv)
            UsageFail(options.output + ": .mkv is the lossless format; add --lossless");
        // The check sees the value after parsing, so an explicit --fps 60 with a .gif is refused.
        if (format == VideoFormat::Gif && options.fps > 50)
            UsageFail("--fps " + std::to_string(options.fps) + ": an animated GIF plays at most 50 frames per second");

        // Every file this run reads is known before any work, so the video can be refused at once
        // when it would be written over one of them.
        input = OpenIfArchive(input);
        // Ends the program on an empty file or one that is neither a player nor a manifest, so the
        // code below only sees those two cases.
        const bool isPlayer = IsPlayerFile(input);
        // ToolFolder ends with '/', so the name is appended with no separator.
        const std::string from = player.empty() ? ToolFolder() + "intro" : player;
        std::vector<std::string> inputs = isPlayer ? std::vector<std::string>{input} : ManifestNamedFiles(input);
        // A manifest also reads the base player, so it must not be the output either.
        if (!isPlayer) inputs.push_back(from);
        if (!CheckOutputs(inputs, {options.output}, &error)) Fail(error);

        ContainerImage image;
        if (!isPlayer) {
            PlayerFile file;
            if (!ReadPlayerFile(from, &file, &error)) Fail(error);
            if (!ApplyManifest(input, file.container, &error)) Fail(error);
            image = std::move(file.container);
        } else {
            std::vector<uint8_t> bytes;
            if (!ReadPlayerContainer(input, &bytes, &error)) Fail(error);
            if (!ContainerFromBytes(bytes.data(), bytes.size(), &image, &error)) Fail(error);
        }
        std::vector<uint8_t> module;
        // With the music flag off, module stays empty and the video is rendered with no module.
        if (GetInt32(image, BlockDAT, Settings::FlagMusic) != 0) {
            if (const PayloadSlot* slot = FindPayloadSlot("music")) {
                bool packed = false;
                module = ReadPayload(image, *slot, &packed);
            }
        }

        options.progress = !quiet;
        // The temporary file is made before the handler is installed, so any signal that reaches
        // the handler has a file to remove.
        if (!MakeTemporaryFor(options.output, &options.temporary, &error)) Fail(error);
        HandleTerminatingSignals(&OnStopSignal);
        VideoSummary summary;
        bool ok = ExportVideo(image.bytes, module, options, &stopRequested, &summary, &error);
        // An export that succeeded after a stop request is still discarded, and the message then
        // says nothing was written.
        if (stopRequested.load() && ok) ok = false, error = "interrupted";
        if (!ok) {
            DiscardTemporaryFile(options.temporary);
            Fail(error + (error == "interrupted" ? "; nothing was written" : "; " + options.output + " was not written"));
        }
        // The video reaches its final name only after a complete export; until then only the
        // temporary file exists.
        if (!PlaceTemporaryFile(options.temporary, options.output, 0644, &error)) Fail(error);
        InstallTemporaryFileCleanup();
        if (!quiet)
            std::printf("%s: %lld frames, %dx%d at %d fps (player cap %d), %.3f s, %s%s%s\n", options.output.c_str(),
                        static_cast<long long>(summary.frames), summary.width, summary.height, summary.fps, summary.cap,
                        summary.seconds, summary.videoCodec.c_str(), summary.audioCodec.empty() ? "" : " + ",
                        summary.audioCodec.c_str());
    });
}
