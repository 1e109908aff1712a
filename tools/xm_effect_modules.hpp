// Small modules that each exercise one family of XM effects, for holding our replayer to the
// reference (tests/platform/replayer_test.cpp) and for listening (`gen_module --effects DIR`).
//
// Patterns are written the way a tracker shows them, one cell per string:
//   "C-4 01 40 A04"  note (C-4, C#4, "===" key off, "..." none), instrument (hex, ".."), volume
//                    column (hex byte, ".."), effect letter and its parameter ("..." none).
// Effects above F use FastTracker's letters: G global volume, H global volume slide, K key off,
// L envelope position, P panning slide, R multi retrigger, T tremor, X extra-fine portamento.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "tools/xm_writer.hpp"

namespace xm {

struct EffectModule {
    const char* family;
    Module module;
};

namespace detail {

inline int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 0;
}

inline Cell ParseCell(const std::string& text) {
    Cell c;
    static const char* kNames = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (text.compare(0, 3, "===") == 0) {
        c.note = 97;
    } else if (text[0] != '.') {
        for (int i = 0; i < 12; ++i)
            if (text[0] == kNames[2 * i] && text[1] == kNames[2 * i + 1]) c.note = uint8_t(1 + i + 12 * (text[2] - '0'));
    }
    if (text[4] != '.') c.instrument = uint8_t(Hex(text[4]) * 16 + Hex(text[5]));
    if (text[7] != '.') c.volume = uint8_t(Hex(text[7]) * 16 + Hex(text[8]));
    if (text[10] != '.') {
        c.effect = uint8_t(Hex(text[10]));
        c.param = uint8_t(Hex(text[11]) * 16 + Hex(text[12]));
    }
    return c;
}

// One looped cycle of a waveform, 64 frames: at relative note 12 it sounds the note played.
inline Instrument Cycle(const char* name, double (*shape)(double), int volume = 64) {
    Instrument ins;
    ins.name = name;
    for (int i = 0; i < 64; ++i) ins.sample.push_back(int16_t(std::lround(shape((i + 0.5) / 64) * 100)));
    ins.loop = Loop::Forward;
    ins.relativeNote = 12;
    ins.volume = uint8_t(volume);
    return ins;
}

inline double Saw(double phase) { return 1 - 2 * phase; }
inline double Square(double phase) { return phase < 0.5 ? 1 : -1; }
inline double Sine(double phase) { return std::sin(2 * M_PI * phase); }

}  // namespace detail

// A module of one pattern; rows[r][c] is the cell of row r, channel c.
inline Module OnePattern(int channels, const std::vector<std::vector<const char*>>& rows,
                         std::vector<Instrument> instruments, int rowsInPattern = 32) {
    Module m;
    m.name = "effect test";
    m.channels = channels;
    m.order = {0};
    Pattern p;
    p.rows = rowsInPattern;
    p.cells.resize(size_t(rowsInPattern) * size_t(channels));
    for (size_t r = 0; r < rows.size() && r < size_t(rowsInPattern); ++r)
        for (size_t c = 0; c < rows[r].size() && c < size_t(channels); ++c)
            if (rows[r][c] != nullptr) p.cells[r * size_t(channels) + c] = detail::ParseCell(rows[r][c]);
    m.patterns.push_back(p);
    m.instruments = std::move(instruments);
    return m;
}

