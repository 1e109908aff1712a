// Video export: the production's driver runs on the headless back end on the calling thread, which
// turns each presented frame into the encoder's picture (scaled, converted, one write per output
// pixel) and pulls the music from the driver's sound output; an encoder thread encodes pictures and
// sound and writes the container. A bounded queue between them keeps both cores busy (the drawing
// of the next frames overlaps the encoder's work) and memory flat.
//
// State: one Export record per call, shared by the two threads only through the queue, the atomic
// counters and the failure flag. Invariants: video frame k has pts k in 1/fps; audio pts count
// samples at the encoder's rate from 0; both streams cover exactly frames / fps seconds.
#include "tools/video/video.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "driver/driver.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tools/video/pictures.hpp"

namespace {

// The driver's music runs at this rate (payload/music.cpp), as `introtool wav` renders it.
constexpr int kMusicRate = 44100;
// Only pictures count toward this bound. Sound and end items never wait, so music can always be
// queued right after its picture.
constexpr int kQueueFrames = 4;  // pictures in flight between the two threads
// The pool has more buffers than the queue can hold pictures, so the slot reached next in the
// rotation is usually released by the encoder already and can be reused without allocating.
constexpr int kPoolFrames = kQueueFrames + 4;

// The zeroed buffer keeps the result a terminated string even if av_strerror writes nothing.
std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// ---- The queue between the render thread and the encoder thread -------------------------------

struct Item {
    // av_frame_clone references share one buffer, so freeing this reference leaves the pool's own
    // copy alive.
    AVFrame* picture = nullptr;   // a reference the encoder thread frees
    std::vector<int16_t> sound;   // interleaved stereo at kMusicRate
    // Marks the last item: the encoder thread flushes both encoders and writes the trailer when it
    // reaches it.
    bool end = false;
};

class ItemQueue {
public:
    // Blocks while kQueueFrames pictures wait; false once the queue was aborted.
    bool Push(Item item) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool picture = item.picture != nullptr;
        // Items without a picture pass at once; a picture waits only while kQueueFrames pictures
        // are already queued.
        notFull_.wait(lock, [&] { return aborted_ || !picture || pictures_ < kQueueFrames; });
        if (aborted_) {
            // The caller handed over its reference, so a refused picture is freed here rather than
            // leaked.
            av_frame_free(&item.picture);
            return false;
        }
        pictures_ += picture ? 1 : 0;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }
    bool Pop(Item* item) {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait(lock, [&] { return aborted_ || !items_.empty(); });
        // After Abort nothing is delivered, even to a consumer that was already waiting.
        if (aborted_) return false;
        *item = std::move(items_.front());
        items_.pop_front();
        pictures_ -= item->picture != nullptr ? 1 : 0;
        notFull_.notify_one();
        return true;
    }
    void Abort() {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        // Sound and end items carry a null picture, which av_frame_free ignores.
        for (Item& item : items_) av_frame_free(&item.picture);
        items_.clear();
        notFull_.notify_all();
        notEmpty_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable notFull_, notEmpty_;
    std::deque<Item> items_;
    int pictures_ = 0;
    bool aborted_ = false;
};

// ---- One export ------------------------------------------------------------------------------

struct Export {
    VideoOptions options;
    VideoFormat format = VideoFormat::Mp4;
    const std::atomic<bool>* stop = nullptr;
    std::string tempPath;
    int fps = 60;
    int64_t frames = 0;

    // Render side.
    bool started = false, finished = false, paletteOnly = false;
    // The player's frames per second, taken from a "cap N" line of the headless log in Start; 60
    // when absent or not positive.
    int cap = 60;
    VideoGeometry geometry;
    int64_t nextFrame = 0;
    // The player frame that lastPicture (or the palette pass's canvas) was made from; -1 so the
    // first presented frame is always converted.
    int lastPlayerFrame = -1;
    AVFrame* lastPicture = nullptr;  // the render side's reference to the last picture it made
    std::vector<AVFrame*> pool;
    size_t poolNext = 0;
    std::vector<uint8_t> canvas;     // bgr0 picture for formats that convert further
    ptrdiff_t canvasPitch = 0;
    SwsContext* sws = nullptr;
    GifPalette* palette = nullptr;
    // Both count stereo frames at kMusicRate: musicIn has been rendered and queued, musicInTotal
    // is what the whole video pulls.
    int64_t musicIn = 0, musicInTotal = 0;
    std::chrono::steady_clock::time_point startTime;
    std::chrono::steady_clock::time_point lastProgress;

    // Encoder side.
    AVFormatContext* muxer = nullptr;
    AVCodecContext* videoEncoder = nullptr;
    AVCodecContext* audioEncoder = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    // Counted in samples at the encoder's rate: audioOut have gone into the encoder and audioTotal
    // is the stream's exact length.
    int64_t audioOut = 0, audioTotal = 0, audioPtsOffset = 0;
    AVPacket* packet = nullptr;
    std::thread encoder;
    ItemQueue queue;
    std::atomic<int64_t> encodedFrames{0};

