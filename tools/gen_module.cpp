// gen_module: composes and synthesises the default production's music and writes it as a
// FastTracker 2 extended module (XM 1.04): assets/music.xm.
//
//   gen_module OUT.xm
//   gen_module --effects FOLDER   (the effect families' test modules, tools/xm_effect_modules.hpp)
//
// Everything is made here: eight instruments synthesised from single-cycle waveforms (square,
// 25% pulse, saw, triangle) and from seeded noise with pitch sweeps (kick, snare, hi-hat), and a
// tune in A minor at 125 beats per minute: an intro, a first theme, a second theme over another
// progression and the first theme again with a pad, 32 bars (about 61 seconds) before the song
// goes back to its restart position at the first theme.
//
// The file is kept small for embedding: 8-bit delta-coded samples (a waveform is one looped
// 64-sample cycle), patterns in the XM packing (an empty cell costs one byte), identical patterns
// stored once. The output is the same on every run: the noise comes from a fixed seed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/xm_effect_modules.hpp"
#include "tools/xm_writer.hpp"

namespace {

// ---- The tracker grid --------------------------------------------------------------------------

constexpr int kChannels = 8;
constexpr int kRowsPerPattern = 64;
constexpr int kRowsPerBar = 16;
constexpr int kBars = 32;
constexpr int kRows = kBars * kRowsPerBar;
constexpr int kRestartPattern = 2;  // the song loops back to the first theme, not to the intro
constexpr uint8_t kKeyOff = 97;

enum Channel { Kick, Snare, Hat, Bass, Arp, Lead, Echo, Pad };
enum InstrumentNumber { InsKick = 1, InsSnare, InsHat, InsBass, InsArp, InsLead, InsEcho, InsPad };

// XM effect numbers used here.
constexpr uint8_t kFxArpeggio = 0x0, kFxPortamento = 0x3, kFxExtended = 0xE;
constexpr uint8_t kRetrigger = 0x90;  // E9x: retrigger the note every x ticks

using Cell = xm::Cell;

struct Song {
    std::vector<Cell> cells = std::vector<Cell>(size_t(kRows) * kChannels);
    Cell& At(int row, int channel) { return cells[size_t(row) * kChannels + size_t(channel)]; }
};

// Note number of a name such as "a4", "c#5" or "g#3" (XM: C-4 is 49).
uint8_t NoteNumber(const std::string& name) {
    static const int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    int semitone = kSemitone[name[0] - 'a'];
    size_t at = 1;
    if (name[at] == '#') {
        ++semitone;
        ++at;
    }
    const int octave = name[at] - '0';
    return uint8_t(octave * 12 + semitone + 1);
}

uint8_t Volume(int volume) { return uint8_t(0x10 + volume); }

// ---- Harmony -------------------------------------------------------------------------------------

struct Chord {
    const char* root;  // in octave 2, e.g. "a2"
    bool minor;
};

// Four bars of the first theme's progression and four of its answer: Am F C G | Am F G E.
const Chord kProgressionA[8] = {{"a2", true},  {"f2", false}, {"c3", false}, {"g2", false},
                                {"a2", true},  {"f2", false}, {"g2", false}, {"e2", false}};
// The second theme: F G Em Am | Dm G C E.
const Chord kProgressionB[8] = {{"f2", false}, {"g2", false}, {"e2", true},  {"a2", true},
                                {"d2", true},  {"g2", false}, {"c3", false}, {"e2", false}};

// ---- Writing parts into the song ------------------------------------------------------------------

// A melody in a compact notation, one token per note: "a4/4" plays A-4 for four rows, "r/2" keys
// the note off and rests two rows, "~e5/2" slides to E-5 (tone portamento) instead of striking it.
// Returns the row after the last token.
int Melody(Song& song, int channel, int row, const char* text, uint8_t instrument, int volume) {
    std::string token;
    const char* p = text;
    for (;;) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        token.clear();
        while (*p != ' ' && *p != '\0') token += *p++;
        const size_t slash = token.find('/');
        const std::string pitch = token.substr(0, slash);
        const int rows = std::stoi(token.substr(slash + 1));
        Cell& cell = song.At(row, channel);
        if (pitch == "r") {
            cell.note = kKeyOff;
        } else if (pitch[0] == '~') {
            cell.note = NoteNumber(pitch.substr(1));
            cell.effect = kFxPortamento;
            cell.param = 0x30;
        } else {
            cell.note = NoteNumber(pitch);
            cell.instrument = instrument;
            cell.volume = Volume(volume);
        }
        row += rows;
    }
    return row;
}

