// Our own replayer: FastTracker 2 extended modules (XM 1.04), played by FastTracker 2's rules.
//
// Loading reads the module only through bounded reads (platform/bytes.hpp) and refuses, with a
// reason, what it cannot play: another format or version, damaged counts, truncated pattern or
// sample data, compressed (Ogg, ADPCM) or stereo samples. Everything the module holds is unpacked
// once: patterns into plain cells, delta-coded samples into 16-bit PCM.
//
// Playing follows the tracker's tick: a row lasts `speed` ticks, a tick 2.5 / bpm seconds. Tick 0
// reads the row (notes, instruments, the volume column, the effects' first-tick part); every
// other tick runs the effects' sliding parts; after each tick the envelopes, fadeout and
// auto-vibrato give every channel its final volume, panning and pitch. Between ticks the mixer
// resamples each channel (linear interpolation) into a float buffer held inside the replay. No
// change clicks: a set volume or panning moves in a third of a millisecond to one (5 ms in
// FastTracker's own modules), slides, tremolo and envelopes glide over the tick (but fall into
// silence and rise out of it as a set volume does), a note that a new one replaces fades out in
// the channel's ghost, and a sample's end fades instead of stopping.
// Mixing never allocates, and nothing here throws or touches streams or locales.
//
// Periods are kept in FastTracker's units: linear periods (64 per semitone, C-4 of a sample with
// no finetune is 4608 and plays at 8363 Hz) or Amiga periods four times ProTracker's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/bytes.hpp"
#include "platform/replayer_internal.hpp"
#include "platform/small_types.hpp"