    std::mutex errorMutex;
    std::string error;
    std::atomic<bool> failed{false};

    // The first failure's message is kept, and later ones are dropped; failed is atomic so either
    // thread can test it without the mutex.
    void Fail(const std::string& message) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!failed.exchange(true)) error = message;
    }
};

const char* ContainerName(VideoFormat f) {
    switch (f) {
        case VideoFormat::Mp4: return "mp4";
        case VideoFormat::WebM: return "webm";
        case VideoFormat::Mkv: return "matroska";
        case VideoFormat::Gif: return "gif";
    }
    return "";
}

// The encoder's input format also decides what the render side builds: BGR0 is written straight
// into the frame, while YUV420P and PAL8 go through the canvas first.
AVPixelFormat EncoderPixelFormat(VideoFormat f) {
    switch (f) {
        case VideoFormat::Mp4:
        case VideoFormat::WebM: return AV_PIX_FMT_YUV420P;
        case VideoFormat::Mkv: return AV_PIX_FMT_BGR0;
        case VideoFormat::Gif: return AV_PIX_FMT_PAL8;
    }
    return AV_PIX_FMT_NONE;
}

// Sends one frame (nullptr: end of stream) and writes every packet the encoder gives back.
bool EncodeAndWrite(Export& e, AVCodecContext* encoder, AVStream* stream, AVFrame* frame) {
    // A null frame puts the encoder into draining; the loop below then collects everything it
    // still holds until it reports end of file.
    int rc = avcodec_send_frame(encoder, frame);
    if (rc < 0) {
        e.Fail(std::string("the ") + encoder->codec->name + " encoder refused a frame: " + AvError(rc));
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(encoder, e.packet);
        // EAGAIN means the encoder wants more input and EOF means it is fully drained; neither one
        // is a failure.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            e.Fail(std::string("the ") + encoder->codec->name + " encoder failed: " + AvError(rc));
            return false;
        }
        // Packets come out in the encoder's time base; the muxer may have picked another stream
        // time base when it wrote the header.
        av_packet_rescale_ts(e.packet, encoder->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        rc = av_interleaved_write_frame(e.muxer, e.packet);
        // The I/O context's own error is checked as well, so a write error stored there is
        // reported even when the call itself succeeded.
        if (rc < 0 || (e.muxer->pb != nullptr && e.muxer->pb->error < 0)) {
            e.Fail(e.options.output + ": writing failed: " + AvError(rc < 0 ? rc : e.muxer->pb->error));
            return false;
        }
    }
}

// Encodes whole audio frames from the FIFO; at the end also the short last one.
bool EncodeAudio(Export& e, bool last) {
    AVCodecContext* enc = e.audioEncoder;
    // An encoder that sets no fixed frame size gets frames of 1024 samples.
    const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    // Only whole frames are sent until the end; then the remainder goes out as one short frame.
    while (av_audio_fifo_size(e.fifo) >= frameSize || (last && av_audio_fifo_size(e.fifo) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(e.fifo));
        AVFrame* frame = av_frame_alloc();
        frame->nb_samples = n;
        frame->format = enc->sample_fmt;
        frame->sample_rate = enc->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        int rc = av_frame_get_buffer(frame, 0);
        if (rc >= 0) rc = av_audio_fifo_read(e.fifo, reinterpret_cast<void**>(frame->data), n);
        if (rc < 0) {
            av_frame_free(&frame);
            e.Fail("audio frame: " + AvError(rc));
            return false;
        }
        // pts counts samples from 0 in the encoder's 1/sample_rate time base, shifted by the Opus
        // padding for WebM.
        frame->pts = e.audioOut + e.audioPtsOffset;
        e.audioOut += n;
        const bool ok = EncodeAndWrite(e, enc, e.audioStream, frame);
        av_frame_free(&frame);
        if (!ok) return false;
    }
    return true;
}