// The echo: the lead's notes again `delay` rows later, quieter and panned to the other side.
void EchoLead(Song& song, int firstRow, int lastRow, int delay, int volume) {
    for (int row = firstRow; row < lastRow && row + delay < kRows; ++row) {
        Cell lead = song.At(row, Lead);
        if (lead.note == 0) continue;
        if (lead.instrument != 0) {
            lead.instrument = InsEcho;
            lead.volume = Volume(volume);
        }
        song.At(row + delay, Echo) = lead;
    }
}

void Drum(Song& song, int row, Channel channel, uint8_t instrument, int volume) {
    Cell& cell = song.At(row, channel);
    cell.note = NoteNumber("c4");
    cell.instrument = instrument;
    cell.volume = Volume(volume);
}

enum class Groove { HalfTime, FourOnTheFloor, Broken };

void Drums(Song& song, int bar, Groove groove, bool snare, bool hats, bool sixteenthHats) {
    const int at = bar * kRowsPerBar;
    switch (groove) {
        case Groove::HalfTime:
            Drum(song, at + 0, Kick, InsKick, 64);
            Drum(song, at + 8, Kick, InsKick, 56);
            break;
        case Groove::FourOnTheFloor:
            for (int beat = 0; beat < 4; ++beat) Drum(song, at + beat * 4, Kick, InsKick, 64);
            break;
        case Groove::Broken:
            Drum(song, at + 0, Kick, InsKick, 64);
            Drum(song, at + 6, Kick, InsKick, 48);
            Drum(song, at + 10, Kick, InsKick, 60);
            break;
    }
    if (snare) {
        Drum(song, at + 4, Snare, InsSnare, 60);
        Drum(song, at + 12, Snare, InsSnare, 60);
    }
    if (hats) {
        const int step = sixteenthHats ? 1 : 2;
        for (int row = 0; row < kRowsPerBar; row += step) {
            const bool offbeat = row % 4 == 2;
            Drum(song, at + row, Hat, InsHat, offbeat ? 40 : (row % 2 != 0 ? 16 : 24));
        }
    }
}

// A snare roll over the last half bar that grows louder, its last beat retriggered.
void SnareFill(Song& song, int bar) {
    const int at = bar * kRowsPerBar;
    for (int row = 8; row < 16; ++row) {
        Drum(song, at + row, Snare, InsSnare, 32 + (row - 8) * 4);
        if (row >= 14) {
            song.At(at + row, Snare).effect = kFxExtended;
            song.At(at + row, Snare).param = kRetrigger | 3;
        }
    }
}

enum class BassStyle { Roots, Octaves, RootFifth };

void Bassline(Song& song, int bar, const Chord& chord, BassStyle style) {
    const int at = bar * kRowsPerBar;
    const uint8_t root = NoteNumber(chord.root);
    // Eighth notes: the chip bass jumps between the root and its octave.
    static const int kOctaves[8] = {0, 12, 0, 12, 0, 12, 0, 12};
    static const int kRootFifth[8] = {0, 0, 12, 0, 7, 0, 12, 7};
    for (int step = 0; step < 8; ++step) {
        int interval = 0;
        if (style == BassStyle::Octaves) interval = kOctaves[step];
        if (style == BassStyle::RootFifth) interval = kRootFifth[step];
        if (style == BassStyle::Roots && step % 2 != 0) continue;
        Cell& cell = song.At(at + step * 2, Bass);
        cell.note = uint8_t(root + interval);
        cell.instrument = InsBass;
        cell.volume = Volume(step % 2 == 0 ? 48 : 40);
    }
}

// The chord as a fast arpeggio (root, third, fifth, one step per tick), struck every half bar.
void Arpeggio(Song& song, int bar, const Chord& chord, int volume) {
    const int at = bar * kRowsPerBar;
    const uint8_t root = uint8_t(NoteNumber(chord.root) + 24);  // two octaves above the bass
    for (int row = 0; row < kRowsPerBar; ++row) {
        Cell& cell = song.At(at + row, Arp);
        if (row % 8 == 0) {
            cell.note = root;
            cell.instrument = InsArp;
            cell.volume = Volume(volume);
        }
        cell.effect = kFxArpeggio;
        cell.param = chord.minor ? 0x37 : 0x47;
    }
}