namespace {

constexpr int kMaxChannels = 64;       // FastTracker 2 writes at most 32; later trackers 64
constexpr int kMaxInstruments = 128;
constexpr int kMaxSamplesPerInstrument = 16;
constexpr int kMaxPatterns = 256;
constexpr int kMaxRows = 256;
constexpr int kEmptyPatternRows = 64;  // an order naming a pattern the module lacks plays 64 empty rows
constexpr int kKeyOff = 97;
constexpr int kArpeggioTop = 96;  // B-7 plus one: an arpeggio goes no higher (at finetune 0)
constexpr int kMixFrames = 256;
// A released note fades from this by the instrument's fadeout every tick.
constexpr int kFadeoutFull = 32768;
constexpr int kLoopNone = 0, kLoopForward = 1, kLoopPingPong = 2;
// A full-volume channel panned hard to one side gives this fraction of full scale on that side,
// as loud as the reference plays it.
constexpr float kOutputGain = 0.3739f;

// ---- The module ------------------------------------------------------------------------------

struct Envelope {
    uint16_t x[12] = {};
    uint8_t y[12] = {};
    int points = 0;
    int sustain = 0, loopStart = 0, loopEnd = 0;
    bool on = false, sustainOn = false, loopOn = false;
};

struct Sample {
    uint32_t start = 0;  // first frame in Module::pcm
    uint32_t length = 0, loopStart = 0, loopLength = 0;
    int loopType = kLoopNone;
    int volume = 0;
    int finetune = 0;  // -128..127
    int panning = 128;
    int relativeNote = 0;
};

struct Instrument {
    uint8_t keymap[96] = {};
    Envelope volume, panning;
    int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    int fadeout = 0;
    int firstSample = 0, samples = 0;  // in Module::samples
};

struct Cell {
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct Pattern {
    uint32_t first = 0;  // first cell in Module::cells
    int rows = kEmptyPatternRows;
    bool present = false;
};

struct Module {
    int channels = 0, songLength = 0, restart = 0, patternCount = 0, instrumentCount = 0, sampleCount = 0;
    bool linear = true;
    bool squareRootPanning = false;
    bool coarseFinetune = false;  // only the top five bits of a finetune are heard
    bool slowRamps = false;  // every set volume and replaced note moves over 5 ms
    int speed = 6, bpm = 125;
    uint8_t orders[256] = {};
    SmallVector<Pattern> patterns;
    SmallVector<Cell> cells;
    SmallVector<Instrument> instruments;
    SmallVector<Sample> samples;
    SmallVector<int16_t> pcm;
};

bool Refuse(ShortText* reason, const ShortText& why) {
    *reason = why;
    return false;
}

bool LoadEnvelope(ByteSpan s, uint64_t at, Envelope* e) {
    for (int i = 0; i < 12; ++i) {
        e->x[i] = LoadU16(s.data + at + 4 * i);
        e->y[i] = uint8_t(std::min<int>(LoadU16(s.data + at + 4 * i + 2), 64));
    }
    // A point before its predecessor would run the envelope backwards; the tracker cannot make
    // one, so such a point is moved onto its predecessor.
    for (int i = 1; i < 12; ++i) e->x[i] = std::max(e->x[i], e->x[i - 1]);
    return true;
}

void FinishEnvelope(Envelope* e, int points, int sustain, int loopStart, int loopEnd, int flags) {
    e->points = std::min(points, 12);
    e->on = (flags & 1) != 0 && e->points > 0;
    const int last = std::max(e->points - 1, 0);
    e->sustain = std::min(sustain, last);
    e->loopStart = std::min(loopStart, last);
    e->loopEnd = std::min(loopEnd, last);
    e->sustainOn = (flags & 2) != 0;
    e->loopOn = (flags & 4) != 0 && e->loopStart <= e->loopEnd;
}

bool UnpackPattern(ByteSpan data, int rows, int channels, Cell* cells) {
    uint64_t at = 0;
    for (int i = 0; i < rows * channels && at < data.size; ++i) {
        Cell& c = cells[i];
        const uint8_t first = data.data[at++];
        uint8_t* fields[5] = {&c.note, &c.instrument, &c.volume, &c.effect, &c.param};
        const int mask = (first & 0x80) != 0 ? first : 0x1F;
        int field = 0;
        if ((first & 0x80) == 0) {
            c.note = first;
            field = 1;
        }
        for (; field < 5; ++field) {
            if ((mask & (1 << field)) == 0) continue;
            if (at >= data.size) return true;  // the data stops inside a cell: the rest is empty
            *fields[field] = data.data[at++];
        }
        if (c.note > kKeyOff) c.note = 0;
    }
    return true;
}

// True when the tracker field names OpenMPT at this version or later ("OpenMPT 1.22.03.02").
bool OpenMptFrom(ByteSpan s, int major, int minor, int fix, int build) {
    if (!BytesEqual(s, 38, "OpenMPT ", 8)) return false;
    int parts[4] = {};
    uint64_t at = 46;
    for (int& part : parts) {
        for (int digits = 0; digits < 2 && at < 58; ++at) {
            const uint8_t c = s.data[at];
            if (c == '.') break;
            if (c < '0' || c > '9') return false;
            part = part * 10 + (c - '0');
            ++digits;
        }
        if (at < 58 && s.data[at] == '.') ++at;
    }
    const int want[4] = {major, minor, fix, build};
    return !std::lexicographical_compare(parts, parts + 4, want, want + 4);
}

bool LoadModule(ByteSpan s, Module* m, ShortText* reason) {
    static const char kId[] = "Extended Module: ";
    if (!BytesEqual(s, 0, kId, 17)) return Refuse(reason, "it is not an XM module");
    const std::optional<uint16_t> version = ReadU16(s, 58);
    if (!version) return Refuse(reason, "the XM header is truncated");
    if (*version != 0x0104) return Refuse(reason, "XM version " + DecimalText(*version >> 8) + "." +
                                                      DecimalText(*version & 0xFF) + " is not played (only 1.04)");
    ByteCursor c{s, 60};
    const uint32_t headerSize = c.U32();
    m->songLength = c.U16();
    m->restart = c.U16();
    m->channels = c.U16();
    m->patternCount = c.U16();
    m->instrumentCount = c.U16();
    const uint16_t flags = c.U16();
    const uint16_t speed = c.U16();
    const uint16_t bpm = c.U16();
    if (!c.ok || !s.Has(80, 256)) return Refuse(reason, "the XM header is truncated");
    if (headerSize < 20 || !s.Has(60, headerSize)) return Refuse(reason, "the XM header size is damaged");
    if (m->channels < 1 || m->channels > kMaxChannels)
        return Refuse(reason, "it has " + DecimalText(m->channels) + " channels (1 to 64 are played)");
    if (m->songLength < 1 || m->songLength > 256)
        return Refuse(reason, "its song length is " + DecimalText(m->songLength) + " orders (1 to 256)");
    if (m->patternCount > kMaxPatterns) return Refuse(reason, "it claims more than 256 patterns");
    if (m->instrumentCount > kMaxInstruments) return Refuse(reason, "it claims more than 128 instruments");
    std::memcpy(m->orders, s.data + 80, 256);
    // Modules that FastTracker 2 itself wrote, or OpenMPT from 1.22.07.19 on (which writes them for
    // FastTracker's playback), are mixed with FastTracker's square-root panning, as the reference
    // mixes them; other writers get the reference's usual linear panning. FastTracker pads the
    // title with spaces: a "FastTracker v2" module whose title holds a zero byte came from another
    // writer that signed with that name, and the reference plays it as such.
    const bool fastTrackerName = BytesEqual(s, 38, "FastTracker v2", 14);
    const bool zeroInTitle = std::memchr(s.data + 17, 0, 20) != nullptr;
    m->squareRootPanning = (fastTrackerName && !zeroInTitle) || OpenMptFrom(s, 1, 22, 7, 19);
    // FastTracker tunes in steps of eight finetune units. The reference does so for every module
    // but those of OpenMPT before 1.22.07.19 and the other writers signing as FastTracker (seen
    // with MilkyTracker, Soundtracker and unknown names: all in eighths).
    const bool oldOpenMpt = BytesEqual(s, 38, "OpenMPT ", 8) && !OpenMptFrom(s, 1, 22, 7, 19);
    m->coarseFinetune = !oldOpenMpt && !(fastTrackerName && zeroInTitle);
    // Modules FastTracker itself wrote the reference ramps as FastTracker does: a set volume, up or
    // down, a new note and the note it replaces move over 5 ms; for the others it is quicker, a
    // later OpenMPT's too, although it mixes those with the same square-root panning.
    m->slowRamps = fastTrackerName && !zeroInTitle;
    if (m->restart >= m->songLength) m->restart = 0;
    m->linear = (flags & 1) != 0;
    m->speed = speed >= 1 && speed < 32 ? speed : 6;
    m->bpm = bpm >= 32 && bpm <= 255 ? bpm : 125;

    uint64_t at = 60 + uint64_t(headerSize);
    m->patterns.assign(size_t(m->patternCount), Pattern{});
    for (int p = 0; p < m->patternCount; ++p) {
        ByteCursor h{s, at};
        const uint32_t length = h.U32();
        h.U8();  // packing type, always 0
        const int rows = h.U16();
        const uint16_t packed = h.U16();
        if (!h.ok) return Refuse(reason, "it is truncated in pattern " + DecimalText(p));
        if (rows < 1 || rows > kMaxRows)
            return Refuse(reason, "pattern " + DecimalText(p) + " has " + DecimalText(rows) + " rows");
        if (length < 9 || !s.Has(at, uint64_t(length) + packed))
            return Refuse(reason, "it is truncated in pattern " + DecimalText(p));
        Pattern& pattern = m->patterns[size_t(p)];
        pattern.first = uint32_t(m->cells.size());
        pattern.rows = rows;
        pattern.present = true;
        m->cells.resize(m->cells.size() + size_t(rows) * size_t(m->channels));
        UnpackPattern(s.Sub(at + length, packed), rows, m->channels, &m->cells[pattern.first]);
        at += uint64_t(length) + packed;
    }

    m->instruments.assign(size_t(m->instrumentCount), Instrument{});
    SmallVector<uint8_t> sampleFlags;
    for (int i = 0; i < m->instrumentCount; ++i) {
        const ShortText which = "instrument " + DecimalText(i + 1);
        const std::optional<uint32_t> size = ReadU32(s, at);
        const std::optional<uint16_t> count = ReadU16(s, at + 27);
        if (!size || !count) return Refuse(reason, "it is truncated in " + which);
        Instrument& ins = m->instruments[size_t(i)];
        if (*count == 0) {
            // An empty instrument: its header may be as short as its size says.
            if (*size < 29 || !s.Has(at, *size)) return Refuse(reason, "the header of " + which + " is damaged");
            at += *size;
            continue;
        }
        if (*count > kMaxSamplesPerInstrument)
            return Refuse(reason, which + " claims " + DecimalText(*count) + " samples (at most 16)");
        if (*size < 241 || !s.Has(at, *size)) return Refuse(reason, "the header of " + which + " is damaged");
        const uint8_t* h = s.data + at;
        std::memcpy(ins.keymap, h + 33, 96);
        LoadEnvelope(s, at + 129, &ins.volume);
        LoadEnvelope(s, at + 177, &ins.panning);
        FinishEnvelope(&ins.volume, h[225], h[227], h[228], h[229], h[233]);
        FinishEnvelope(&ins.panning, h[226], h[230], h[231], h[232], h[234]);
        ins.vibratoType = h[235] & 3;
        ins.vibratoSweep = h[236];
        ins.vibratoDepth = h[237] & 0x0F;
        ins.vibratoRate = h[238] & 0x3F;
        ins.fadeout = LoadU16(h + 239);
        ins.firstSample = int(m->samples.size());
        ins.samples = *count;
        at += *size;
        if (!s.Has(at, uint64_t(*count) * 40)) return Refuse(reason, "it is truncated in the samples of " + which);
        uint64_t data = at + uint64_t(*count) * 40;
        for (int k = 0; k < *count; ++k) {
            const uint8_t* sh = s.data + at + 40 * k;
            const uint32_t bytes = LoadU32(sh);
            uint32_t loopStart = LoadU32(sh + 4), loopLength = LoadU32(sh + 8);
            const uint8_t type = sh[14];
            Sample smp;
            smp.volume = std::min<int>(sh[12], 64);
            smp.finetune = int8_t(sh[13]);
            smp.panning = sh[15];
            smp.relativeNote = int8_t(sh[16]);
            const bool wide = (type & 0x10) != 0;
            if (sh[17] == 0xAD && bytes > 0) return Refuse(reason, "the samples of " + which + " are ADPCM-compressed");
            if ((type & 0x20) != 0 && bytes > 0) return Refuse(reason, which + " has a stereo sample");
            if (!s.Has(data, bytes)) return Refuse(reason, "it is truncated in the sample data of " + which);
            if (BytesEqual(s, data, "OggS", 4)) return Refuse(reason, "the samples of " + which + " are Ogg-compressed");
            if (bytes > 0x7FFFFFFFu / 2) return Refuse(reason, "a sample of " + which + " is too long");
            const uint32_t frames = wide ? bytes / 2 : bytes;
            if (wide) {
                loopStart /= 2;
                loopLength /= 2;
            }
            smp.start = uint32_t(m->pcm.size());
            smp.length = frames;
            smp.loopType = type & 3;
            if (smp.loopType == 3) smp.loopType = kLoopForward;
            loopStart = std::min(loopStart, frames);
            loopLength = std::min(loopLength, frames - loopStart);
            if (loopLength == 0) smp.loopType = kLoopNone;  // a zero-length loop plays once
            smp.loopStart = loopStart;
            smp.loopLength = loopLength;
            // Samples are stored as differences from the previous value.
            m->pcm.resize(m->pcm.size() + frames);
            int16_t* out = &m->pcm[smp.start];
            if (wide) {
                int16_t value = 0;
                for (uint32_t f = 0; f < frames; ++f) out[f] = value = int16_t(value + int16_t(LoadU16(s.data + data + 2 * f)));
            } else {
                int8_t value = 0;
                for (uint32_t f = 0; f < frames; ++f) {
                    value = int8_t(value + int8_t(s.data[data + f]));
                    out[f] = int16_t(value * 256);
                }
            }
            data += bytes;
            m->samples.push_back(smp);
        }
        at = data;
    }
    m->sampleCount = int(m->samples.size());
    if (m->pcm.empty()) m->pcm.push_back(0);
    return true;
}

// ---- Playing ---------------------------------------------------------------------------------

const uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                           255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// One step of the vibrato and tremolo waveforms, -255..255, at position 0..63.
int Waveform(int type, int position) {
    position &= 63;
    switch (type & 3) {
    case 1: return position < 32 ? position * 8 : (position - 32) * 8 - 255;  // the ramp, rising in period
    case 2: return position < 32 ? 255 : -255;
    default: return position < 32 ? kSine[position] : -kSine[position - 32];
    }
}

// The tremolo's step. FastTracker's ramp for it takes its direction from the vibrato's position,
// not the tremolo's: while the vibrato is in the second half of its cycle the ramp runs the other way.
template <typename C>
int TremoloWaveform(const C& c) {
    if ((c.tremoloWave & 3) != 1) return Waveform(c.tremoloWave, c.tremoloPosition);
    const int p = c.tremoloPosition & 63;
    const int ramp = (c.vibratoPosition & 63) < 32 ? (p & 31) * 8 : 255 - (p & 31) * 8;
    return p < 32 ? ramp : -ramp;
}

// A value that glides to its target over a number of frames.
struct Ramp {
    float value = 0, target = 0, step = 0;
    int frames = 0;
    void Set(float to, int over) {
        target = to;
        frames = over;
        step = (to - value) / float(over);
    }
    void Jump() {
        value = target;
        frames = 0;
    }
    float Next() {
        if (frames > 0) {
            value += step;
            if (--frames == 0) value = target;
        }
        return value;
    }
    // n frames at once (n no more than the frames left, when gliding).
    void Advance(int n) {
        if (frames == 0) return;
        frames -= n;
        value = frames > 0 ? value + step * float(n) : target;
    }
};

struct Channel {
    const Instrument* instrument = nullptr;
    const Sample* sample = nullptr;
    int instrumentNumber = 0;
    Cell cell;
    int note = 0;       // 1..96, the last note played
    int realNote = 0;   // note with the sample's relative note, 0-based
    int finetune = 0;
    int period = 0, targetPeriod = 0;
    bool portaFalling = false;  // the tone portamento lowers the period (raises the pitch)
    int volume = 0, panning = 128;
    // This tick's passing changes: vibrato (periods), arpeggio (semitones), tremolo (volume).
    int vibratoShift = 0, arpeggio = 0, tremoloShift = 0;
    bool glissandoActive = false;  // a glissando slid the pitch: it sounds in semitones until the next note
    bool keyOff = false;
    // A note struck without an instrument number after the key-off: the envelopes stop at their
    // sustain points again, while the fadeout goes on.
    bool sustainAgain = false;
    int fadeout = kFadeoutFull;
    int volumeEnvTick = 0, panningEnvTick = 0, volumeEnv = 64, panningEnv = 32;
    int autoVibratoPosition = 0, autoVibratoAmount = 0;
    int delayTick = 0;
    // Effect memories.
    int portaUp = 0, portaDown = 0, finePortaUp = 0, finePortaDown = 0, extraFineUp = 0, extraFineDown = 0;
    int tonePortaSpeed = 0, vibratoSpeed = 0, vibratoDepth = 0, vibratoPosition = 0, vibratoWave = 0;
    int tremoloSpeed = 0, tremoloDepth = 0, tremoloPosition = 0, tremoloWave = 0;
    int volumeSlide = 0, fineVolumeUp = 0, fineVolumeDown = 0, panningSlide = 0, globalSlide = 0;
    int sampleOffset = 0, retrigVolume = 0, retrigSpeed = 0, retrigCounter = 0;
    int tremor = 0, tremorCounter = 0;
    bool tremorOff = true, glissando = false;  // the first count switches the tremor on
    int tremorMutedAt = -1;  // the volume a tremor left muted, -1 when none
    int loopRow = 0, loopCount = 0;
    // The voice.
    bool active = false, backwards = false;
    int64_t position = 0;  // 32.32 frames
    uint64_t step = 0;
    Ramp gain, envelope, left, right;  // volume, the volume envelope's factor, the two sides
    int lastPanning = -1;
    bool starting = false;  // a note just started: the envelope starts where it is
    bool panningHeld = false;  // the panning envelope reached its sustain before the key-off
    bool envelopeRestart = false;  // the envelopes restarted this tick: no glide from the old value
    bool volumeJump = false;  // the volume was set (not slid) this tick
    bool panningJump = false;  // the panning was set (not slid) this tick
    bool defaultsPending = false;  // an instrument came before any note: the next note takes its volume
    bool released = false;    // its note went to the ghost this tick
};

// Where a sample without a loop ends, the reference does not drop to silence: its last output
// fades by 1/256 a frame (about 6 ms at 44.1 kHz), which a short sound's end makes audible. One
// per channel: its ghost's ends fade on in the same one.
struct Tail {
    float left = 0, right = 0;
};

class OwnReplay final : public Replay {
public:
    OwnReplay(Module&& module, const ReplayOptions& options) : m_(std::move(module)), options_(options) {
        Restart();
    }