// Resamples music into the FIFO, never past the stream's total; at the end, flushes the
// resampler and pads with silence up to the total.
bool QueueSound(Export& e, const int16_t* sound, int frames, bool last) {
    AVCodecContext* enc = e.audioEncoder;
    // swr_get_out_samples estimates the output for this input, including samples the resampler
    // still holds; the 16 extra are headroom.
    const int room = int(swr_get_out_samples(e.swr, frames)) + 16;
    uint8_t** out = nullptr;
    int rc = av_samples_alloc_array_and_samples(&out, nullptr, enc->ch_layout.nb_channels, room, enc->sample_fmt, 0);
    if (rc < 0) {
        e.Fail("audio buffer: " + AvError(rc));
        return false;
    }
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(sound)};
    // Zero frames with no input flushes the samples the resampler still holds.
    int got = swr_convert(e.swr, out, room, frames > 0 ? in : nullptr, frames);
    bool ok = got >= 0;
    if (ok) {
        // Whatever would carry the stream past audioTotal is dropped. Example: 600 frames at 60
        // fps and 48000 Hz make audioTotal 480000, so once audioOut plus the FIFO reach that, keep
        // is 0.
        const int64_t wanted = e.audioTotal - e.audioOut - av_audio_fifo_size(e.fifo);
        const int keep = int(std::clamp<int64_t>(wanted, 0, got));
        if (keep > 0 && av_audio_fifo_write(e.fifo, reinterpret_cast<void**>(out), keep) < keep) ok = false;
    }
    av_freep(&out[0]);
    av_freep(&out);
    if (!ok) {
        e.Fail("resampling the music failed");
        return false;
    }
    if (last) {
        // If the rendered music came out short, silence fills the gap, so the audio stream lasts
        // exactly frames / fps seconds.
        const int64_t missing = e.audioTotal - e.audioOut - av_audio_fifo_size(e.fifo);
        if (missing > 0) {
            uint8_t** zeros = nullptr;
            if (av_samples_alloc_array_and_samples(&zeros, nullptr, enc->ch_layout.nb_channels, int(missing),
                                                   enc->sample_fmt, 0) < 0) {
                e.Fail("audio buffer");
                return false;
            }
            av_samples_set_silence(zeros, 0, int(missing), enc->ch_layout.nb_channels, enc->sample_fmt);
            av_audio_fifo_write(e.fifo, reinterpret_cast<void**>(zeros), int(missing));
            av_freep(&zeros[0]);
            av_freep(&zeros);
        }
    }
    return EncodeAudio(e, last);
}

void EncoderThread(Export& e) {
    Item item;
    // Within one item the picture goes first, then its sound, then the end, which matches the
    // order in which the render side queues them.
    while (e.queue.Pop(&item)) {
        if (item.picture != nullptr) {
            const bool ok = EncodeAndWrite(e, e.videoEncoder, e.videoStream, item.picture);
            av_frame_free(&item.picture);
            if (!ok) break;
            e.encodedFrames.fetch_add(1);
        }
        if (!item.sound.empty() && e.audioEncoder != nullptr &&
            !QueueSound(e, item.sound.data(), int(item.sound.size() / 2), false))
            break;
        if (item.end) {
            if (e.audioEncoder != nullptr && !QueueSound(e, nullptr, 0, true)) break;
            if (!EncodeAndWrite(e, e.videoEncoder, e.videoStream, nullptr)) break;
            if (e.audioEncoder != nullptr && !EncodeAndWrite(e, e.audioEncoder, e.audioStream, nullptr)) break;
            const int rc = av_write_trailer(e.muxer);
            if (rc < 0) e.Fail(e.options.output + ": finishing the file failed: " + AvError(rc));
            // A finished export returns without aborting, so a Push after the end still succeeds.
            return;
        }
    }
    // Reached on failure or abort. Abort wakes a render thread blocked in Push, and every Push
    // after it returns false.
    e.queue.Abort();
}

// ---- Opening the output --------------------------------------------------------------------

bool SetupGeometry(Export& e, const Surface& frame, int windowWidth, int windowHeight) {
    VideoGeometry& g = e.geometry;
    const int w = frame.width, h = frame.height;
    const VideoOptions& o = e.options;
    if (o.width > 0) {
        // The largest whole factor that fits both sides. Example: --size 1920x1080 with a 320x200
        // picture gives k = min(6, 5) = 5, a 1600x1000 area centred at (160, 40).
        const int k = std::min(o.width / w, o.height / h);
        if (k < 1) {
            e.Fail("--size " + std::to_string(o.width) + "x" + std::to_string(o.height) + " is smaller than the production's " +
                   std::to_string(w) + "x" + std::to_string(h) + " picture");
            return false;
        }
        g.outWidth = o.width, g.outHeight = o.height;
        g.areaWidth = w * k, g.areaHeight = h * k;
    } else if (o.scale > 0 || windowWidth <= 0) {
        const int k = std::max(o.scale, 1);
        g.outWidth = g.areaWidth = w * k, g.outHeight = g.areaHeight = h * k;
    } else {
        // A windowed production: its picture stretched over the window's client area, as the
        // player's window shows it.
        g.outWidth = g.areaWidth = windowWidth, g.outHeight = g.areaHeight = windowHeight;
    }
    if (EncoderPixelFormat(e.format) == AV_PIX_FMT_YUV420P) {
        // An odd side grows by one. The extra column or row stays black because ConvertFrame never
        // writes outside the area.
        g.outWidth += g.outWidth & 1;  // 4:2:0 needs even sides: a black column or row
        g.outHeight += g.outHeight & 1;
    }
    if (g.outWidth > 8192 || g.outHeight > 8192) {
        e.Fail("the video would be " + std::to_string(g.outWidth) + "x" + std::to_string(g.outHeight) + ", larger than 8192x8192");
        return false;
    }
    g.areaX = (g.outWidth - g.areaWidth) / 2;
    g.areaY = (g.outHeight - g.areaHeight) / 2;
    MapGeometry(g, w, h);
    return true;
}