// A held chord tone on the soft triangle pad: the third (the fifth on the last bar of a phrase).
void PadNote(Song& song, int bar, const Chord& chord, bool fifth) {
    const int interval = fifth ? 7 : (chord.minor ? 3 : 4);
    Cell& cell = song.At(bar * kRowsPerBar, Pad);
    cell.note = uint8_t(NoteNumber(chord.root) + 24 + interval);
    cell.instrument = InsPad;
    cell.volume = Volume(40);
}

// The first theme (8 bars) and the second (8 bars), for the lead.
const char* const kThemeA =
    "a4/4 c5/2 e5/2 a5/4 g5/2 e5/2 "
    "f5/6 e5/2 c5/4 a4/4 "
    "g4/2 c5/2 e5/4 g5/4 e5/2 c5/2 "
    "d5/6 b4/2 g4/4 b4/2 r/2 "
    "a4/4 c5/2 e5/2 a5/4 b5/2 c6/2 "
    "a5/6 g5/2 f5/4 c5/4 "
    "d5/4 g5/4 b5/4 d6/4 "
    "e6/6 ~d6/2 c6/2 b5/2 g#5/2 r/2";
const char* const kThemeB =
    "c6/2 a5/2 f5/2 a5/2 c6/4 d6/2 c6/2 "
    "b5/2 g5/2 d5/2 g5/2 b5/4 c6/2 b5/2 "
    "g5/2 e5/2 b4/2 e5/2 g5/4 a5/2 g5/2 "
    "e5/8 a5/4 c6/2 r/2 "
    "d6/2 a5/2 f5/2 a5/2 d6/4 e6/2 f6/2 "
    "d6/2 b5/2 g5/2 b5/2 d6/4 f6/2 d6/2 "
    "e6/4 c6/4 g5/4 e6/4 "
    "g#5/4 b5/4 e6/4 ~d6/2 r/2";

Song Compose() {
    Song song;
    // Intro, bars 0-7: the arpeggio alone, then bass and a half-time kick, then hats and snare.
    for (int bar = 0; bar < 8; ++bar) {
        const Chord& chord = kProgressionA[bar];
        Arpeggio(song, bar, chord, bar < 2 ? 28 : 34);
        if (bar >= 2) Bassline(song, bar, chord, bar < 4 ? BassStyle::Roots : BassStyle::Octaves);
        if (bar >= 2) Drums(song, bar, Groove::HalfTime, bar >= 4, bar >= 4, false);
    }
    SnareFill(song, 7);
    // First theme, bars 8-15. The song comes back here after bar 31, whose pad note would
    // otherwise hold on through this section.
    song.At(8 * kRowsPerBar, Pad).note = kKeyOff;
    for (int bar = 8; bar < 16; ++bar) {
        const Chord& chord = kProgressionA[bar - 8];
        Arpeggio(song, bar, chord, 34);
        Bassline(song, bar, chord, BassStyle::Octaves);
        Drums(song, bar, Groove::FourOnTheFloor, true, true, false);
    }
    Melody(song, Lead, 8 * kRowsPerBar, kThemeA, InsLead, 44);
    EchoLead(song, 8 * kRowsPerBar, 16 * kRowsPerBar, 3, 22);
    SnareFill(song, 15);
    // Second theme, bars 16-23: broken beat, sixteenth hats, root-fifth bass, pad.
    for (int bar = 16; bar < 24; ++bar) {
        const Chord& chord = kProgressionB[bar - 16];
        Arpeggio(song, bar, chord, 32);
        Bassline(song, bar, chord, BassStyle::RootFifth);
        Drums(song, bar, Groove::Broken, true, true, true);
        PadNote(song, bar, chord, bar % 4 == 3);
    }
    Melody(song, Lead, 16 * kRowsPerBar, kThemeB, InsLead, 44);
    EchoLead(song, 16 * kRowsPerBar, 24 * kRowsPerBar, 3, 22);
    SnareFill(song, 23);
    // First theme again with the pad, bars 24-31, ending in a fill that leads back to bar 8.
    for (int bar = 24; bar < 32; ++bar) {
        const Chord& chord = kProgressionA[bar - 24];
        Arpeggio(song, bar, chord, 34);
        Bassline(song, bar, chord, BassStyle::Octaves);
        Drums(song, bar, Groove::FourOnTheFloor, true, true, bar % 2 != 0);
        PadNote(song, bar, chord, bar % 4 == 3);
    }
    Melody(song, Lead, 24 * kRowsPerBar, kThemeA, InsLead, 48);
    EchoLead(song, 24 * kRowsPerBar, 32 * kRowsPerBar, 3, 24);
    SnareFill(song, 31);
    return song;
}