    void Restart() override {
        for (Channel& c : channels_) c = Channel{};
        for (Channel& c : ghosts_) c = Channel{};
        for (Tail& t : tails_) t = Tail{};
        tailDecay_ = float(std::pow(255.0 / 256.0, 44100.0 / double(std::max(options_.rate, 1))));
        for (int i = 0; i < m_.channels; ++i) channels_[i].panning = 128;
        speed_ = m_.speed;
        bpm_ = m_.bpm;
        globalVolume_ = 64;
        order_ = 0;
        row_ = 0;
        tick_ = 0;
        patternDelay_ = 0;
        breakRow_ = 0;
        jumpFlag_ = false;
        breakFlag_ = false;
        ended_ = false;
        tickFrames_ = 0;
        mixedAt_ = mixedCount_ = 0;
        std::memset(visited_, 0, sizeof visited_);
        rowDue_ = true;
        started_ = false;
        orderJump_ = false;
        jumpOrder_ = 0;
    }

    size_t Render(int16_t* stereo, size_t frames) override {
        size_t done = 0;
        while (done < frames) {
            if (mixedAt_ == mixedCount_) {
                if (tickFrames_ == 0) {
                    Tick();
                    if (ended_ && !options_.loop) break;
                    // A tick is rate * 2.5 / bpm frames, the fraction dropped as the reference drops
                    // it (at 149 BPM a tick is 739 frames, not 739.93: over a song the difference is
                    // heard as notes drifting apart).
                    tickFrames_ = int(uint64_t(options_.rate) * 5 / (2 * uint64_t(bpm_)));
                }
                // Pieces are mixed from the start of each tick, whatever the caller asks for: a
                // gain glides in a straight line over a piece, so pieces cut elsewhere would give
                // other samples, and the player, the sound DLL, the web page and `wav` (each asking
                // in its own sizes) would not sound the same.
                const int n = std::min(tickFrames_, kMixFrames);
                Mix(mixed_, n);
                mixedAt_ = 0;
                mixedCount_ = n;
                tickFrames_ -= n;
            }
            const size_t take = std::min(frames - done, size_t(mixedCount_ - mixedAt_));
            std::memcpy(stereo + 2 * done, mixed_ + 2 * mixedAt_, take * 2 * sizeof(int16_t));
            mixedAt_ += int(take);
            done += take;
        }
        return done;
    }

    ModuleInfo Info() override {
        ModuleInfo info;
        info.format = "xm";
        info.orders = m_.songLength;
        info.patterns = m_.patternCount;
        info.instruments = m_.instrumentCount;
        info.samples = m_.sampleCount;
        info.channels = m_.channels;
        info.seconds = Seconds();
        return info;
    }

    // The sequencer alone, on a copy of this replay's state from the start: ticks until the song
    // ends (or an hour has passed, for a song that never does).
    double Seconds() {
        OwnReplay* copy = new (std::nothrow) OwnReplay(*this);
        if (copy == nullptr) return 0;
        copy->Restart();
        copy->options_.loop = false;
        double seconds = 0;
        while (seconds < 3600) {
            copy->Tick();
            if (copy->ended_) break;
            seconds += 2.5 / copy->bpm_;
        }
        delete copy;
        return seconds;
    }

private:
    // ---- The sequencer ----------------------------------------------------------------------

    const Pattern& CurrentPattern() const {
        static const Pattern kEmpty;
        const int p = m_.orders[order_];
        return p < m_.patternCount ? m_.patterns[size_t(p)] : kEmpty;
    }

    Cell CellAt(int row, int channel) const {
        const Pattern& p = CurrentPattern();
        if (!p.present || row >= p.rows) return Cell{};
        return m_.cells[p.first + size_t(row) * size_t(m_.channels) + size_t(channel)];
    }

