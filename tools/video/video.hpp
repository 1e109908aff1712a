// Video export: a production run on the headless back end, its frames and its music encoded into
// one video file with libavcodec and written with libavformat.
//
// Time is the player's: player frame i is the picture shown from i / cap seconds on (cap = the
// production's frame-rate cap), so video frame k shows player frame floor(k * cap / fps). The music
// is the samples the driver's own sound output gives on the headless back end (the same samples
// `introtool wav` writes), from time 0 with the first frame, resampled to the audio codec's rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class VideoFormat { Mp4, WebM, Mkv, Gif };

struct VideoOptions {
    std::string output;        // the file to write; its extension chooses the format
    double seconds = 0;        // length; 0 with frames 0: one pass of the music, at most kDefaultMaxSeconds
    int64_t frames = 0;        // length in video frames (wins over seconds)
    int fps = 0;               // 0: 60 (50 for a GIF)
    int width = 0, height = 0; // --size: the picture enlarged by the largest whole factor that fits, centred
    int scale = 0;             // --scale: the picture enlarged by this whole factor
    int crf = -1;              // quality; -1: the format's default
    std::string preset;        // x264 preset / VP9 speed; empty: the default
    bool lossless = false;     // must go with .mkv
    bool progress = true;      // a progress bar on standard error (only when it is a terminal)
    std::string temporary;     // the file to write, made by the caller, who puts it in place; empty:
                               // a temporary file beside `output`, renamed over it when complete
};

constexpr double kDefaultMaxSeconds = 600;
// When the production has no music the default length is this.
constexpr double kDefaultSilentSeconds = 60;

struct VideoSummary {
    int width = 0, height = 0, fps = 0, cap = 0;
    int64_t frames = 0;
    double seconds = 0;
    std::string videoCodec, audioCodec;
};

// The format for a file name's extension; false for an unknown one (error lists the known ones).
bool VideoFormatForPath(const std::string& path, VideoFormat* format, std::string* error);

// Length of one pass of the module (libopenmpt's reckoning), 0 when it cannot be read.
double ModuleSeconds(const std::vector<uint8_t>& module);

// Writes the video. `container` is the production's data blocks; `musicModule` its unpacked module
// (only used for the default length). Writes OUT through a temporary file beside it that is renamed
// when complete; on any failure (including `*stop` becoming true, e.g. at Ctrl-C) the temporary file
// is removed, OUT is untouched and error says what happened.
bool ExportVideo(const std::vector<uint8_t>& container, const std::vector<uint8_t>& musicModule,
                 const VideoOptions& options, const std::atomic<bool>* stop, VideoSummary* summary,
                 std::string* error);