// ---- Synthesis -----------------------------------------------------------------------------------

constexpr int kCycle = 64;  // samples in one looped waveform cycle
constexpr double kPi = 3.14159265358979323846;

struct Noise {
    uint32_t state = 0x2F6E2B1u;
    // xorshift32: fixed seed, so the module is the same on every run.
    double Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) / 2147483648.0 - 1.0;
    }
};

int8_t ToSample(double x) {
    const double v = std::round(std::max(-1.0, std::min(1.0, x)) * 127.0);
    return int8_t(v);
}

std::vector<int8_t> Waveform(double (*shape)(double phase)) {
    std::vector<int8_t> out(kCycle);
    for (int i = 0; i < kCycle; ++i) out[size_t(i)] = ToSample(shape((i + 0.5) / kCycle));
    return out;
}

double Square(double phase) { return phase < 0.5 ? 0.85 : -0.85; }
// Zero mean: the high quarter is three times as far from zero as the low rest.
double Pulse25(double phase) { return phase < 0.25 ? 0.9 : -0.3; }
double Saw(double phase) { return 0.9 - 1.8 * phase; }
double Triangle(double phase) { return phase < 0.5 ? -0.95 + 3.8 * phase : 2.85 - 3.8 * phase; }

// Kick at 8,363 Hz: a sine whose pitch falls from 170 Hz to 45 Hz, gently saturated.
std::vector<int8_t> KickSample() {
    const double rate = 8363.0;
    const int length = 1100;
    std::vector<int8_t> out(static_cast<size_t>(length));
    double phase = 0;
    for (int i = 0; i < length; ++i) {
        const double t = i / rate;
        const double frequency = 45.0 + 125.0 * std::exp(-t / 0.025);
        phase += 2 * kPi * frequency / rate;
        const double amplitude = std::exp(-t / 0.09) * std::min(1.0, (length - i) / 80.0);
        out[size_t(i)] = ToSample(std::tanh(2.2 * std::sin(phase) * amplitude));
    }
    return out;
}

// Snare at 16,726 Hz: a short 185 Hz body under a longer, brightened burst of noise.
std::vector<int8_t> SnareSample(Noise& noise) {
    const double rate = 16726.0;
    const int length = 1600;
    std::vector<int8_t> out(static_cast<size_t>(length));
    double previous = 0;
    for (int i = 0; i < length; ++i) {
        const double t = i / rate;
        const double white = noise.Next();
        const double bright = white - 0.5 * previous;  // a gentle high-pass
        previous = white;
        const double body = std::sin(2 * kPi * 185.0 * t) * std::exp(-t / 0.025);
        const double hiss = bright * std::exp(-t / 0.04) * std::min(1.0, (length - i) / 200.0);
        out[size_t(i)] = ToSample(std::tanh(1.4 * (0.7 * body + 0.75 * hiss)));
    }
    return out;
}

// Hi-hat at 33,452 Hz: looped high-passed noise; its length is the instrument's envelope.
std::vector<int8_t> HatSample(Noise& noise) {
    std::vector<int8_t> out(1024);
    double previous = 0;
    for (int8_t& s : out) {
        const double white = noise.Next();
        s = ToSample(0.8 * (white - previous));
        previous = white;
    }
    return out;
}

// ---- Instruments ---------------------------------------------------------------------------------

struct EnvelopePoint {
    uint16_t tick;
    uint16_t value;  // 0..64
};

struct Instrument {
    const char* name;
    std::vector<int8_t> sample;
    bool looped;
    uint8_t volume;        // 0..64
    int8_t relativeNote;   // semitones from C-4 = 8,363 Hz
    uint8_t panning;       // 0 left .. 255 right
    std::vector<EnvelopePoint> envelope;  // empty: no volume envelope
    int sustainPoint;      // -1: none
    uint16_t fadeout;
    uint8_t vibratoSweep, vibratoDepth, vibratoRate;
};