    void Tick() {
        if (rowDue_) {
            rowDue_ = false;
            if (started_) NextRow();
            started_ = true;
            StartRow();
            if (ended_ && !options_.loop) return;
        }
        const bool firstPass = patternDelay_ == patternDelayTotal_;
        for (int i = 0; i < m_.channels; ++i) {
            Channel& c = channels_[i];
            c.vibratoShift = 0;
            c.released = false;
            c.arpeggio = 0;
            c.tremoloShift = 0;
            // A note delay beside a pattern delay strikes again on every repetition of the row.
            if (tick_ == c.delayTick && (firstPass || c.delayTick != 0)) {
                if (tick_ != 0 && (c.cell.volume >> 4) != 0xF) VolumeColumnTick(c);
                ReadCell(c);  // the row's first tick, or the tick a note delay names
            } else if (tick_ != 0 || !firstPass) {
                TickEffects(c);
            }
        }
        // A global volume set by any channel is heard on every channel in the same tick.
        for (int i = 0; i < m_.channels; ++i) Finish(channels_[i]);
        globalJump_ = false;
        if (++tick_ >= speed_ + fineDelay_) {
            tick_ = 0;
            if (patternDelay_ > 0) {
                --patternDelay_;
            } else {
                rowDue_ = true;
            }
        }
    }

    void StartRow() {
        if (order_ < m_.songLength) {
            const int rows = CurrentPattern().rows;
            if (row_ >= rows) row_ = 0;
            uint8_t& seen = visited_[order_][row_ >> 3];
            const uint8_t bit = uint8_t(1 << (row_ & 7));
            bool looping = loopJumped_;
            for (int i = 0; i < m_.channels; ++i) looping = looping || channels_[i].loopCount > 0;
            if ((seen & bit) != 0 && !looping) {
                // The song came back to a row it has played: one pass is over.
                ended_ = true;
                if (options_.loop) {
                    std::memset(visited_, 0, sizeof visited_);
                    ended_ = false;
                }
            }
            visited_[order_][row_ >> 3] |= bit;
        }
        loopJumped_ = false;
        patternDelayTotal_ = patternDelay_ = 0;
        fineDelay_ = 0;
        for (int i = 0; i < m_.channels; ++i) {
            Channel& c = channels_[i];
            c.cell = CellAt(row_, i);
            c.delayTick = c.cell.effect == 0xE && (c.cell.param >> 4) == 0xD ? c.cell.param & 0x0F : 0;
            // Of several pattern delays on one row the last channel's counts, even EE0.
            if (c.cell.effect == 0xE && (c.cell.param >> 4) == 0xE)
                patternDelayTotal_ = patternDelay_ = c.cell.param & 0x0F;
            // X6x, a later trackers' fine pattern delay that the reference plays: x more ticks to
            // the row, from every channel that has one.
            if (c.cell.effect == 0x21 && (c.cell.param >> 4) == 6) fineDelay_ += c.cell.param & 0x0F;
        }
    }

    // After a row's last tick: FastTracker's order of things. A loop jump goes back inside the
    // pattern and leaves its row as the break position, so the next pattern starts there too.
    void NextRow() {
        ++row_;
        if (breakFlag_) {
            breakFlag_ = false;
            row_ = breakRow_;
        }
        if (row_ >= CurrentPattern().rows || jumpFlag_) {
            row_ = breakRow_;
            breakRow_ = 0;
            jumpFlag_ = false;
            order_ = orderJump_ ? jumpOrder_ : order_ + 1;
            orderJump_ = false;
            if (order_ >= m_.songLength) {
                order_ = m_.restart;
                ended_ = true;
                if (options_.loop) {
                    std::memset(visited_, 0, sizeof visited_);
                    ended_ = false;
                }
            }
        }
    }

    // ---- Notes -----------------------------------------------------------------------------

    int Period(int realNote, int finetune) const {
        if (m_.linear) return 7680 - realNote * 64 - (m_.coarseFinetune ? 4 * (finetune >> 3) : finetune / 2);  // the low 3 bits of finetune are not heard
        // Amiga periods come from a table of whole periods in eighths of a semitone (AmigaStep), a
        // finetune between two steps taken in a straight line between them, and the octave shifted
        // off with its fraction dropped: at high notes the pitch is up to a period off the exact
        // one, and the reference plays it so.
        if (m_.coarseFinetune) finetune = (finetune >> 3) * 8;  // in FastTracker's steps, as for linear periods
        const int step = finetune >> 4, fraction = finetune & 15;
        // A note below C-0 (a low note of a sample tuned down) is in an octave below 0.
        const int octave = realNote >= 0 ? realNote / 12 : -((11 - realNote) / 12);
        const int at = (realNote - 12 * octave) * 8 + 8 + step;  // 0..103
        const int sixteenths = AmigaStep(at) * (16 - fraction) + AmigaStep(at + 1) * fraction;
        return std::max(octave >= 0 ? (sixteenths * 2) >> std::min(octave, 30) : (sixteenths * 2) << std::min(-octave, 8), 1);
    }

    // The Amiga periods of octave 1 in eighths of a semitone, from B-0 (finetune 0) to B-1's last
    // step, as the reference plays them (measured from its output note by note, finetune by
    // finetune): ProTracker's periods where the finetune is 0, and nearly everywhere else the
    // equal-tempered period rounded; ten entries are a period off that (E is 678, not 679). The
    // entry after the last is the last again, not C-2: a B finetuned above its last step stays
    // there.
    static int AmigaStep(int at) {
        static constexpr uint16_t kPeriods[105] = {
            907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802,
            796, 791, 785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704,
            699, 694, 689, 684, 678, 675, 670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619,
            614, 610, 604, 601, 597, 592, 588, 584, 580, 575, 570, 567, 563, 559, 555, 551, 547, 543,
            538, 535, 532, 528, 524, 520, 516, 513, 508, 505, 502, 498, 494, 491, 487, 484, 480, 477,
            474, 470, 467, 463, 460, 457, 453, 450, 447, 443, 440, 437, 434, 431, 431};
        return kPeriods[std::clamp(at, 0, 104)];
    }

    // The note (semitones above C-0, in the tuning of this finetune) nearest to a linear period;
    // exactly between two, the lower.
    int NearestNote(int period, int finetune) const { return (Period(0, finetune) - period + 31) >> 6; }

    void ResetEnvelopes(Channel& c) {
        c.keyOff = false;
        c.sustainAgain = false;
        c.fadeout = kFadeoutFull;
        c.volumeEnvTick = c.panningEnvTick = 0;
        c.panningHeld = false;
        c.envelopeRestart = true;
        c.autoVibratoPosition = 0;
        c.autoVibratoAmount = 0;
    }

    // Without a volume envelope a key-off mutes the channel at once, and (unless a note delay
    // brought it) also starts the fadeout, which a later volume command then shapes.
    void KeyOff(Channel& c) {
        if (c.instrument == nullptr || !c.instrument->volume.on) {
            c.volume = 0;
            c.volumeJump = true;
            if (c.delayTick != 0) return;
        }
        c.keyOff = true;
        c.sustainAgain = false;
    }