bool OpenVideoEncoder(Export& e) {
    const VideoOptions& o = e.options;
    const char* name = e.format == VideoFormat::Mp4 ? "libx264" : e.format == VideoFormat::WebM ? "libvpx-vp9"
                       : e.format == VideoFormat::Mkv ? "ffv1" : "gif";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        e.Fail(std::string("this libavcodec has no ") + name + " encoder");
        return false;
    }
    AVCodecContext* c = e.videoEncoder = avcodec_alloc_context3(codec);
    c->width = e.geometry.outWidth;
    c->height = e.geometry.outHeight;
    c->pix_fmt = EncoderPixelFormat(e.format);
    c->time_base = AVRational{1, e.fps};
    c->framerate = AVRational{e.fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    // Zero lets libavcodec choose the number of threads.
    c->thread_count = 0;
    AVDictionary* opts = nullptr;
    if (e.format == VideoFormat::Mp4 || e.format == VideoFormat::WebM) {
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->gop_size = e.fps * 2;  // a key frame every two seconds: quick seeking on video sites
    }
    if (e.format == VideoFormat::Mp4) {
        av_dict_set(&opts, "preset", o.preset.empty() ? "veryfast" : o.preset.c_str(), 0);
        av_dict_set(&opts, "crf", std::to_string(o.crf >= 0 ? o.crf : 18).c_str(), 0);
        av_dict_set(&opts, "profile", "high", 0);
    } else if (e.format == VideoFormat::WebM) {
        av_dict_set(&opts, "deadline", "realtime", 0);
        av_dict_set(&opts, "cpu-used", o.preset.empty() ? "8" : o.preset.c_str(), 0);
        av_dict_set(&opts, "row-mt", "1", 0);
        av_dict_set(&opts, "crf", std::to_string(o.crf >= 0 ? o.crf : 32).c_str(), 0);
        // With no bit rate set, the crf option alone decides the quality.
        c->bit_rate = 0;
    } else if (e.format == VideoFormat::Mkv) {
        av_dict_set(&opts, "level", "3", 0);
        av_dict_set(&opts, "slicecrc", "1", 0);
        // Every FFV1 frame is a key frame.
        c->gop_size = 1;
    }
    // Containers that want global headers get the codec setup in extradata instead of in the
    // stream.
    if (e.muxer->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(c, codec, &opts);
    // avcodec_open2 leaves the options it did not use in the dictionary, so any entry left names a
    // rejected option. The key is copied before av_dict_free releases it.
    const AVDictionaryEntry* unused = av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string unusedName = unused != nullptr ? unused->key : "";
    av_dict_free(&opts);
    if (rc < 0) {
        e.Fail(std::string("cannot open the ") + name + " encoder (" + AvError(rc) + ")" +
               (o.preset.empty() ? "" : "; is --preset " + o.preset + " right for it?"));
        return false;
    }
    if (!unusedName.empty()) {
        e.Fail(std::string("the ") + name + " encoder does not take the option " + unusedName);
        return false;
    }
    // The stream is created after the encoder is open, so the codec parameters copied into it
    // include what opening produced.
    e.videoStream = avformat_new_stream(e.muxer, nullptr);
    e.videoStream->time_base = c->time_base;
    e.videoStream->avg_frame_rate = c->framerate;
    avcodec_parameters_from_context(e.videoStream->codecpar, c);
    return true;
}

bool OpenAudioEncoder(Export& e) {
    const char* name = e.format == VideoFormat::Mp4 ? "aac" : e.format == VideoFormat::WebM ? "libopus" : "flac";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        e.Fail(std::string("this libavcodec has no ") + name + " encoder");
        return false;
    }
    AVCodecContext* c = e.audioEncoder = avcodec_alloc_context3(codec);
    // FLAC keeps the music's own rate, so the archive holds the rendered samples exactly.
    c->sample_rate = e.format == VideoFormat::Mkv ? kMusicRate : 48000;
    // The AAC encoder takes planar float samples; Opus and FLAC get interleaved 16-bit samples.
    c->sample_fmt = e.format == VideoFormat::Mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c->ch_layout, 2);
    c->time_base = AVRational{1, c->sample_rate};
    if (e.format == VideoFormat::Mp4) c->bit_rate = 192000;
    if (e.format == VideoFormat::WebM) c->bit_rate = 160000;
    if (e.muxer->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) {
        e.Fail(std::string("cannot open the ") + name + " encoder: " + AvError(rc));
        return false;
    }
    e.audioStream = avformat_new_stream(e.muxer, nullptr);
    e.audioStream->time_base = c->time_base;
    avcodec_parameters_from_context(e.audioStream->codecpar, c);
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    // Converts the driver's interleaved 16-bit stereo at kMusicRate into the encoder's layout,
    // format and rate.
    rc = swr_alloc_set_opts2(&e.swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                             kMusicRate, 0, nullptr);
    if (rc < 0 || swr_init(e.swr) < 0) {
        e.Fail("cannot set up the resampler");
        return false;
    }
    // Matroska block times of Opus include the codec's delay (the demuxer takes it off again); left
    // out, the packets before time 0 would make the muxer shift both streams by the delay.
    if (e.format == VideoFormat::WebM) e.audioPtsOffset = c->initial_padding;
    // The FIFO starts at 65536 samples; av_audio_fifo_write grows it when needed.
    e.fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, 1 << 16);
    // Example: 600 frames at 60 fps and 48000 Hz give 600 * 48000 / 60 = 480000 samples.
    e.audioTotal = av_rescale(e.frames, c->sample_rate, e.fps);
    // Rendered music: the exact length at the music's rate plus a little, so the resampler has
    // input beyond the last output sample it must give.
    e.musicInTotal = av_rescale_rnd(e.frames, kMusicRate, e.fps, AV_ROUND_UP) + 64;
    return true;
}

