// Writing FastTracker 2 extended modules (XM 1.04) from a plain description: the default song's
// generator (tools/gen_module.cpp) and the small modules that exercise one effect family each
// (tools/xm_effect_modules.hpp) are both written here.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xm {

struct Cell {
    uint8_t note = 0;        // 1 = C-0 ... 96 = B-7; 97 key off
    uint8_t instrument = 0;
    uint8_t volume = 0;      // volume column
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const Cell&) const = default;
};

struct EnvelopePoint {
    uint16_t tick;
    uint16_t value;  // 0..64
};

struct Envelope {
    std::vector<EnvelopePoint> points;  // empty: off
    int sustain = -1;                   // -1: none
    int loopStart = -1, loopEnd = -1;   // -1: no loop
};

enum class Loop { None, Forward, PingPong };

struct Instrument {
    std::string name;
    std::vector<int16_t> sample;  // 8-bit samples keep their values in -128..127
    bool sixteenBit = false;
    Loop loop = Loop::None;
    uint32_t loopStart = 0, loopLength = 0;  // in sample frames; a loop of length 0 covers the whole sample
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    Envelope volumeEnvelope, panningEnvelope;
    uint16_t fadeout = 0;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct Pattern {
    int rows = 64;
    std::vector<Cell> cells;  // rows x channels, row-major
};

struct Module {
    std::string name;
    std::string tracker = "intro gen_module";
    int channels = 1;
    bool linear = true;
    int speed = 6, bpm = 125;
    int restart = 0;
    std::vector<uint8_t> order;
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
};

namespace detail {

struct Writer {
    std::vector<uint8_t> bytes;
    void U8(unsigned v) { bytes.push_back(uint8_t(v)); }
    void U16(unsigned v) {
        U8(v & 0xFF);
        U8(v >> 8 & 0xFF);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Text(const std::string& text, size_t width) {
        for (size_t i = 0; i < width; ++i) U8(i < text.size() ? uint8_t(text[i]) : 0);
    }
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
};

// An empty cell packs to the single byte 0x80; a full one is stored as its five bytes, which is
// one byte shorter than the packed form.
inline std::vector<uint8_t> PackPattern(const std::vector<Cell>& cells) {
    std::vector<uint8_t> out;
    for (const Cell& c : cells) {
        const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
        uint8_t mask = 0;
        for (int i = 0; i < 5; ++i)
            if (fields[i] != 0) mask |= uint8_t(1 << i);
        if (mask == 0x1F) {
            out.insert(out.end(), fields, fields + 5);
            continue;
        }
        out.push_back(uint8_t(0x80 | mask));
        for (int i = 0; i < 5; ++i)
            if (mask & (1 << i)) out.push_back(fields[i]);
    }
    return out;
}

inline void EnvelopePoints(Writer& w, const Envelope& e) {
    for (size_t i = 0; i < 12; ++i) {
        const EnvelopePoint p = i < e.points.size() ? e.points[i] : EnvelopePoint{0, 0};
        w.U16(p.tick);
        w.U16(p.value);
    }
}

inline unsigned EnvelopeType(const Envelope& e) {
    if (e.points.empty()) return 0;
    return 1u | (e.sustain >= 0 ? 2u : 0u) | (e.loopStart >= 0 ? 4u : 0u);
}

}  // namespace detail

inline std::vector<uint8_t> WriteXm(const Module& m) {
    detail::Writer w;
    w.Text("Extended Module: ", 17);
    w.Text(m.name, 20);
    w.U8(0x1A);
    w.Text(m.tracker, 20);
    w.U16(0x0104);
    w.U32(276);  // header size from this field on: 20 bytes of fields and the 256-entry order table
    w.U16(unsigned(m.order.size()));
    w.U16(unsigned(m.restart));
    w.U16(unsigned(m.channels));
    w.U16(unsigned(m.patterns.size()));
    w.U16(unsigned(m.instruments.size()));
    w.U16(m.linear ? 1 : 0);
    w.U16(unsigned(m.speed));
    w.U16(unsigned(m.bpm));
    for (size_t i = 0; i < 256; ++i) w.U8(i < m.order.size() ? m.order[i] : 0);

    for (const Pattern& p : m.patterns) {
        const std::vector<uint8_t> packed = detail::PackPattern(p.cells);
        w.U32(9);  // pattern header length
        w.U8(0);   // packing type
        w.U16(unsigned(p.rows));
        w.U16(unsigned(packed.size()));
        w.bytes.insert(w.bytes.end(), packed.begin(), packed.end());
    }

    for (const Instrument& ins : m.instruments) {
        const size_t start = w.bytes.size();
        w.U32(263);  // instrument header size, as FastTracker 2 writes it
        w.Text(ins.name, 22);
        w.U8(0);
        w.U16(1);    // one sample
        w.U32(40);   // sample header size
        w.Zeros(96); // every note plays sample 0
        detail::EnvelopePoints(w, ins.volumeEnvelope);
        detail::EnvelopePoints(w, ins.panningEnvelope);
        w.U8(unsigned(ins.volumeEnvelope.points.size()));
        w.U8(unsigned(ins.panningEnvelope.points.size()));
        for (const Envelope* e : {&ins.volumeEnvelope, &ins.panningEnvelope}) {
            w.U8(e->sustain >= 0 ? unsigned(e->sustain) : 0);
            w.U8(e->loopStart >= 0 ? unsigned(e->loopStart) : 0);
            w.U8(e->loopEnd >= 0 ? unsigned(e->loopEnd) : 0);
        }
        w.U8(detail::EnvelopeType(ins.volumeEnvelope));
        w.U8(detail::EnvelopeType(ins.panningEnvelope));
        w.U8(ins.vibratoType);
        w.U8(ins.vibratoSweep);
        w.U8(ins.vibratoDepth);
        w.U8(ins.vibratoRate);
        w.U16(ins.fadeout);
        w.Zeros(263 - (w.bytes.size() - start));

        const uint32_t frames = uint32_t(ins.sample.size());
        const uint32_t width = ins.sixteenBit ? 2 : 1;
        const uint32_t loopLength = ins.loop == Loop::None ? 0 : ins.loopLength != 0 ? ins.loopLength : frames;
        w.U32(frames * width);
        w.U32(ins.loop == Loop::None ? 0 : ins.loopStart * width);
        w.U32(loopLength * width);
        w.U8(ins.volume);
        w.U8(uint8_t(ins.finetune));
        w.U8(unsigned(ins.loop) | (ins.sixteenBit ? 0x10u : 0u));
        w.U8(ins.panning);
        w.U8(uint8_t(ins.relativeNote));
        w.U8(0);
        w.Text(ins.name, 22);
        // Samples are stored as differences from the previous sample.
        int previous = 0;
        for (int16_t s : ins.sample) {
            if (ins.sixteenBit) {
                w.U16(uint16_t(s - previous));
            } else {
                w.U8(uint8_t(s - previous));
            }
            previous = s;
        }
    }
    return w.bytes;
}

}  // namespace xm