    void ReadCell(Channel& c) {
        // A note delay beside no note strikes the channel's last note again when it comes.
        if (c.delayTick != 0 && c.cell.note == 0 && c.note != 0) c.cell.note = uint8_t(c.note);
        const Cell& cell = c.cell;
        const int effect = cell.effect, param = cell.param;
        // K00 throws away the note and instrument beside it; but beside an instrument number or
        // a volume column command, a note without a volume envelope fades out instead of stopping.
        if (effect == 0x14 && param == 0) {
            if (cell.instrument != 0 || cell.volume != 0) {
                c.keyOff = true;
            } else {
                KeyOff(c);
            }
            VolumeColumnFirstTick(c);
            return;
        }
        // A note a delay brings is struck even beside a tone portamento, whose target stays.
        const bool delayed = c.delayTick != 0 && tick_ != 0;
        const bool porta = !delayed && (effect == 3 || effect == 5 || (cell.volume >> 4) == 0xF);
        const int keptTarget = c.targetPeriod;
        bool validInstrument = false;
        if (cell.instrument != 0) {
            if (porta && c.sample != nullptr && c.active) {
                // Beside a tone portamento any instrument number means the playing instrument:
                // it brings back its volume and panning and restarts its envelopes.
                validInstrument = true;
            } else if (cell.instrument <= m_.instrumentCount && m_.instruments[cell.instrument - 1].samples > 0) {
                c.instrumentNumber = cell.instrument;
                validInstrument = true;
            } else {
                // A missing or empty instrument silences the channel.
                c.instrumentNumber = 0;
                c.instrument = nullptr;
                c.sample = nullptr;
                c.active = false;
            }
        }
        if (cell.note == kKeyOff && c.delayTick != 0 && tick_ != 0 && c.instrument != nullptr &&
            c.instrument->volume.on) {
            // A key-off a note delay brings only restarts the envelopes: no release, no fadeout.
            ResetEnvelopes(c);
        } else if (cell.note == kKeyOff) {
            KeyOff(c);
        } else if (cell.note != 0) {
            if (porta) {
                // A tone portamento never strikes its note, not even on a silent channel: it
                // only names where the slide goes.
                if (c.sample != nullptr) {
                    const int realNote = cell.note - 1 + c.sample->relativeNote;
                    if (realNote >= 0 && realNote < 119) {
                        c.targetPeriod = Period(realNote, c.finetune);
                        if (c.period != c.targetPeriod) c.portaFalling = c.period > c.targetPeriod;
                    }
                }
            } else if (c.instrumentNumber != 0) {
                const Instrument& ins = m_.instruments[size_t(c.instrumentNumber - 1)];
                const int index = ins.keymap[cell.note - 1];
                if (index < ins.samples) {
                    const Sample& smp = m_.samples[size_t(ins.firstSample + index)];
                    const int realNote = cell.note - 1 + smp.relativeNote;
                    if (realNote >= 0 && realNote < 119) {
                        Release(c);
                        c.instrument = &ins;
                        c.sample = &smp;
                        c.note = cell.note;
                        c.realNote = realNote;
                        c.finetune = effect == 0xE && (param >> 4) == 5 ? ((param & 0x0F) - 8) * 16 : smp.finetune;
                        c.period = Period(realNote, c.finetune);  // the slide target stays: only 3xx or Mx beside a note sets it
                        c.glissandoActive = false;
                        Trigger(c, effect == 9);
                        if ((c.vibratoWave & 4) == 0) c.vibratoPosition = 0;
                        if ((c.tremoloWave & 4) == 0) c.tremoloPosition = 0;
                        c.sustainAgain = c.keyOff;
                        // A note restarts the envelopes only beside an instrument number, or when
                        // a note delay brings it.
                        if (c.delayTick != 0 && tick_ != 0) ResetEnvelopes(c);
                    }
                } else {
                    c.active = false;
                }
            }
        }
        if (delayed && (cell.volume >> 4) == 0xF) c.targetPeriod = keptTarget;
        // An instrument number brings back the sample's own volume and panning, even beside a
        // key-off (which then stays released, its envelopes where they are).
        // On a channel that has played nothing yet, the first note brings them instead.
        if (validInstrument && c.sample == nullptr) c.defaultsPending = true;
        if (c.defaultsPending && c.sample != nullptr && cell.note != 0 && cell.note != kKeyOff) validInstrument = true;
        if (validInstrument && c.sample != nullptr) {
            c.defaultsPending = false;
            c.tremorCounter = 0;  // an instrument number starts the tremor over with its heard phase
            c.tremorOff = true;
            c.tremorMutedAt = -1;
            c.volume = c.sample->volume;
            c.volumeJump = true;
            c.panning = c.sample->panning;
            c.panningJump = true;
            if (cell.note != kKeyOff) ResetEnvelopes(c);
        }
        VolumeColumnFirstTick(c);
        EffectFirstTick(c);
        // The multi-retrigger counts over from an instrument number (not one beside a key-off; a
        // note alone keeps the count), and counts the row's first tick too, unless the volume
        // column sets a volume above zero: a volume of 0, a slide or a panning there still counts.
        if (cell.note != kKeyOff && cell.instrument != 0) c.retrigCounter = 0;
        if (c.cell.effect == 0x1B && (cell.volume <= 0x10 || cell.volume > 0x50)) MultiRetrig(c);
    }

    // Starts the sample from its beginning (or the sample offset).
    // The note a channel was playing goes on in the channel's ghost for a millisecond, fading,
    // so a new note does not cut it off with a click.
    void Release(Channel& c) {
        if (c.released) return;
        c.released = true;
        if (!c.active || c.sample == nullptr) return;
        Channel& ghost = ghosts_[&c - channels_];
        ghost = c;
        ghost.gain.Set(0, CutFrames());
    }

    void Trigger(Channel& c, bool withOffset) {
        if (c.sample == nullptr) return;
        Release(c);
        uint32_t start = 0;
        if (withOffset) {
            if (c.cell.param != 0) c.sampleOffset = c.cell.param;
            start = uint32_t(c.sampleOffset) * 256;
        }
        c.backwards = false;
        if (start >= c.sample->length) {
            // An offset past the end plays nothing.
            c.active = false;
            return;
        }
        c.position = int64_t(start) << 32;
        c.active = true;
        c.tremorMutedAt = -1;
        c.gain.value = 0;  // ramps up from silence
        c.starting = true;
    }

    void VolumeColumnFirstTick(Channel& c) {
        const int v = c.cell.volume, x = v & 0x0F;
        // A note a delay brings takes only the column's volume and panning; its fine slides and
        // settings are lost.
        if (c.delayTick != 0 && tick_ != 0 && v >= 0x60 && (v >> 4) != 0xC) return;
        // Beside a key-off a delay brings, not even the panning.
        if (c.delayTick != 0 && tick_ != 0 && (v >> 4) == 0xC && c.cell.note == kKeyOff) return;
        switch (v >> 4) {
        case 1: case 2: case 3: case 4: c.volume = v - 0x10; c.volumeJump = true; break;
        case 5: if (v == 0x50) { c.volume = 64; c.volumeJump = true; } break;
        case 8: c.volume = std::max(c.volume - x, 0); break;
        case 9: c.volume = std::min(c.volume + x, 64); break;
        case 0xA: c.vibratoSpeed = x * 4; break;
        case 0xB: if (x != 0) c.vibratoDepth = x; break;
        case 0xC: c.panning = x * 16; c.panningJump = true; break;
        case 0xF: if (x != 0) c.tonePortaSpeed = x * 16 * 4; break;
        default: break;
        }
    }

    void VolumeColumnTick(Channel& c) {
        const int v = c.cell.volume, x = v & 0x0F;
        switch (v >> 4) {
        case 6: c.volume = std::max(c.volume - x, 0); break;
        case 7: c.volume = std::min(c.volume + x, 64); break;
        case 0xB: Vibrato(c); break;
        case 0xD: c.panning = x == 0 ? 0 : std::max(c.panning - x, 0); break;  // D0 goes hard left, as in FastTracker
        case 0xE: c.panning = std::min(c.panning + x, 255); break;
        case 0xF: TonePorta(c); break;
        default: break;
        }
    }

    void EffectFirstTick(Channel& c) {
        const int p = c.cell.param, x = p >> 4, y = p & 0x0F;
        switch (c.cell.effect) {
        case 1: if (p != 0) c.portaUp = p * 4; break;
        case 2: if (p != 0) c.portaDown = p * 4; break;
        case 3:
            // Beside the volume column's portamento the effect's parameter is ignored (both slide,
            // so the column's speed counts twice).
            if (p != 0 && (c.cell.volume >> 4) != 0xF) c.tonePortaSpeed = p * 4;
            break;
        case 4:
            if (x != 0) c.vibratoSpeed = x * 4;
            if (y != 0) c.vibratoDepth = y;
            // The first tick keeps the vibrato where it stands (the reference does not let the
            // pitch snap back between rows); only the later ticks move it on.
            c.vibratoShift = Waveform(c.vibratoWave, c.vibratoPosition) * c.vibratoDepth / 32;
            break;
        case 6:
            if (p != 0) c.volumeSlide = p;
            c.vibratoShift = Waveform(c.vibratoWave, c.vibratoPosition) * c.vibratoDepth / 32;
            break;
        case 5: case 0xA: if (p != 0) c.volumeSlide = p; break;
        case 7:
            if (x != 0) c.tremoloSpeed = x * 4;
            if (y != 0) c.tremoloDepth = y;
            // Held on the first tick, as the vibrato is.
            c.tremoloShift = TremoloWaveform(c) * c.tremoloDepth / 64;
            break;
        case 8: c.panning = p; c.panningJump = true; break;
        case 0xB:
            jumpOrder_ = p;
            orderJump_ = true;
            breakRow_ = 0;
            jumpFlag_ = true;
            break;
        case 0xC: c.volume = std::min(p, 64); c.volumeJump = true; break;
        case 0xD:
            breakRow_ = x * 10 + y;
            if (breakRow_ > 63) breakRow_ = 0;
            jumpFlag_ = true;
            break;
        case 0xE: ExtendedFirstTick(c, x, y); break;
        case 0xF:
            if (p == 0) break;  // FastTracker would stop; a player has to go on
            if (p < 32) {
                speed_ = p;
            } else {
                bpm_ = p;
            }
            break;
        case 0x10:
            globalVolume_ = std::min(p, 64);
            globalJump_ = true;
            break;
        case 0x11: if (p != 0) c.globalSlide = p; break;
        case 0x15: {
            // Lxx: the volume envelope's position, and the panning envelope's only when the volume
            // envelope has a sustain point, as FastTracker does it.
            c.volumeEnvTick = p;
            if (c.instrument != nullptr && c.instrument->volume.sustainOn) c.panningEnvTick = p;
            break;
        }
        case 0x19: if (p != 0) c.panningSlide = p; break;
        case 0x1B:
            if (x != 0) c.retrigVolume = x;
            if (y != 0) c.retrigSpeed = y;
            break;
        case 0x1D: if (p != 0) c.tremor = p; break;
        case 0x21:
            if (x == 1) {
                if (y != 0) c.extraFineUp = y;
                c.period = std::max(c.period - c.extraFineUp, 1);
            } else if (x == 2) {
                if (y != 0) c.extraFineDown = y;
                c.period = std::min(c.period + c.extraFineDown, 32000);
            }
            break;
        default: break;
        }
        // Beside a tone portamento (in the volume column) the offset is not even remembered.
        if (c.cell.effect == 9 && p != 0 && (c.cell.volume >> 4) != 0xF) c.sampleOffset = p;
    }