bool OpenOutput(Export& e) {
    // Everything is written to the temporary path; ExportVideo renames it into place only on
    // success.
    int rc = avformat_alloc_output_context2(&e.muxer, nullptr, ContainerName(e.format), e.tempPath.c_str());
    if (rc < 0 || e.muxer == nullptr) {
        e.Fail(std::string("libavformat has no ") + ContainerName(e.format) + " writer");
        return false;
    }
    if (!OpenVideoEncoder(e)) return false;
    // GIF has no sound. audioEncoder stays null, and every audio step checks for that.
    if (e.format != VideoFormat::Gif && !OpenAudioEncoder(e)) return false;
    // The I/O is opened only after both streams exist, since the header written next describes
    // them.
    rc = avio_open(&e.muxer->pb, e.tempPath.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        e.Fail(e.options.output + ": cannot write: " + AvError(rc));
        return false;
    }
    AVDictionary* opts = nullptr;
    // faststart rewrites the file at the trailer so that its index comes before the media data.
    if (e.format == VideoFormat::Mp4) av_dict_set(&opts, "movflags", "+faststart", 0);
    rc = avformat_write_header(e.muxer, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        e.Fail(e.options.output + ": cannot write the header: " + AvError(rc));
        return false;
    }
    if (EncoderPixelFormat(e.format) == AV_PIX_FMT_YUV420P) {
        const int w = e.geometry.outWidth, h = e.geometry.outHeight;
        // The sizes match, so this converts only the pixel format, not the size.
        e.sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (e.sws == nullptr) {
            e.Fail("cannot set up the colour conversion");
            return false;
        }
        // Full-range RGB into limited-range BT.709, as the streams say they are.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The BGR0 source is full range (1) and the YUV output limited range (0), both with BT.709
        // coefficients; brightness 0 and contrast and saturation 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(e.sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    e.packet = av_packet_alloc();
    // Slots start empty; NextPicture allocates each one the first time it is reached.
    e.pool.assign(kPoolFrames, nullptr);
    return true;
}

// ---- Render side ----------------------------------------------------------------------------

void StopPlayer() { HeadlessPressButtonAfterFrames(0); }

bool ParseLogSize(const std::string& line, const char* word, int* w, int* h) {
    // Builds a pattern such as "client %dx%d"; true only when both numbers parse.
    return std::sscanf(line.c_str(), (std::string(word) + " %dx%d").c_str(), w, h) == 2;
}

void ShowProgress(Export& e, bool final) {
    if (!e.options.progress || !isatty(STDERR_FILENO)) return;
    const auto now = std::chrono::steady_clock::now();
    // Updates are throttled to one every 250 ms, except for the final line.
    if (!final && now - e.lastProgress < std::chrono::milliseconds(250)) return;
    e.lastProgress = now;
    const int64_t done = final ? e.frames : e.encodedFrames.load();
    const double elapsed = std::chrono::duration<double>(now - e.startTime).count();
    // Speed is seconds of video encoded per second of wall time: 120 frames at 60 fps after 1 s is
    // 2.00x.
    const double speed = elapsed > 0 ? double(done) / e.fps / elapsed : 0;
    const double left = speed > 0 ? double(e.frames - done) / e.fps / speed : 0;
    // The max keeps a zero frame count from dividing by zero.
    const int width = 30, filled = int(done * width / std::max<int64_t>(e.frames, 1));
    // %.*s prints the first `filled` characters of the 30-character bar, and %*s pads the rest
    // with spaces.
    std::fprintf(stderr, "\r[%.*s%*s] %lld/%lld frames  %.1f s  %.2fx  %.0f s left ", filled,
                 "==============================", width - filled, "", static_cast<long long>(done),
                 static_cast<long long>(e.frames), elapsed, speed, left);
    if (final) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A picture buffer for the next video frame: a pool frame nobody else holds, reused as it is (its
// black borders stay), or a fresh one.
AVFrame* NextPicture(Export& e) {
    AVFrame*& f = e.pool[e.poolNext];
    // Slots are taken in turn, round robin.
    e.poolNext = (e.poolNext + 1) % e.pool.size();
    // Writable means no clone handed to the queue still shares the buffer; the picture is then
    // reused with its borders and palette intact.
    if (f != nullptr && av_frame_is_writable(f)) return f;
    if (f == nullptr) f = av_frame_alloc();
    // Dropping this slot's reference leaves clones still held by the encoder valid, and a fresh
    // buffer is allocated for the slot.
    av_frame_unref(f);
    f->format = EncoderPixelFormat(e.format);
    f->width = e.geometry.outWidth;
    f->height = e.geometry.outHeight;
    if (av_frame_get_buffer(f, 0) < 0) return nullptr;
    if (f->format == AV_PIX_FMT_BGR0)
        for (int y = 0; y < f->height; ++y) std::memset(f->data[0] + y * f->linesize[0], 0, size_t(f->width) * 4);
    // The palette plane is 256 entries of 4 bytes each.
    if (f->format == AV_PIX_FMT_PAL8) std::memcpy(f->data[1], e.palette->colours.data(), 1024);
    return f;
}

// The picture of player frame `frame` in the encoder's format; nullptr on failure.
AVFrame* MakePicture(Export& e, const Surface& frame) {
    AVFrame* f = NextPicture(e);
    if (f == nullptr) return nullptr;
    const VideoGeometry& g = e.geometry;
    if (f->format == AV_PIX_FMT_BGR0) {
        ConvertFrame(frame, g, f->data[0], f->linesize[0]);
    } else {
        // The canvas spans the whole output and its borders stay zero from Start, so YUV and GIF
        // borders come out black.
        ConvertFrame(frame, g, e.canvas.data(), e.canvasPitch);
        if (f->format == AV_PIX_FMT_YUV420P) {
            const uint8_t* src[1] = {e.canvas.data()};
            const int pitch[1] = {int(e.canvasPitch)};
            sws_scale(e.sws, src, pitch, 0, g.outHeight, f->data, f->linesize);
        } else {
            const uint8_t* cells = e.palette->cellIndex.data();
            for (int y = 0; y < g.outHeight; ++y) {
                const uint32_t* in = reinterpret_cast<const uint32_t*>(e.canvas.data() + y * e.canvasPitch);
                uint8_t* out = f->data[0] + y * f->linesize[0];
                // Each pixel takes the palette index of its 5-6-5 cell.
                for (int x = 0; x < g.outWidth; ++x) out[x] = cells[CellOf(in[x])];
            }
        }
    }
    // The real pts is set on each clone in OnPlayerFrame.
    f->pts = 0;
    f->colorspace = e.videoEncoder->colorspace;
    f->color_range = e.videoEncoder->color_range;
    f->color_primaries = e.videoEncoder->color_primaries;
    f->color_trc = e.videoEncoder->color_trc;
    return f;
}

bool Start(Export& e, const Surface& frame) {
    e.started = true;
    int windowWidth = 0, windowHeight = 0;
    for (const std::string& line : HeadlessLog()) {
        int w = 0, h = 0;
        // Later log lines overwrite earlier ones, so the last "cap" and "client" lines win.
        if (std::sscanf(line.c_str(), "cap %d", &w) == 1) e.cap = w > 0 ? w : 60;
        if (ParseLogSize(line, "client", &w, &h)) windowWidth = w, windowHeight = h;
    }
    if (!SetupGeometry(e, frame, windowWidth, windowHeight)) return false;
    // The canvas serves the YUV and PAL8 encoders and the GIF palette pass.
    if (EncoderPixelFormat(e.format) != AV_PIX_FMT_BGR0) {
        e.canvasPitch = ptrdiff_t(e.geometry.outWidth) * 4;
        e.canvas.assign(size_t(e.canvasPitch) * size_t(e.geometry.outHeight), 0);
    }
    // The palette pass only counts colours: it opens no output and starts no encoder thread.
    if (e.paletteOnly) return true;
    if (!OpenOutput(e)) return false;
    // The thread starts only after the output is open, since it writes through the muxer at once.
    e.encoder = std::thread(EncoderThread, std::ref(e));
    return true;
}

// Renders music up to `target` samples at the music's rate and queues it.
bool PullMusic(Export& e, int64_t target) {
    // Nothing is done when the target is already reached, or when there is no audio stream (GIF).
    if (target <= e.musicIn || e.audioEncoder == nullptr) return true;
    const int n = int(target - e.musicIn);
    Item item;
    item.sound.assign(size_t(n) * 2, 0);
    // No sound output open (the production's music is off): the silence stays.
    HeadlessRenderAudio(item.sound.data(), n);
    e.musicIn = target;
    // Sound items never block in Push; false only after an abort.
    return e.queue.Push(std::move(item));
}

void OnPlayerFrame(const Surface& frame, int index, void* user) {
    Export& e = *static_cast<Export*>(user);
    // Once finished, any frames the player still presents are ignored.
    if (e.finished) return;
    if ((e.stop != nullptr && e.stop->load()) || e.failed.load()) {
        // An existing failure keeps its own message; "interrupted" is recorded only for a stop
        // request.
        if (!e.failed.load()) e.Fail("interrupted");
        e.finished = true;
        StopPlayer();
        return;
    }
    if (!e.started && !Start(e, frame)) {
        e.finished = true;
        StopPlayer();
        return;
    }
    // Video frame k shows the player frame in effect at k / fps: the last one presented at or
    // before that time, player frame floor(k * cap / fps).
    while (e.nextFrame < e.frames && e.nextFrame * e.cap < int64_t(index + 1) * e.fps) {
        if (e.paletteOnly) {
            // A player frame is converted once but counted for every video frame that shows it, so
            // frames held longer weigh more in the palette.
            if (index != e.lastPlayerFrame) {
                ConvertFrame(frame, e.geometry, e.canvas.data(), e.canvasPitch);
                e.lastPlayerFrame = index;
            }
            CountColours(*e.palette, e.canvas.data(), e.canvasPitch, e.geometry.outWidth, e.geometry.outHeight);
            ++e.nextFrame;
            continue;
        }
        // A repeated player frame reuses lastPicture; only a new one takes a pool buffer.
        if (index != e.lastPlayerFrame) {
            e.lastPicture = MakePicture(e, frame);
            e.lastPlayerFrame = index;
            if (e.lastPicture == nullptr) {
                e.Fail("out of memory for a picture");
                break;
            }
        }
        Item item;
        // The clone shares lastPicture's buffer, so setting its pts leaves lastPicture unchanged
        // and keeps the pool slot unwritable until the encoder frees it.
        item.picture = av_frame_clone(e.lastPicture);
        item.picture->pts = e.nextFrame;
        if (!e.queue.Push(std::move(item))) break;
        ++e.nextFrame;
        // Music is pulled up to the time of the next video frame (at 60 fps, frame 1 → 735
        // samples); after the last frame it pulls musicInTotal, the margin the resampler needs.
        const int64_t musicTarget = e.nextFrame == e.frames ? e.musicInTotal : av_rescale(e.nextFrame, kMusicRate, e.fps);
        if (!PullMusic(e, musicTarget)) break;
        ShowProgress(e, false);
    }
    // All frames queued or a failure: the player is stopped, and ExportVideo sends the end or
    // aborts.
    if (e.nextFrame == e.frames || e.failed.load()) {
        e.finished = true;
        StopPlayer();
    }
}

// Runs the production once with the hook; false when the driver never presented a frame.
int RunPlayer(Export& e, const std::vector<uint8_t>& container) {
    HeadlessReset();
    HeadlessSetFrameCopy(false);
    HeadlessPressButtonAfterFrames(INT_MAX);
    HeadlessSetFrameHook(&OnPlayerFrame, &e);
    // OnPlayerFrame runs on this thread, from inside RunIntro, once per presented frame.
    const int code = RunIntro(container.data(), container.size());
    // The hook is cleared so that no later run reaches this Export.
    HeadlessSetFrameHook(nullptr, nullptr);
    HeadlessReset();
    return code;
}

void Release(Export& e) {
    // av_frame_free nulls each slot; the queue's clones were freed by the encoder thread or by
    // Abort.
    for (AVFrame*& f : e.pool) av_frame_free(&f);
    if (e.muxer != nullptr) {
        if (e.muxer->pb != nullptr) avio_closep(&e.muxer->pb);
        avformat_free_context(e.muxer);
        e.muxer = nullptr;
    }
    avcodec_free_context(&e.videoEncoder);
    avcodec_free_context(&e.audioEncoder);
    swr_free(&e.swr);
    // av_audio_fifo_free does not clear the pointer, so it is cleared here.
    if (e.fifo != nullptr) av_audio_fifo_free(e.fifo), e.fifo = nullptr;
    sws_freeContext(e.sws), e.sws = nullptr;
    av_packet_free(&e.packet);
}

std::string TempPathBeside(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Example: "out/demo.mp4" becomes "out/.demo.mp4.part-" followed by the process id, which
    // keeps simultaneous exports to one name apart.
    return folder + "." + base + ".part-" + std::to_string(getpid());
}

}  // namespace

bool VideoFormatForPath(const std::string& path, VideoFormat* format, std::string* error) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    // A dot counts only after the last slash, so "a.b/name" has no extension.
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot);
    // Extensions compare case-insensitively: ".MP4" chooses MP4.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mp4") *format = VideoFormat::Mp4;
    else if (ext == ".webm") *format = VideoFormat::WebM;
    else if (ext == ".mkv") *format = VideoFormat::Mkv;
    else if (ext == ".gif") *format = VideoFormat::Gif;
    else {
        *error = path + ": unknown video format" + (ext.empty() ? "" : " '" + ext + "'") +
                 "; the name must end in .mp4 (H.264 and AAC), .webm (VP9 and Opus), .mkv (--lossless: FFV1 and FLAC)"
                 " or .gif (animated GIF, no sound)";
        return false;
    }
    return true;
}