inline std::vector<EffectModule> EffectModules() {
    using detail::Cycle;
    const Instrument saw = Cycle("saw", detail::Saw);
    const Instrument square = Cycle("square", detail::Square, 48);
    std::vector<EffectModule> out;

    out.push_back({"arpeggio 0xy at two speeds", OnePattern(1, {
        {"C-4 01 .. 047"}, {"... .. .. 047"}, {"... .. .. 037"}, {"... .. .. 037"},
        {"... .. .. F05"}, {"... .. .. 047"}, {"... .. .. 0C0"}, {"... .. .. 00C"},
        {"E-4 01 .. 047"}, {"... .. .. 047"}}, {saw}, 12)});

    {
        // After a slide the arpeggio starts from the nearest semitone; at 18 ticks a row it runs
        // past FastTracker's 16-step table; high notes stop at B-7.
        Instrument high = saw;
        high.relativeNote = 24;
        out.push_back({"arpeggio after a slide, past 16 ticks a row and past the highest note", OnePattern(2, {
            {"C-4 01 .. 037", "C-5 02 .. ..."}, {"... .. .. 10A", "... .. .. 037"}, {"... .. .. 037", "... .. .. 0CF"},
            {"... .. .. F12", "G-5 02 .. 0FF"}, {"C-4 01 .. 047", "... .. .. 037"}, {"... .. .. 047", "... .. .. ..."}},
            {saw, high}, 6)});
    }

    out.push_back({"portamento 1xx 2xx, fine E1x E2x, extra fine X1x X2x", OnePattern(1, {
        {"C-4 01 .. 108"}, {"... .. .. 100"}, {"... .. .. 100"}, {"... .. .. 204"},
        {"... .. .. 200"}, {"... .. .. E14"}, {"... .. .. E10"}, {"... .. .. E28"},
        {"... .. .. X1F"}, {"... .. .. X10"}, {"... .. .. X2F"}, {"... .. .. X20"},
        {"... .. .. E1F"}, {"... .. .. E1F"}, {"... .. .. E1F"}, {"... .. .. E1F"}}, {saw}, 16)});

    out.push_back({"tone portamento 3xx, memory, volume column Fx, glissando E3x", OnePattern(1, {
        {"C-4 01 .. ..."}, {}, {"G-4 .. .. 308"}, {"... .. .. 300"}, {"... .. .. 300"},
        {"... .. .. 300"}, {"C-4 .. F4 ..."}, {"... .. F0 ..."}, {"... .. F0 ..."},
        {"... .. .. E31"}, {"A-4 .. .. 304"}, {"... .. .. 300"}, {"... .. .. 300"},
        {"... .. .. 300"}, {"... .. .. E30"}, {"C-4 .. .. 3FF"}}, {saw}, 16)});

    out.push_back({"vibrato 4xy, waveforms E4x, volume column Ax Bx", OnePattern(1, {
        {"C-4 01 .. 468"}, {"... .. .. 400"}, {"... .. .. 400"}, {"... .. .. E41"},
        {"C-4 .. .. 4A8"}, {"... .. .. 400"}, {"... .. .. E42"}, {"C-4 .. .. 4AF"},
        {"... .. .. 400"}, {"... .. .. E40"}, {"C-4 .. A6 ..."}, {"... .. B8 ..."},
        {"... .. B0 ..."}, {"... .. B4 ..."}}, {saw}, 16)});

    out.push_back({"volume: Cxx, slides Axy, fine EAx EBx, volume column", OnePattern(1, {
        {"C-4 01 50 ..."}, {"... .. .. A04"}, {"... .. .. A00"}, {"... .. .. A20"},
        {"... .. .. EB8"}, {"... .. .. EA4"}, {"... .. .. EB0"}, {"... .. 64 ..."},
        {"... .. 72 ..."}, {"... .. 88 ..."}, {"... .. 94 ..."}, {"... .. .. C20"},
        {"... .. .. C40"}, {"... .. 30 ..."}, {"... .. .. A0F"}, {"... .. .. AF0"}}, {saw}, 16)});

    out.push_back({"tone portamento and vibrato with volume slide 5xy 6xy", OnePattern(1, {
        {"C-4 01 .. ..."}, {"G-4 .. .. 310"}, {"... .. .. 502"}, {"... .. .. 500"},
        {"... .. .. 468"}, {"... .. .. 620"}, {"... .. .. 600"}, {"... .. .. 604"}}, {saw}, 8)});

    out.push_back({"tremolo 7xy and its waveforms", OnePattern(1, {
        {"C-4 01 .. 748"}, {"... .. .. 700"}, {"... .. .. 700"}, {"... .. .. E71"},
        {"... .. .. 7A8"}, {"... .. .. 700"}, {"... .. .. E72"}, {"... .. .. 7CF"},
        {"... .. .. 700"}}, {saw}, 10)});

    out.push_back({"panning 8xx, slides Pxy, volume column Cx Dx Ex", OnePattern(1, {
        {"C-4 01 .. 800"}, {"... .. .. 8FF"}, {"... .. .. 880"}, {"... .. .. P40"},
        {"... .. .. P00"}, {"... .. .. P08"}, {"... .. C2 ..."}, {"... .. CE ..."},
        {"... .. D8 ..."}, {"... .. E4 ..."}, {"... .. .. 840"}}, {saw}, 12)});

    {
        // A falling sweep, so each offset starts on another pitch.
        Instrument sweep;
        sweep.name = "sweep";
        double phase = 0;
        for (int i = 0; i < 16384; ++i) {
            phase += 0.08 * (1 - i / 20000.0);
            sweep.sample.push_back(int16_t(std::lround(std::sin(phase) * 100)));
        }
        out.push_back({"sample offset 9xx, its memory and an offset past the end", OnePattern(1, {
            {"C-4 01 .. ..."}, {"C-4 01 .. 910"}, {"C-4 01 .. 920"}, {"C-4 01 .. 900"},
            {"C-4 01 .. 930"}, {"C-4 01 .. 9F0"}, {"C-4 01 .. 904"}}, {sweep}, 8)});
    }

    {
        Module m = OnePattern(1, {{"C-4 01 .. ..."}, {"D-4 01 .. ..."}, {"E-4 01 .. B02"}}, {saw}, 8);
        Pattern second = m.patterns[0];
        for (Cell& c : second.cells) c = Cell{};
        second.cells[0] = detail::ParseCell("G-4 01 .. ...");
        second.cells[3] = detail::ParseCell("A-4 01 .. D04");
        Pattern third = second;
        for (Cell& c : third.cells) c = Cell{};
        third.cells[0] = detail::ParseCell("C-5 01 .. D05");
        third.cells[2] = detail::ParseCell("E-5 01 .. ...");
        third.cells[5] = detail::ParseCell("D-5 01 .. ...");
        m.patterns.push_back(second);
        m.patterns.push_back(third);
        m.order = {0, 1, 2, 1};
        out.push_back({"position jump Bxx and pattern break Dxx", m});
    }

    out.push_back({"pattern loop E6x", OnePattern(1, {
        {"C-4 01 .. ..."}, {"E-4 01 .. E60"}, {"G-4 01 .. ..."}, {"... .. .. E62"},
        {"C-5 01 .. ..."}, {"... .. .. E60"}, {"A-4 01 .. E61"}, {"G-4 01 .. ..."}}, {saw}, 8)});

    out.push_back({"pattern delay EEx", OnePattern(1, {
        {"C-4 01 .. ..."}, {"E-4 01 .. EE2"}, {"... .. .. A04"}, {"G-4 01 .. EE1"},
        {"C-5 01 .. ..."}}, {saw}, 6)});

    out.push_back({"note delay EDx and note cut ECx", OnePattern(1, {
        {"C-4 01 .. ED2"}, {"E-4 01 .. ED4"}, {"G-4 01 .. EC3"}, {"C-5 01 .. EC0"},
        {"E-4 01 .. ED9"}, {"G-4 01 40 ED1"}, {"... .. .. EC1"}, {"C-4 01 .. ..."}}, {saw}, 8)});

    {
        // A key-off that a delay brings restarts the envelope; a note without an instrument keeps
        // it where it is, a delayed one restarts it; a delayed note takes the volume column's
        // volume but none of its fine slides, and its slides run on every tick but the first.
        Instrument decaying = saw;
        decaying.name = "decaying";
        decaying.volumeEnvelope.points = {{0, 64}, {4, 64}, {14, 0}};
        out.push_back({"note delay with key-off, envelopes and the volume column", OnePattern(1, {
            {"C-4 01 .. ..."}, {}, {"=== .. .. ED2"}, {}, {}, {"C-4 .. .. ..."}, {"C-4 .. .. ED3"}, {},
            {"... .. 20 ..."}, {"... .. 6F ED2"}, {"C-4 01 .. ..."}, {"... 01 89 ED2"}, {"... .. 9F ED2"},
            {"... .. 30 ED1"}, {}}, {decaying}, 16)});
    }

    out.push_back({"retrigger E9x and multi retrigger Rxy", OnePattern(1, {
        {"C-4 01 .. E92"}, {"... .. .. E93"}, {"E-4 01 .. R53"}, {"... .. .. R00"},
        {"... .. .. RA2"}, {"... .. .. R00"}, {"... .. 20 RF2"}, {"... .. .. R00"}}, {saw}, 8)});

    {
        // The count goes on over a note alone and over a key-off; only an instrument number
        // starts it over, and the row's first tick counts unless the volume column sets a
        // volume above zero.
        Module m = OnePattern(1, {
            {"C-5 01 .. R03"}, {"... 01 .. R03"}, {"C-5 .. 50 R03"}, {"... .. .. R03"},
            {"... .. C0 R03"}, {"C-5 .. .. R03"}, {"... .. 30 R03"}, {"... .. 62 R03"},
            {"=== 01 .. R03"}, {"... .. .. R03"}}, {saw}, 10);
        m.speed = 4;
        out.push_back({"multi retrigger Rxy's count beside notes, instruments and the volume column", m});
    }

    {
        // Under 54 BPM a tick outlasts the glide of a slid volume or panning.
        Module m = OnePattern(1, {
            {"C-4 01 .. P0F"}, {"... .. .. P00"}, {"... .. .. PF0"}, {"... .. .. A0F"},
            {"... .. .. A00"}, {"... .. .. AF0"}}, {saw}, 6);
        m.speed = 3;
        m.bpm = 32;
        out.push_back({"panning and volume slides at 32 BPM", m});
    }

    out.push_back({"speed and tempo Fxx", OnePattern(1, {
        {"C-4 01 .. F03"}, {"E-4 01 .. ..."}, {"G-4 01 .. F50"}, {"C-5 01 .. ..."},
        {"E-4 01 .. FA0"}, {"G-4 01 .. F08"}, {"C-4 01 .. ..."}}, {saw}, 8)});

    out.push_back({"global volume Gxx and its slide Hxy", OnePattern(2, {
        {"C-4 01 .. G20", "G-4 02 .. ..."}, {"... .. .. H02"}, {"... .. .. H00"}, {"... .. .. H40"},
        {"... .. .. H00"}, {"... .. .. G40"}, {"... .. .. G08"}, {"... .. .. G40"}}, {saw, square}, 8)});

    {
        Instrument enveloped = saw;
        enveloped.name = "enveloped";
        enveloped.volumeEnvelope.points = {{0, 64}, {8, 40}, {20, 32}, {60, 0}};
        enveloped.volumeEnvelope.sustain = 1;
        enveloped.fadeout = 2000;
        out.push_back({"key off with and without an envelope, Kxx", OnePattern(2, {
            {"C-4 01 .. ...", "C-4 02 .. ..."}, {}, {"=== .. .. ...", "=== .. .. ..."},
            {"... .. 40 ...", "... .. 40 ..."}, {"C-4 01 .. K03", "C-4 02 .. K02"}, {},
            {"E-4 01 .. K00", "E-4 02 .. K00"}, {}, {"G-4 01 .. ...", "G-4 02 .. ..."},
            {"=== .. .. ...", "=== .. .. ..."}, {}, {}}, {saw, enveloped}, 12)});
    }

    {
        Instrument looping = saw;
        looping.volumeEnvelope.points = {{0, 0}, {4, 64}, {10, 20}, {16, 50}, {24, 10}};
        looping.volumeEnvelope.sustain = 3;
        looping.volumeEnvelope.loopStart = 1;
        looping.volumeEnvelope.loopEnd = 2;
        looping.fadeout = 800;
        Instrument sustained = square;
        sustained.volumeEnvelope.points = {{0, 64}, {6, 30}, {12, 50}, {30, 0}};
        sustained.volumeEnvelope.sustain = 2;
        sustained.fadeout = 4000;
        // Its sustain point is its loop's end: it loops while the key is held and, released, runs
        // on to its end.
        Instrument released = saw;
        released.volumeEnvelope.points = {{0, 64}, {4, 16}, {8, 48}, {12, 0}};
        released.volumeEnvelope.sustain = 2;
        released.volumeEnvelope.loopStart = 1;
        released.volumeEnvelope.loopEnd = 2;
        // A note struck without an instrument number after the key-off holds its sustain point
        // (inside its loop) again, while the fadeout goes on.
        Instrument struck = square;
        struck.volumeEnvelope.points = {{0, 64}, {4, 16}, {8, 48}, {12, 0}};
        struck.volumeEnvelope.sustain = 1;
        struck.volumeEnvelope.loopStart = 0;
        struck.volumeEnvelope.loopEnd = 2;
        struck.fadeout = 300;
        out.push_back({"volume envelopes with sustain, loops and fadeout", OnePattern(4, {
            {"C-4 01 .. ...", "G-4 02 .. ...", "C-4 03 .. ...", "C-4 04 .. ..."}, {}, {"... .. .. ...", nullptr, nullptr, "=== .. .. ..."},
            {}, {}, {}, {"=== .. .. ...", "=== .. .. ...", "=== .. .. ...", "D-4 .. .. ..."}, {}, {}, {},
            {"E-4 01 .. ...", "E-4 02 .. ...", "E-4 03 .. ...", "=== .. .. ..."}, {}, {}, {"=== .. .. ...", "=== .. .. ..."}},
            {looping, sustained, released, struck}, 18)});
    }

    {
        Instrument panned = saw;
        panned.panningEnvelope.points = {{0, 0}, {8, 64}, {16, 32}, {24, 48}};
        panned.panningEnvelope.sustain = 2;
        panned.panningEnvelope.loopStart = 1;
        panned.panningEnvelope.loopEnd = 2;
        panned.volumeEnvelope.points = {{0, 64}, {10, 64}};
        panned.volumeEnvelope.sustain = 1;
        out.push_back({"panning envelope with sustain and loop", OnePattern(1, {
            {"C-4 01 .. ..."}, {}, {}, {}, {}, {"=== .. .. ..."}, {}, {}, {}, {"C-4 01 .. 8C0"}, {}, {}},
            {panned}, 12)});
    }

    {
        Instrument enveloped = saw;
        enveloped.volumeEnvelope.points = {{0, 64}, {20, 0}, {40, 64}};
        enveloped.panningEnvelope.points = {{0, 0}, {40, 64}};
        out.push_back({"envelope position Lxx", OnePattern(1, {
            {"C-4 01 .. ..."}, {"... .. .. L10"}, {"... .. .. L00"}, {"... .. .. L20"}, {}, {"... .. .. L05"}},
            {enveloped}, 8)});
    }

    {
        // Silence reached and left: an envelope that falls to zero and rises again, a volume slide
        // down to zero and back up, a fadeout that ends. The last tick before silence and the first
        // after it are heard as the reference plays them, not as a glide over the tick.
        Instrument dipping = saw;
        dipping.volumeEnvelope.points = {{0, 64}, {4, 0}, {7, 0}, {10, 48}, {14, 8}, {15, 0}, {18, 64}};
        Instrument fading = square;
        fading.volumeEnvelope.points = {{0, 64}, {4, 64}};
        fading.volumeEnvelope.sustain = 1;
        fading.fadeout = 3000;
        out.push_back({"volume falling to silence and rising from it", OnePattern(3, {
            {"C-4 01 .. ...", "E-4 01 30 ...", "G-4 02 .. ..."}, {nullptr, "... .. .. A0F"}, {nullptr, "... .. .. A0F"},
            {nullptr, "... .. .. A40"}, {nullptr, "... .. .. A40"}, {nullptr, nullptr, "=== .. .. ..."}, {}, {}, {}, {},
            {"C-4 01 .. ...", "... .. .. A0F"}, {}, {}},
            {dipping, fading}, 14)});
    }

    {
        Instrument vibrato = saw;
        vibrato.vibratoType = 0;
        vibrato.vibratoSweep = 24;
        vibrato.vibratoDepth = 10;
        vibrato.vibratoRate = 12;
        vibrato.volumeEnvelope.points = {{0, 64}, {10, 64}, {80, 0}};
        vibrato.volumeEnvelope.sustain = 1;
        Instrument square = vibrato;
        square.vibratoType = 1;
        square.vibratoSweep = 0;
        out.push_back({"auto-vibrato with sweep, through key off", OnePattern(2, {
            {"C-4 01 .. ...", "G-4 02 .. ..."}, {}, {}, {}, {}, {}, {"=== .. .. ...", "=== .. .. ..."}}, {vibrato, square}, 10)});
    }

    out.push_back({"tremor Txy", OnePattern(1, {
        {"C-4 01 .. T21"}, {"... .. .. T00"}, {"... .. .. T13"}, {"... .. .. T00"}, {"E-4 01 .. T00"}}, {saw}, 6)});

    {
        Module m = OnePattern(1, {
            {"C-4 01 .. ..."}, {"... .. .. 110"}, {"... .. .. 220"}, {"G-4 01 .. 047"},
            {"C-5 .. .. 308"}, {"... .. .. 300"}, {"... .. .. 468"}, {"A-3 01 .. E14"}}, {saw}, 8);
        m.linear = false;
        out.push_back({"Amiga frequency table: notes, slides, arpeggio, vibrato", m});
    }

    {
        Instrument tuned = saw;
        tuned.finetune = -48;
        tuned.relativeNote = 5;
        out.push_back({"finetune of the sample, E5x and relative notes", OnePattern(2, {
            {"C-4 01 .. ...", "C-4 02 .. ..."}, {"C-4 01 .. E5F", "C-4 02 .. E50"}, {"C-4 01 .. E54", "C-4 02 .. E5C"},
            {"D-4 01 .. ...", "D-4 02 .. ..."}}, {saw, tuned}, 6)});
    }

    {
        Instrument wide;
        wide.name = "16-bit ping-pong";
        wide.sixteenBit = true;
        for (int i = 0; i < 400; ++i) wide.sample.push_back(int16_t(std::lround(std::sin(i * 0.05) * 20000 * (1 - i / 800.0))));
        wide.loop = Loop::PingPong;
        wide.loopStart = 100;
        wide.loopLength = 300;
        wide.relativeNote = 24;
        Instrument narrow = wide;
        narrow.name = "8-bit ping-pong";
        narrow.sixteenBit = false;
        for (int16_t& v : narrow.sample) v = int16_t(v / 256);
        Instrument forward = narrow;
        forward.name = "8-bit forward from the middle";
        forward.loop = Loop::Forward;
        forward.loopStart = 200;
        forward.loopLength = 150;
        Instrument inner = narrow;
        inner.name = "8-bit ping-pong inside the sample";
        inner.loopStart = 120;
        inner.loopLength = 160;  // the loop turns 120 frames before the sample's end
        out.push_back({"8- and 16-bit samples, forward and ping-pong loops", OnePattern(4, {
            {"C-4 01 .. ...", "E-4 02 .. ...", "G-4 03 .. ...", "C-4 04 .. ..."}, {}, {}, {},
            {"C-3 01 .. ...", "E-3 02 .. ...", "G-3 03 .. ...", "C-5 04 .. ..."}, {}, {}, {}},
            {wide, narrow, forward, inner}, 8)});
    }
    {
        // 32 cycles of the saw without a loop: the sample ends on its lowest value, which dies
        // away after the end instead of stopping dead.
        Instrument once = saw;
        once.name = "saw once";
        once.loop = Loop::None;
        once.sample.clear();
        for (int i = 0; i < 32; ++i) once.sample.insert(once.sample.end(), saw.sample.begin(), saw.sample.end());
        Module m = OnePattern(1, {{"C-4 01 .. ..."}, {"E-4 01 .. ..."}, {"G-4 01 .. ..."}, {"C-4 01 .. ..."},
                                  {"A-3 01 .. ..."}, {"C-4 01 .. ..."}, {"D-4 01 .. ..."}, {"C-4 01 .. ..."}}, {once}, 8);
        m.speed = 12;
        out.push_back({"a sample without a loop that ends away from zero", m});
    }
    {
        // A slide that reaches silence, or leaves it, moves as quickly as a set volume.
        std::vector<std::vector<const char*>> rows = {{"C-4 01 14 ..."}};
        for (int i = 0; i < 8; ++i) {
            rows.push_back({"... .. .. A0F"});
            rows.push_back({"... .. .. AF0"});
        }
        Module m = OnePattern(1, rows, {saw}, 17);
        m.speed = 3;
        out.push_back({"volume slides reaching silence and leaving it", m});
    }

    {
        // A loud square that stops dead at its end: where a sample without a loop ends, the sound
        // fades in a few milliseconds instead of dropping to silence.
        Instrument shot;
        shot.name = "square shot";
        for (int i = 0; i < 600; ++i) shot.sample.push_back(int16_t((i / 32) % 2 == 0 ? 127 : -127));
        out.push_back({"a sample without a loop ending", OnePattern(2, {
            {"C-4 01 .. ...", "C-5 01 .. ..."}, {}, {"C-5 01 .. ...", "G-4 01 30 ..."}, {},
            {"G-4 01 .. ...", "C-4 01 .. ..."}, {}, {"C-6 01 20 ...", "E-5 01 .. ..."}, {}}, {shot}, 8)});
    }

    {
        // In a module FastTracker itself wrote (its name in the tracker field, the title padded with
        // spaces) a set volume or panning and a new note move over 5 ms, not in one; a later
        // OpenMPT's module, mixed with the same square-root panning, still moves them quickly.
        Module m = OnePattern(1, {
            {"C-4 01 .. ..."}, {"... .. 18 ..."}, {"... .. 50 ..."}, {"C-4 01 18 ..."},
            {"E-4 01 .. ..."}, {"... .. .. C08"}, {"... .. .. C40"}, {"... .. .. 810"},
            {"... .. .. 8F0"}, {"C-4 01 .. ..."}, {"G-4 01 .. ..."}, {"... .. 10 ..."}}, {saw}, 12);
        m.speed = 1;
        m.name = "set volumes         ";
        m.tracker = "FastTracker v2.00   ";
        out.push_back({"set volume, panning and new notes in FastTracker's own module", m});
        m.tracker = "OpenMPT 1.27.00.00  ";
        out.push_back({"set volume, panning and new notes in a later OpenMPT's module", m});
    }
    return out;
}

}  // namespace xm