    void ExtendedFirstTick(Channel& c, int x, int y) {
        switch (x) {
        case 1:
            if (y != 0) c.finePortaUp = y * 4;
            c.period = std::max(c.period - c.finePortaUp, 1);
            break;
        case 2:
            if (y != 0) c.finePortaDown = y * 4;
            c.period = std::min(c.period + c.finePortaDown, 32000);
            break;
        case 3: c.glissando = y != 0; break;
        case 4: c.vibratoWave = y; break;
        case 6:
            if (y == 0) {
                c.loopRow = row_;
            } else if (c.loopCount == 0) {
                c.loopCount = y;
                breakRow_ = c.loopRow;
                breakFlag_ = true;
                loopJumped_ = true;
            } else if (--c.loopCount != 0) {
                breakRow_ = c.loopRow;
                breakFlag_ = true;
                loopJumped_ = true;
            }
            break;
        case 7: c.tremoloWave = y; break;
        case 9:
            // E90 beside no note starts the note again on the first tick.
            if (y == 0 && c.cell.note == 0) Trigger(c, false);
            break;
        case 0xA:
            if (y != 0) c.fineVolumeUp = y;
            c.volume = std::min(c.volume + c.fineVolumeUp, 64);
            break;
        case 0xB:
            if (y != 0) c.fineVolumeDown = y;
            c.volume = std::max(c.volume - c.fineVolumeDown, 0);
            break;
        case 0xC: if (y == 0) { c.volume = 0; c.volumeJump = true; } break;
        default: break;
        }
    }

    void TickEffects(Channel& c) {
        VolumeColumnTick(c);
        const int p = c.cell.param, x = p >> 4, y = p & 0x0F;
        switch (c.cell.effect) {
        case 0:
            if (p != 0) {
            {
                // FastTracker counts the row's ticks down from the speed and picks the step from
                // that count, so at speed 6 the second tick plays y and the third x.
                // Its table has 16 entries; beyond them FastTracker reads the vibrato table that
                // follows (0, then values above 2), which plays the base note and then only y.
                const int index = speed_ - tick_;
                const int step = index < 16 ? index % 3 : index == 16 ? 0 : 2;
                c.arpeggio = step == 1 ? x : step == 2 ? y : 0;
            }
            }
            break;
        case 1: c.period = std::max(c.period - c.portaUp, 1); break;
        case 2: c.period = std::min(c.period + c.portaDown, 32000); break;
        case 3: TonePorta(c); break;
        case 4: Vibrato(c); break;
        case 5: TonePorta(c); VolumeSlide(c); break;
        case 6: Vibrato(c); VolumeSlide(c); break;
        case 7: {
            c.tremoloShift = TremoloWaveform(c) * c.tremoloDepth / 64;
            c.tremoloPosition = (c.tremoloPosition + c.tremoloSpeed / 4) & 63;
            break;
        }
        case 0xA: VolumeSlide(c); break;
        case 0xE:
            if (x == 9 && y != 0 && tick_ % y == 0) Trigger(c, false);
            if (x == 0xC && tick_ == y) { c.volume = 0; c.volumeJump = true; }
            break;
        case 0x11: {
            const int g = c.globalSlide;
            globalVolume_ = std::clamp(globalVolume_ + ((g >> 4) != 0 ? (g >> 4) : -(g & 0x0F)), 0, 64);
            break;
        }
        case 0x14: if (tick_ == p) KeyOff(c); break;
        case 0x19: {
            const int s = c.panningSlide;
            c.panning = std::clamp(c.panning + ((s >> 4) != 0 ? (s >> 4) : -(s & 0x0F)), 0, 255);
            break;
        }
        case 0x1B: MultiRetrig(c); break;
        case 0x1D: {
            // The tremor counts its phase down and, at zero, switches to the other phase with
            // the length the parameter then gives (x + 1 ticks heard, y + 1 silent). Its count
            // goes on across rows (a new parameter waits for the next switch).
            if (--c.tremorCounter < 0) {
                c.volumeJump = true;
                c.tremorOff = !c.tremorOff;
                c.tremorCounter = c.tremorOff ? (c.tremor & 0x0F) : (c.tremor >> 4);
            }
            c.tremorMutedAt = c.tremorOff ? c.volume : -1;
            break;
        }
        default: break;
        }
    }

    void VolumeSlide(Channel& c) {
        const int s = c.volumeSlide;
        if ((s >> 4) != 0) {
            c.volume = std::min(c.volume + (s >> 4), 64);
        } else {
            c.volume = std::max(c.volume - (s & 0x0F), 0);
        }
    }

    void TonePorta(Channel& c) {
        if (c.targetPeriod == 0) return;
        // FastTracker keeps the slide's direction from when the target was set; arriving from
        // below turns it round, so a later slide down and a bare 3xx jumps back to the target.
        if (c.portaFalling) {
            c.period -= c.tonePortaSpeed;
            if (c.period <= c.targetPeriod) {
                c.period = c.targetPeriod;
                c.portaFalling = false;
            }
        } else {
            c.period = std::min(c.period + c.tonePortaSpeed, c.targetPeriod);
        }
        c.glissandoActive = c.glissando;
    }

    void Vibrato(Channel& c) {
        c.vibratoShift = Waveform(c.vibratoWave, c.vibratoPosition) * c.vibratoDepth / 32;
        c.vibratoPosition = (c.vibratoPosition + c.vibratoSpeed / 4) & 63;
    }

    void MultiRetrig(Channel& c) {
        if (c.retrigSpeed == 0) return;
        if (++c.retrigCounter < c.retrigSpeed) return;
        c.retrigCounter = 0;
        int& v = c.volume;
        // A volume set in the volume column beside it stands: the retrigger leaves it.
        const int set = c.cell.volume >= 0x10 && c.cell.volume <= 0x50 ? 0 : c.retrigVolume;
        switch (set) {
        case 1: v -= 1; break;
        case 2: v -= 2; break;
        case 3: v -= 4; break;
        case 4: v -= 8; break;
        case 5: v -= 16; break;
        case 6: v = v * 2 / 3; break;
        case 7: v /= 2; break;
        case 9: v += 1; break;
        case 0xA: v += 2; break;
        case 0xB: v += 4; break;
        case 0xC: v += 8; break;
        case 0xD: v += 16; break;
        case 0xE: v = v * 3 / 2; break;
        case 0xF: v *= 2; break;
        default: break;
        }
        v = std::clamp(v, 0, 64);
        Trigger(c, false);
    }

    // ---- After every tick: envelopes, fadeout, auto-vibrato, the voice's gains and step ------

    // The envelope's value between its points, with the fraction kept (a slow rise from 0 to 3
    // over a hundred ticks is heard from its first tick).
    static float EnvelopeValue(const Envelope& e, int tick) {
        if (tick <= e.x[0]) return e.y[0];
        for (int i = 1; i < e.points; ++i) {
            if (tick < e.x[i]) {
                const int span = e.x[i] - e.x[i - 1];
                if (span == 0) return e.y[i];
                return float(e.y[i - 1]) + float(e.y[i] - e.y[i - 1]) * float(tick - e.x[i - 1]) / float(span);
            }
        }
        return e.y[e.points - 1];
    }

