// gen_sync_module: a one-channel XM for the video sync test: silence, then one loud square-wave
// hit at a chosen row. At speed 1 and 250 beats per minute a row lasts one tick, 10 ms (441
// samples at 44,100 Hz), so row R starts at R * 10 ms: player frame R of a production capped at
// 100 frames per second.
//
//   gen_sync_module OUT.xm HIT_ROW      (HIT_ROW -1: no hit at all)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Writer {
    std::vector<uint8_t> bytes;
    void U8(unsigned v) { bytes.push_back(uint8_t(v)); }
    void U16(unsigned v) { U8(v & 0xFF), U8(v >> 8 & 0xFF); }
    void U32(uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
    void Text(const char* text, size_t width) {
        const size_t n = std::strlen(text);
        for (size_t i = 0; i < width; ++i) U8(i < n ? uint8_t(text[i]) : 0);
    }
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
};

constexpr int kRows = 256;  // rows per pattern, the most XM allows

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen_sync_module OUT.xm HIT_ROW\n");
        return 2;
    }
    const int hitRow = std::atoi(argv[2]);
    const int patterns = hitRow < 0 ? 1 : hitRow / kRows + 2;  // a pattern of quiet after the hit

    Writer w;
    w.Text("Extended Module: ", 17);
    w.Text("sync test", 20);
    w.U8(0x1A);
    w.Text("gen_sync_module", 20);
    w.U16(0x0104);
    w.U32(276);
    w.U16(unsigned(patterns));  // song length
    w.U16(0);                   // restart position
    w.U16(2);                   // channels (XM needs an even count)
    w.U16(unsigned(patterns));
    w.U16(1);    // instruments
    w.U16(1);    // linear frequency table
    w.U16(1);    // ticks per row
    w.U16(250);  // beats per minute: a tick is 2.5 / 250 s
    for (int i = 0; i < 256; ++i) w.U8(i < patterns ? unsigned(i) : 0);

    for (int p = 0; p < patterns; ++p) {
        std::vector<uint8_t> packed;
        for (int row = 0; row < kRows; ++row)
            for (int channel = 0; channel < 2; ++channel) {
                if (channel == 0 && p * kRows + row == hitRow) {
                    packed.insert(packed.end(), {0x80 | 0x07, 49, 1, 0x10 + 64});  // C-4, instrument 1, volume 64
                } else {
                    packed.push_back(0x80);
                }
            }
        w.U32(9);
        w.U8(0);
        w.U16(kRows);
        w.U16(unsigned(packed.size()));
        w.bytes.insert(w.bytes.end(), packed.begin(), packed.end());
    }

    // One instrument: 0.4 s of a full-scale square wave at about 440 Hz (at C-4 = 8,363 Hz).
    std::vector<int8_t> sample(3345);
    for (size_t i = 0; i < sample.size(); ++i) sample[i] = (i / 10) % 2 ? 120 : -120;
    const size_t start = w.bytes.size();
    w.U32(263);
    w.Text("hit", 22);
    w.U8(0);
    w.U16(1);
    w.U32(40);
    w.Zeros(263 - (w.bytes.size() - start));
    w.U32(uint32_t(sample.size()));
    w.U32(0);
    w.U32(0);
    w.U8(64);   // volume
    w.U8(0);    // finetune
    w.U8(0);    // no loop, 8-bit
    w.U8(128);  // panning
    w.U8(0);    // relative note
    w.U8(0);
    w.Text("hit", 22);
    int8_t previous = 0;
    for (int8_t s : sample) {
        w.U8(uint8_t(s - previous));
        previous = s;
    }

    FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr || std::fwrite(w.bytes.data(), 1, w.bytes.size(), file) != w.bytes.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "gen_sync_module: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