double ModuleSeconds(const std::vector<uint8_t>& module) {
    return HeadlessModuleSeconds(module.data(), module.size());
}

bool ExportVideo(const std::vector<uint8_t>& container, const std::vector<uint8_t>& musicModule,
                 const VideoOptions& options, const std::atomic<bool>* stop, VideoSummary* summary,
                 std::string* error) {
    // Only libav errors reach the log; warnings and information are dropped.
    av_log_set_level(AV_LOG_ERROR);
    Export e;
    e.options = options;
    e.stop = stop;
    if (!VideoFormatForPath(options.output, &e.format, error)) return false;
    // .mkv and --lossless go together: each one without the other is refused.
    if (options.lossless != (e.format == VideoFormat::Mkv)) {
        *error = options.lossless ? "--lossless writes FFV1 and FLAC into a .mkv file; name the output *.mkv"
                                  : options.output + ": .mkv is the lossless format; add --lossless";
        return false;
    }
    struct stat st;
    if (stat(options.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = options.output + ": is a folder";
        return false;
    }
    e.fps = options.fps > 0 ? options.fps : e.format == VideoFormat::Gif ? 50 : 60;
    // options.fps 0 means the default; negative values and rates above 240 are refused.
    if (options.fps < 0 || e.fps > 240) {
        *error = "--fps " + std::to_string(options.fps) + ": the frame rate must be 1 to 240";
        return false;
    }
    // GIF frame delays count hundredths of a second, and browsers slow down delays under two.
    if (e.format == VideoFormat::Gif && e.fps > 50) {
        *error = "--fps " + std::to_string(e.fps) + ": an animated GIF plays at most 50 frames per second";
        return false;
    }
    if (options.frames > 0) {
        e.frames = options.frames;
    } else {
        double seconds = options.seconds;
        if (seconds <= 0) {
            const double music = ModuleSeconds(musicModule);
            // The length falls back to the music's length, capped at kDefaultMaxSeconds, or to
            // kDefaultSilentSeconds when the module gives none.
            seconds = music > 0 ? std::min(music, kDefaultMaxSeconds) : kDefaultSilentSeconds;
        }
        // Rounded to whole frames and at least one: 10.5 s at 60 fps gives 630.
        e.frames = std::max<int64_t>(1, std::llround(seconds * e.fps));
    }
    // Caps the length at one day of frames, 24 * 3600 * fps.
    if (e.frames > int64_t(e.fps) * 24 * 3600) {
        *error = "the video would be longer than a day";
        return false;
    }
    e.tempPath = options.temporary.empty() ? TempPathBeside(options.output) : options.temporary;
    e.startTime = e.lastProgress = std::chrono::steady_clock::now();

    GifPalette palette;
    int code = 0;
    if (e.format == VideoFormat::Gif) {
        // First pass: the colours of every frame, for one palette that fits the whole animation.
        e.palette = &palette;
        e.paletteOnly = true;
        code = RunPlayer(e, container);
        if (!e.failed.load() && e.started) MakePalette(palette);
        // The render state is reset so that Start runs again in the second pass: geometry is
        // recomputed and the output opened.
        e.paletteOnly = e.started = e.finished = false;
        e.nextFrame = 0;
        e.lastPlayerFrame = -1;
    }
    // The encoding run happens only if the palette pass, where there was one, neither failed nor
    // ended with a nonzero exit code.
    if (!e.failed.load() && code == 0) code = RunPlayer(e, container);
    if (e.encoder.joinable()) {
        // The end item goes out only after every frame was queued; otherwise the abort makes the
        // encoder thread stop without a trailer.
        if (!e.failed.load() && e.nextFrame == e.frames) {
            Item end;
            end.end = true;
            e.queue.Push(std::move(end));
        } else {
            if (!e.failed.load()) e.Fail("the production stopped after " + std::to_string(e.nextFrame) + " of " +
                                         std::to_string(e.frames) + " frames");
            e.queue.Abort();
        }
        // Joined before the muxer and the error are read, since the encoder thread writes both.
        e.encoder.join();
    }
    // A production that presented no frame, or exited with a nonzero code, fails here even when
    // nothing else did.
    if (!e.failed.load() && (!e.started || code != 0)) e.Fail("the production could not be run headless");
    if (!e.failed.load()) ShowProgress(e, true);
    else if (e.options.progress && isatty(STDERR_FILENO) && e.started) std::fputc('\n', stderr);
    bool ok = !e.failed.load();
    // Closing here lets a failed final write fail the export before the rename; Release would
    // close the file too but ignores the result.
    if (ok && e.muxer != nullptr && e.muxer->pb != nullptr) {
        const int rc = avio_closep(&e.muxer->pb);
        if (rc < 0) e.Fail(options.output + ": writing failed: " + AvError(rc)), ok = false;
    }
    if (ok) {
        summary->width = e.geometry.outWidth;
        summary->height = e.geometry.outHeight;
        summary->fps = e.fps;
        summary->cap = e.cap;
        summary->frames = e.frames;
        summary->seconds = double(e.frames) / e.fps;
        summary->videoCodec = e.videoEncoder->codec->name;
        summary->audioCodec = e.audioEncoder != nullptr ? e.audioEncoder->codec->name : "";
    }
    Release(e);
    // Only the temporary beside the output is renamed; a file named by options.temporary stays at
    // that path.
    if (ok && options.temporary.empty() && std::rename(e.tempPath.c_str(), options.output.c_str()) != 0) {
        e.Fail(options.output + ": cannot rename the finished file into place: " + std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        // The temporary file is removed on any failure, so no partial video is left behind.
        std::remove(e.tempPath.c_str());
        *error = e.error;
    }
    return ok;
}