    static void AdvanceEnvelope(const Envelope& e, bool keyOff, int* tick) {
        if (e.sustainOn && !keyOff && *tick == e.x[e.sustain]) return;
        ++*tick;
        // A loop wins over a sustain at its end while the key is held; once released, an envelope
        // whose sustain point is its loop's end loops no more and runs on to its last point.
        const bool loopLeft = keyOff && e.sustainOn && e.sustain == e.loopEnd;
        if (e.loopOn && !loopLeft && *tick == e.x[e.loopEnd]) *tick = e.x[e.loopStart];
        *tick = std::min(*tick, int(e.x[e.points - 1]) + 1);
    }

    void Finish(Channel& c) {
        int period = c.period;
        if (c.glissandoActive && m_.linear) {
            // Tone portamento in semitone steps of the sample's tuning: the slide sounds the
            // semitone it is within a quarter tone of.
            period = Period(NearestNote(period, c.finetune), c.finetune);
        }
        if (c.arpeggio != 0) {
            if (m_.linear) {
                // The arpeggio starts from the semitone of the sample's tuning nearest to where the
                // pitch is (after a slide, say), and goes no higher than B-7 at finetune 0.
                const int target = NearestNote(period, c.finetune) + c.arpeggio;
                period = target * 16 + (c.finetune >> 3) > kArpeggioTop * 16 ? Period(kArpeggioTop, 0)
                                                                                : Period(target, c.finetune);
            } else {
                period = int(period * std::exp2(-c.arpeggio / 12.0));
            }
        }
        period += c.vibratoShift;
        int outVolume = std::clamp(c.volume + c.tremoloShift, 0, 64);
        // A tremor that ends in its silent part leaves the channel silent until its volume changes
        // or a note starts, as FastTracker does.
        if (c.tremorMutedAt >= 0 && c.tremorMutedAt == c.volume) outVolume = 0;

        float envelope = 64;
        float panningEnv = 32;
        const Instrument* ins = c.instrument;
        if (ins != nullptr) {
            const bool released = c.keyOff && !c.sustainAgain;
            if (ins->volume.on) {
                envelope = EnvelopeValue(ins->volume, c.volumeEnvTick);
                AdvanceEnvelope(ins->volume, released, &c.volumeEnvTick);
            }
            if (ins->panning.on) {
                panningEnv = EnvelopeValue(ins->panning, c.panningEnvTick);
                // A panning envelope that came to its sustain point before the key-off stays
                // there for good, as in FastTracker.
                if (ins->panning.sustainOn && !released && c.panningEnvTick == ins->panning.x[ins->panning.sustain])
                    c.panningHeld = true;
                AdvanceEnvelope(ins->panning, released && !c.panningHeld, &c.panningEnvTick);
            }
            if (c.keyOff) {
                c.fadeout = std::max(c.fadeout - ins->fadeout, 0);
            }
            // Auto-vibrato: its depth grows over `sweep` ticks after the note starts.
            if (ins->vibratoDepth != 0) {
                const int full = ins->vibratoDepth * 256;
                if (ins->vibratoSweep == 0) {
                    c.autoVibratoAmount = full;
                } else if (!c.keyOff) {
                    c.autoVibratoAmount = std::min(c.autoVibratoAmount + full / ins->vibratoSweep, full);
                }
                const int pos = c.autoVibratoPosition & 255;
                int wave;
                switch (ins->vibratoType) {
                case 1: wave = pos < 128 ? 64 : -64; break;
                case 2: wave = ((-pos / 2 + 64) & 127) - 64; break;
                case 3: wave = ((pos / 2 + 64) & 127) - 64; break;
                default: wave = int(std::lround(64.0 * std::sin(pos * (2 * 3.14159265358979323846 / 256)))); break;
                }
                period -= wave * c.autoVibratoAmount / 16384;  // it starts by raising the pitch
                c.autoVibratoPosition = (c.autoVibratoPosition + ins->vibratoRate) & 255;
            }
        }
        // A volume that is set higher, a new note rising from silence and a set panning take 16
        // frames, a volume set lower a millisecond (all 5 ms in FastTracker's own modules); slides,
        // tremolo and the envelopes glide from one tick's value to the next over the whole tick (at
        // most GlideFrames()), as the reference plays them, so they sound as lines, not steps.
        const int tick = TickFrames();
        const float gain = float(outVolume) / 64.0f * float(c.fadeout) / float(kFadeoutFull) * float(globalVolume_) / 64.0f;
        const int quick = gain < c.gain.value ? CutFrames() : RiseFrames();
        int gainFrames = c.volumeJump || c.starting || globalJump_ ? quick : GlideFrames();
        int envelopeFrames = tick;
        // Into silence and out of it the reference never glides: a channel whose volume, envelope
        // or fadeout reaches zero, or comes back from it, is ramped as a set volume (a millisecond
        // down and 16 frames up, or 5 ms both ways in FastTracker's own modules), whatever brought
        // it there.
        const bool wasSilent = c.gain.target * c.envelope.target == 0;
        const bool silent = gain * envelope == 0;
        if (!c.starting && silent != wasSilent) {
            const int edge = silent ? CutFrames() : RiseFrames();
            gainFrames = std::min(gainFrames, edge);
            envelopeFrames = edge;
        }
        c.gain.Set(gain, gainFrames);
        c.volumeJump = false;
        c.envelope.Set(envelope / 64.0f, envelopeFrames);
        const int centreDistance = 128 - std::abs(c.panning - 128);
        const float pan = std::clamp(float(c.panning) + (panningEnv - 32) * float(centreDistance) / 32, 0.0f, 255.0f);
        // Linear panning gives the centre half on each side; square-root panning keeps the power.
        const float left = (256 - pan) / 256.0f, right = pan / 256.0f;
        const float leftGain = m_.squareRootPanning ? std::sqrt(left) : left;
        const float rightGain = m_.squareRootPanning ? std::sqrt(right) : right;
        c.left.Set(leftGain, c.panningJump ? RiseFrames() : GlideFrames());
        c.right.Set(rightGain, c.panningJump ? RiseFrames() : GlideFrames());
        c.panningJump = false;
        if (c.starting || c.envelopeRestart) c.envelope.Jump();
        c.envelopeRestart = false;
        if (c.starting) {
            c.left.Jump();
            c.right.Jump();
        }
        c.lastPanning = c.panning;
        c.starting = false;

        double frequency = 0;
        if (period > 0) {
            if (m_.linear) {
                frequency = 8363.0 * std::exp2((4608.0 - period) / 768.0);
            } else {
                frequency = 8363.0 * 1712.0 / period;
            }
        }
        c.step = uint64_t(frequency / options_.rate * 4294967296.0);
        if (c.step == 0) c.active = false;
    }

    // A set (not slid) panning moves at once but without a click: in 16 frames at 44.1 kHz, as
    // the reference does (in 5 ms in FastTracker's own modules: RiseFrames()).
    int QuickFrames() const { return std::max(int(int64_t(options_.rate) * 16 / 44100), 1); }

    // A volume set lower and a replaced note fall in 42 frames at 44.1 kHz (a millisecond), as
    // the reference cuts them; in 5 ms in FastTracker's own modules.
    int CutFrames() const {
        return m_.slowRamps ? SlowRampFrames() : std::max(int(int64_t(options_.rate) * 42 / 44100), 1);
    }

    // A volume set higher, a new note and a set panning move in 16 frames at 44.1 kHz; in 5 ms in
    // FastTracker's own modules.
    int RiseFrames() const { return m_.slowRamps ? SlowRampFrames() : QuickFrames(); }

    int SlowRampFrames() const { return std::max(options_.rate / 200, 1); }

    // A slid volume or panning glides over the tick, but for no more than 2048 frames at 44.1 kHz:
    // at slow tempos (under 54 BPM) the reference arrives there and then holds.
    int GlideFrames() const { return std::min(TickFrames(), std::max(int(int64_t(options_.rate) * 2048 / 44100), 1)); }

    int TickFrames() const { return std::max(int(uint64_t(options_.rate) * 5 / (2 * uint64_t(bpm_))), 1); }

    // ---- The mixer ---------------------------------------------------------------------------