std::vector<Instrument> MakeInstruments() {
    Noise noise;
    std::vector<Instrument> list;
    // A looped cycle of 64 samples sounds an octave below its note at relative note 0.
    list.push_back({"kick", KickSample(), false, 64, 0, 128, {}, -1, 0, 0, 0, 0});
    list.push_back({"snare", SnareSample(noise), false, 60, 12, 120, {}, -1, 0, 0, 0, 0});
    list.push_back({"hat", HatSample(noise), true, 40, 24, 150,
                    {{0, 64}, {2, 30}, {5, 10}, {9, 0}}, -1, 0, 0, 0, 0});
    list.push_back({"saw bass", Waveform(Saw), true, 52, 12, 128,
                    {{0, 64}, {3, 50}, {10, 34}, {40, 20}}, 3, 2048, 0, 0, 0});
    list.push_back({"pulse arp", Waveform(Pulse25), true, 42, 12, 88,
                    {{0, 64}, {6, 44}, {30, 28}, {90, 16}}, 3, 2048, 0, 0, 0});
    list.push_back({"square lead", Waveform(Square), true, 46, 12, 112,
                    {{0, 64}, {4, 52}, {20, 42}}, 2, 1536, 40, 4, 12});
    list.push_back({"square echo", Waveform(Square), true, 46, 12, 176,
                    {{0, 64}, {4, 52}, {20, 42}}, 2, 1536, 40, 4, 12});
    list.push_back({"triangle pad", Waveform(Triangle), true, 44, 12, 72,
                    {{0, 0}, {16, 48}, {48, 40}, {160, 30}}, 3, 512, 80, 3, 6});
    return list;
}

// ---- The XM file ---------------------------------------------------------------------------------

xm::Module SongModule(const Song& song, const std::vector<Instrument>& instruments) {
    xm::Module m;
    m.name = "Harbour Lights";
    m.channels = kChannels;
    m.restart = kRestartPattern;
    // Cut the song into patterns, keeping each distinct pattern once.
    const size_t cellsPerPattern = size_t(kRowsPerPattern) * kChannels;
    for (size_t at = 0; at < song.cells.size(); at += cellsPerPattern) {
        std::vector<Cell> cells(song.cells.begin() + long(at), song.cells.begin() + long(at + cellsPerPattern));
        size_t index = 0;
        while (index < m.patterns.size() && m.patterns[index].cells != cells) ++index;
        if (index == m.patterns.size()) m.patterns.push_back({kRowsPerPattern, cells});
        m.order.push_back(uint8_t(index));
    }
    for (const Instrument& ins : instruments) {
        xm::Instrument out;
        out.name = ins.name;
        out.sample.assign(ins.sample.begin(), ins.sample.end());
        out.loop = ins.looped ? xm::Loop::Forward : xm::Loop::None;
        out.volume = ins.volume;
        out.panning = ins.panning;
        out.relativeNote = ins.relativeNote;
        for (const EnvelopePoint& p : ins.envelope) out.volumeEnvelope.points.push_back({p.tick, p.value});
        out.volumeEnvelope.sustain = ins.sustainPoint;
        out.fadeout = ins.fadeout;
        out.vibratoSweep = ins.vibratoSweep;
        out.vibratoDepth = ins.vibratoDepth;
        out.vibratoRate = ins.vibratoRate;
        m.instruments.push_back(out);
    }
    return m;
}

}  // namespace

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = file != nullptr && std::fclose(file) == 0;
    if (written && closed) return true;
    std::fprintf(stderr, "gen_module: cannot write %s\n", path.c_str());
    return false;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--effects") == 0) {
        // The effect families' test modules, one file each, to listen to them.
        int index = 0;
        for (const xm::EffectModule& e : xm::EffectModules()) {
            char name[32];
            std::snprintf(name, sizeof name, "/effects-%02d.xm", ++index);
            if (!WriteFile(argv[2] + std::string(name), xm::WriteXm(e.module))) return 1;
            std::printf("%s: %s\n", name + 1, e.family);
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_module OUT.xm\n       gen_module --effects FOLDER\n");
        return 2;
    }
    const std::vector<uint8_t> module = xm::WriteXm(SongModule(Compose(), MakeInstruments()));
    if (!WriteFile(argv[1], module)) return 1;
    std::printf("gen_module: wrote %s (%zu bytes)\n", argv[1], module.size());
    return 0;
}