    void MixChannel(Channel& c, float* out, int frames, Tail& tail) {
        const Sample& s = *c.sample;
        const int16_t* d = &m_.pcm[s.start];
        const int64_t length = int64_t(s.length) << 32;
        const int64_t loopStart = int64_t(s.loopStart) << 32;
        const int64_t loopEnd = int64_t(s.loopStart + s.loopLength) << 32;
        const int64_t loopLength = loopEnd - loopStart;
        const int64_t end = s.loopType == kLoopNone ? length : loopEnd;
        const bool nearest = options_.interpolation == 1;
        const uint32_t wrapTo = s.loopType == kLoopForward ? s.loopStart : 0;
        const uint32_t wrapAt = s.loopType == kLoopForward ? s.loopStart + s.loopLength : UINT32_MAX;
        // The four gains (volume, envelope, each side) are folded into one per side, which moves
        // in a straight line to where the gains are at the end of the run: a run ends where any
        // of them ends its glide, so a quick change keeps its shape.
        float gainLeft = 0, gainRight = 0, stepLeft = 0, stepRight = 0;
        int run = 0;
        for (int i = 0; i < frames; ++i) {
            if (run == 0) {
                run = frames - i;
                for (const Ramp* r : {&c.gain, &c.envelope, &c.left, &c.right})
                    if (r->frames > 0) run = std::min(run, r->frames);
                const float both = c.gain.value * c.envelope.value;
                gainLeft = both * c.left.value;
                gainRight = both * c.right.value;
                for (Ramp* r : {&c.gain, &c.envelope, &c.left, &c.right}) r->Advance(run);
                const float bothEnd = c.gain.value * c.envelope.value;
                stepLeft = (bothEnd * c.left.value - gainLeft) / float(run);
                stepRight = (bothEnd * c.right.value - gainRight) / float(run);
            }
            if (!nearest && !c.backwards && c.step != 0) {
                // Where neither the sample's end nor its loop's is near, a stretch without checks:
                // every frame of it reads two samples before the last one.
                const int64_t safeEnd = end - (int64_t(1) << 32);  // the loop's end or the sample's
                const int64_t fit = c.position < safeEnd ? (safeEnd - c.position - 1) / int64_t(c.step) : 0;
                const int stretch = int(std::min<int64_t>(fit, run));
                if (stretch > 0) {
                    int64_t position = c.position;
                    const int64_t step = int64_t(c.step);
                    float* o = out + 2 * i;
                    for (int k = 0; k < stretch; ++k) {
                        gainLeft += stepLeft;
                        gainRight += stepRight;
                        const uint32_t index = uint32_t(position >> 32);
                        const float a = d[index];
                        const float value = a + (float(d[index + 1]) - a) * (float(uint32_t(position)) * (1.0f / 4294967296.0f));
                        o[2 * k] += value * gainLeft;
                        o[2 * k + 1] += value * gainRight;
                        position += step;
                    }
                    c.position = position;
                    run -= stretch;
                    i += stretch - 1;
                    continue;
                }
            }
            --run;
            gainLeft += stepLeft;
            gainRight += stepRight;
            const uint32_t index = uint32_t(c.position >> 32);
            float value = d[index];
            if (!nearest) {
                uint32_t next = index + 1;
                if (next >= wrapAt) next = wrapTo;
                if (next >= s.length) next = index;
                const float frac = float(uint32_t(c.position)) * (1.0f / 4294967296.0f);
                value += (float(d[next]) - value) * frac;
            }
            out[2 * i] += value * gainLeft;
            out[2 * i + 1] += value * gainRight;

            if (!c.backwards) {
                c.position += int64_t(c.step);
                if (c.position < end) continue;
                if (s.loopType == kLoopNone) {
                    c.active = false;
                    // A sample that ends away from zero is not cut: its last value dies away (a
                    // 256th less every frame at 44.1 kHz), as the reference lets it; the channel's
                    // tail carries the fade on from this buffer's end.
                    float left = value * gainLeft, right = value * gainRight;
                    for (int k = i + 1; k < frames; ++k) {
                        left *= tailDecay_;
                        right *= tailDecay_;
                        out[2 * k] += left;
                        out[2 * k + 1] += right;
                    }
                    tail.left += left;
                    tail.right += right;
                    return;
                }
                int64_t over = c.position - loopEnd;
                if (s.loopType == kLoopForward) {
                    c.position = loopStart + over % loopLength;
                } else {
                    over %= 2 * loopLength;
                    if (over < loopLength) {
                        c.backwards = true;
                        c.position = loopEnd - 1 - over;
                    } else {
                        c.position = loopStart + (over - loopLength);
                    }
                }
            } else {
                c.position -= int64_t(c.step);
                if (c.position >= loopStart) continue;
                int64_t under = (loopStart - c.position) % (2 * loopLength);
                if (under < loopLength) {
                    c.backwards = false;
                    c.position = loopStart + under;
                } else {
                    c.position = loopEnd - 1 - (under - loopLength);
                }
            }
        }
    }

    // A tail left by a sample's end in an earlier buffer fades on through this one.
    void MixTail(Tail& tail, float* out, int frames) const {
        if (tail.left == 0 && tail.right == 0) return;
        float left = tail.left, right = tail.right;
        for (int k = 0; k < frames; ++k) {
            left *= tailDecay_;
            right *= tailDecay_;
            out[2 * k] += left;
            out[2 * k + 1] += right;
        }
        // Below a thousandth of a 16-bit step it is gone.
        const bool gone = std::fabs(left) + std::fabs(right) < 1e-3f / kOutputGain;
        tail.left = gone ? 0 : left;
        tail.right = gone ? 0 : right;
    }

    void Mix(int16_t* stereo, int frames) {
        std::fill(mix_, mix_ + 2 * frames, 0.0f);
        for (int i = 0; i < m_.channels; ++i) {
            if (options_.soloChannel >= 0 && options_.soloChannel != i) continue;
            MixTail(tails_[i], mix_, frames);
        }
        for (int i = 0; i < m_.channels; ++i) {
            Channel& c = channels_[i];
            if (!c.active || c.sample == nullptr || c.sample->length == 0) continue;
            if (options_.soloChannel >= 0 && options_.soloChannel != i) continue;
            MixChannel(c, mix_, frames, tails_[i]);
        }
        for (int i = 0; i < m_.channels; ++i) {
            Channel& ghost = ghosts_[i];
            if (!ghost.active) continue;
            if (ghost.gain.frames == 0 || (options_.soloChannel >= 0 && options_.soloChannel != i)) {
                ghost.active = false;
                continue;
            }
            MixChannel(ghost, mix_, frames, tails_[i]);
        }
        for (int i = 0; i < 2 * frames; ++i) {
            // Rounded half away from zero, without a library call per sample.
            const float v = std::clamp(mix_[i] * kOutputGain, -32768.0f, 32767.0f);
            stereo[i] = int16_t(v + (v >= 0 ? 0.5f : -0.5f));
        }
    }

    Module m_;
    ReplayOptions options_;
    Channel channels_[kMaxChannels];
    Channel ghosts_[kMaxChannels];  // notes fading out under a new one
    Tail tails_[kMaxChannels];
    float tailDecay_ = 1;  // a tail's fade per output frame
    int speed_ = 6, bpm_ = 125, globalVolume_ = 64;
    int order_ = 0, row_ = 0, tick_ = 0;
    int patternDelay_ = 0, patternDelayTotal_ = 0, fineDelay_ = 0;
    int breakRow_ = 0;
    int jumpOrder_ = 0;
    bool jumpFlag_ = false, breakFlag_ = false, orderJump_ = false, loopJumped_ = false, ended_ = false;
    bool rowDue_ = true, started_ = false;
    bool globalJump_ = false;  // the global volume was set (not slid) this tick
    int tickFrames_ = 0;
    uint8_t visited_[256][kMaxRows / 8] = {};
    float mix_[2 * kMixFrames] = {};
    int16_t mixed_[2 * kMixFrames] = {};  // the last piece mixed; frames from mixedAt_ not yet given out
    int mixedAt_ = 0, mixedCount_ = 0;
};

}  // namespace

std::unique_ptr<Replay> OpenOwnReplay(const uint8_t* bytes, size_t size, const ReplayOptions& options,
                                      ShortText* reason) {
    Module module;
    if (!LoadModule(ByteSpan{bytes, size}, &module, reason)) return nullptr;
    if (options.soloChannel >= module.channels) {
        *reason = "the module has only " + DecimalText(module.channels) + " channels";
        return nullptr;
    }
    std::unique_ptr<Replay> replay(new (std::nothrow) OwnReplay(std::move(module), options));
    if (replay == nullptr) *reason = "there is not enough memory for it";
    return replay;
}
