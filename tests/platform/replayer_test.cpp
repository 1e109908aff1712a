// The music component's replayers: our own XM replayer held to the reference (libopenmpt) on the
// effect families' modules (tools/xm_effect_modules.hpp) with the comparison measure of
// bench/xm_compare.hpp; the measure itself (it must pass the reference against itself at another
// interpolation and fail a wrong note, a late tick or a wrong volume); and what our loader refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/xm_compare.hpp"
#include "platform/bytes.hpp"
#include "platform/replayer.hpp"
#include "tools/xm_effect_modules.hpp"

namespace {

const std::vector<uint8_t>& DefaultSong() {
    static const std::vector<uint8_t> module = [] {
        std::ifstream in(INTRO_SOURCE_DIR "/assets/music.xm", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return module;
}

const xmcompare::Side kReference{ReplayerKind::Reference, 0};
const xmcompare::Side kOwn{ReplayerKind::Own, 0};

std::string Describe(const xmcompare::Result& r) {
    if (!r.loaded) return "not loaded: " + r.reason;
    std::string out;
    for (const xmcompare::ChannelResult& c : r.channels)
        out += "ch" + std::to_string(c.channel) + ": " + std::to_string(c.disagreeing) + "/" +
               std::to_string(c.audible) + " windows differ, first at " + std::to_string(c.firstSecond) + " s (" +
               xmcompare::DifferenceName(c.first) + "), longest run " + std::to_string(c.longestRun) + "; ";
    return out;
}

// A melody of a note on every second row, for the measure's own tests.
xm::Module Melody() {
    static const char* kNotes[] = {"C-4", "E-4", "G-4", "C-5", "A-4", "F-4", "D-4", "B-3"};
    std::vector<std::vector<const char*>> rows;
    std::vector<std::string> cells;
    cells.reserve(16);
    for (int i = 0; i < 16; ++i) cells.push_back(std::string(kNotes[i % 8]) + " 01 .. ...");
    for (int i = 0; i < 32; ++i) rows.push_back({i % 2 == 0 ? cells[size_t(i / 2)].c_str() : nullptr});
    return xm::OnePattern(1, rows, {xm::detail::Cycle("saw", xm::detail::Saw)}, 32);
}

}  // namespace

// Every family of effects sounds as the reference plays it, tick by tick. Families our replayer
// still plays differently are listed with what differs; they must keep being caught, and a fix
// moves them to the agreeing side.
TEST(OwnReplayer, EffectFamiliesSoundAsTheReferencePlaysThem) {
    const std::vector<std::string> knownDifferent = {
        // (family, as in xm_effect_modules.hpp): what differs; none today
    };
    for (const xm::EffectModule& e : xm::EffectModules()) {
        SCOPED_TRACE(e.family);
        const xmcompare::Result r = xmcompare::CompareModule(xm::WriteXm(e.module), kReference, kOwn, 20);
        ASSERT_TRUE(r.loaded) << r.reason;
        const bool known = std::find(knownDifferent.begin(), knownDifferent.end(), e.family) != knownDifferent.end();
        EXPECT_EQ(r.Agrees(), !known) << Describe(r);
    }
    const xmcompare::Result song = xmcompare::CompareModule(DefaultSong(), kReference, kOwn, 30);
    EXPECT_TRUE(song.Agrees()) << "the default song: " << Describe(song);
}

// The measure ignores the resampler (the reference against itself with linear interpolation
// passes) but catches what a listener would: a wrong note, every note a tick late, a wrong volume.
TEST(CompareMeasure, IgnoresTheResamplerButCatchesWrongNotesAndTiming) {
    struct Case {
        const char* what;
        std::function<void(xm::Module&)> change;  // what the second module does differently
        int interpolation;                        // of the second reference
        bool agrees;
    } cases[] = {
        {"the same module at linear interpolation", [](xm::Module&) {}, 2, true},
        {"the same module without interpolation", [](xm::Module&) {}, 1, true},
        {"one note a semitone higher", [](xm::Module& m) { m.patterns[0].cells[8].note += 1; }, 0, false},
        {"every note a tick late",
         [](xm::Module& m) {
             for (xm::Cell& c : m.patterns[0].cells)
                 if (c.note != 0) {
                     c.effect = 0xE;
                     c.param = 0xD1;
                 }
         },
         0, false},
        {"one note at half volume", [](xm::Module& m) { m.patterns[0].cells[12].volume = 0x30; }, 0, false},
        {"one note panned hard left", [](xm::Module& m) { m.patterns[0].cells[12].effect = 8; }, 0, false},
    };
    const std::vector<uint8_t> original = xm::WriteXm(Melody());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xm::Module changed = Melody();
        c.change(changed);
        const std::vector<uint8_t> other = xm::WriteXm(changed);
        // The same module on both sides, the second one changed: compare original (reference) with
        // the changed module through a second module-level render of each channel.
        std::vector<int16_t> a, b;
        std::string reason;
        ASSERT_TRUE(xmcompare::RenderChannel(original, kReference, 0, 4, &a, &reason)) << reason;
        ASSERT_TRUE(xmcompare::RenderChannel(other, {ReplayerKind::Reference, c.interpolation}, 0, 4, &b, &reason))
            << reason;
        const xmcompare::ChannelResult r = xmcompare::CompareChannel(a, b, 0);
        EXPECT_EQ(r.agrees, c.agrees) << r.disagreeing << "/" << r.audible << " windows differ, longest run "
                                      << r.longestRun;
    }
    // The default song, all channels, against itself at linear interpolation.
    const xmcompare::Result song = xmcompare::CompareModule(DefaultSong(), kReference, {ReplayerKind::Reference, 2}, 30);
    EXPECT_TRUE(song.Agrees()) << Describe(song);
}

// The loader refuses what it cannot play with a reason, and never reads outside the module.
TEST(OwnReplayer, RefusesWhatItCannotPlayWithAReason) {
    const std::vector<uint8_t> good = xm::WriteXm(xm::EffectModules()[0].module);
    // Offsets in a module of one pattern and one one-sample instrument written by xm_writer.
    const size_t patternAt = 336, instrumentAt = patternAt + 9 + LoadU16(&good[patternAt + 7]);
    const size_t sampleHeaderAt = instrumentAt + 263, sampleDataAt = sampleHeaderAt + 40;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;  // part of the reason given
    } cases[] = {
        {"another format", [](std::vector<uint8_t>& b) { b[0] = 'M'; }, "not an XM module"},
        {"an older version", [](std::vector<uint8_t>& b) { b[58] = 3; }, "version 1.3"},
        {"cut inside the header", [](std::vector<uint8_t>& b) { b.resize(70); }, "header is truncated"},
        {"no channels", [](std::vector<uint8_t>& b) { StoreU16(&b[68], 0); }, "0 channels"},
        {"200 channels", [](std::vector<uint8_t>& b) { StoreU16(&b[68], 200); }, "200 channels"},
        {"an empty order list", [](std::vector<uint8_t>& b) { StoreU16(&b[64], 0); }, "song length is 0"},
        {"300 patterns", [](std::vector<uint8_t>& b) { StoreU16(&b[70], 300); }, "more than 256 patterns"},
        {"300 instruments", [](std::vector<uint8_t>& b) { StoreU16(&b[72], 300); }, "more than 128 instruments"},
        {"a header size past the end", [](std::vector<uint8_t>& b) { StoreU32(&b[60], 0x7FFFFFF0); }, "header size"},
        {"a pattern of no rows", [=](std::vector<uint8_t>& b) { StoreU16(&b[patternAt + 5], 0); }, "has 0 rows"},
        {"a pattern longer than the file", [=](std::vector<uint8_t>& b) { StoreU16(&b[patternAt + 7], 0xFFFF); },
         "truncated in pattern 0"},
        {"cut inside the pattern", [=](std::vector<uint8_t>& b) { b.resize(patternAt + 12); }, "truncated in pattern 0"},
        {"100 samples in an instrument", [=](std::vector<uint8_t>& b) { StoreU16(&b[instrumentAt + 27], 100); },
         "claims 100 samples"},
        {"an instrument header cut short", [=](std::vector<uint8_t>& b) { StoreU32(&b[instrumentAt], 40); },
         "header of instrument 1 is damaged"},
        {"cut inside the sample data", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); },
         "truncated in the sample data of instrument 1"},
        {"a sample longer than the file", [=](std::vector<uint8_t>& b) { StoreU32(&b[sampleHeaderAt], 0xFFFFFFF0); },
         "truncated in the sample data"},
        {"an Ogg-compressed sample", [=](std::vector<uint8_t>& b) { std::memcpy(&b[sampleDataAt], "OggS", 4); },
         "Ogg-compressed"},
        {"an ADPCM sample", [=](std::vector<uint8_t>& b) { b[sampleHeaderAt + 17] = 0xAD; }, "ADPCM"},
        {"a stereo sample", [=](std::vector<uint8_t>& b) { b[sampleHeaderAt + 14] |= 0x20; }, "stereo sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        // Exactly the module's bytes, in a buffer of its own size: a read past the end is caught by
        // the address sanitizer in the sanitized build.
        std::string reason;
        EXPECT_EQ(OpenReplay(ReplayerKind::Own, bytes.data(), bytes.size(), {}, &reason), nullptr);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    std::string reason;
    EXPECT_NE(OpenReplay(ReplayerKind::Own, good.data(), good.size(), {}, &reason), nullptr) << reason;
    ReplayOptions solo;
    solo.soloChannel = 1;
    EXPECT_EQ(OpenReplay(ReplayerKind::Own, good.data(), good.size(), solo, &reason), nullptr);
    EXPECT_NE(reason.find("only 1 channels"), std::string::npos) << reason;
}

// A zero-length loop plays the sample once; every cut of the default song either loads and plays
// (without hanging) or is refused.
TEST(OwnReplayer, PlaysOddSamplesAndSurvivesEveryCut) {
    xm::Module once = xm::OnePattern(1, {{"C-4 01 .. ..."}}, {xm::detail::Cycle("saw", xm::detail::Saw)}, 4);
    once.instruments[0].loop = xm::Loop::Forward;
    std::vector<uint8_t> bytes = xm::WriteXm(once);
    const size_t loopLengthAt = 336 + 9 + LoadU16(&bytes[336 + 7]) + 263 + 8;
    StoreU32(&bytes[loopLengthAt], 0);
    std::string reason;
    std::unique_ptr<Replay> replay = OpenReplay(ReplayerKind::Own, bytes.data(), bytes.size(), {}, &reason);
    ASSERT_NE(replay, nullptr) << reason;
    std::vector<int16_t> audio(2 * 4410);
    ASSERT_EQ(replay->Render(audio.data(), 4410), 4410u);
    // 64 frames at C-4's 8,363 Hz sound for about 340 output frames; then the saw's last value
    // dies away on one side of zero (a loop would swing to both), and silence.
    EXPECT_NE(*std::max_element(audio.begin(), audio.begin() + 400), 0);
    const bool above = *std::max_element(audio.begin() + 1000, audio.end()) > 0;
    const bool below = *std::min_element(audio.begin() + 1000, audio.end()) < 0;
    EXPECT_FALSE(above && below);
    EXPECT_EQ(*std::max_element(audio.begin() + 2 * 3500, audio.end()), 0);
    EXPECT_EQ(*std::min_element(audio.begin() + 2 * 3500, audio.end()), 0);

    const std::vector<uint8_t>& song = DefaultSong();
    int loaded = 0;
    for (size_t cut = 0; cut < song.size(); cut += 97) {
        std::vector<uint8_t> part(song.begin(), song.begin() + long(cut));
        std::unique_ptr<Replay> r = OpenReplay(ReplayerKind::Own, part.data(), part.size(), {}, &reason);
        if (r == nullptr) continue;
        ++loaded;
        r->Render(audio.data(), 4410);
    }
    EXPECT_EQ(loaded, 0) << "a cut module has its last sample cut short";
}

// Amiga periods sound at the reference's pitch: every note of an octave at the finetunes whose
// table entries are not the equal-tempered period rounded (E-4 is 678, not 679), and, in a module
// of a writer whose whole finetune is heard, finetunes between the table's steps (up to B's last).
// A period off is 2.5 cents, which no window of the measure hears but a long note's phase drifts
// by, so this counts the cycles of half a second of a sine instead.
TEST(OwnReplayer, PlaysAmigaPeriodsAtTheReferencesPitch) {
    auto cycleFrames = [](ReplayerKind kind, const std::vector<uint8_t>& bytes) {
        std::string reason;
        std::unique_ptr<Replay> replay = OpenReplay(kind, bytes.data(), bytes.size(), {}, &reason);
        EXPECT_NE(replay, nullptr) << reason;
        if (replay == nullptr) return 0.0;
        std::vector<int16_t> audio(2 * 22050);
        replay->Render(audio.data(), 22050);
        // The left side's rising zero crossings, placed between frames, after the note's start.
        double first = -1, last = 0;
        int cycles = 0;
        for (size_t i = 2 * 1000; i + 2 < audio.size(); i += 2) {
            const int a = audio[i], b = audio[i + 2];
            if (a >= 0 || b < 0) continue;
            const double at = double(i / 2) + double(-a) / double(b - a);
            if (first < 0) first = at; else ++cycles;
            last = at;
        }
        return cycles > 0 ? (last - first) / cycles : 0.0;
    };
    static const char* kNotes[] = {"C-4", "C#4", "D-4", "D#4", "E-4", "F-4", "F#4", "G-4", "G#4", "A-4", "A#4", "B-4"};
    const struct {
        const char* tracker;
        std::vector<int> finetunes;
    } writers[] = {{"intro gen_module", {0, 16, 48, 64}}, {"OpenMPT 1.20.00.39", {5, -27, 121}}};
    for (const auto& [tracker, finetunes] : writers) {
        for (int finetune : finetunes) {
            for (const char* note : kNotes) {
                SCOPED_TRACE(std::string(note) + " at finetune " + std::to_string(finetune) + ", " + tracker);
                const std::string cell = std::string(note) + " 01 .. ...";
                xm::Instrument sine = xm::detail::Cycle("sine", xm::detail::Sine);
                sine.finetune = int8_t(finetune);
                xm::Module m = xm::OnePattern(1, {{cell.c_str()}}, {sine}, 64);
                m.linear = false;
                m.tracker = tracker;
                const std::vector<uint8_t> bytes = xm::WriteXm(m);
                const double reference = cycleFrames(ReplayerKind::Reference, bytes);
                EXPECT_NEAR(cycleFrames(ReplayerKind::Own, bytes), reference, reference * 3e-4);
            }
        }
    }
}

// Both replayers agree on a module's facts, and on the length of one pass through jumps, breaks
// and loops.
TEST(OwnReplayer, ReportsTheModulesFactsAsTheReferenceDoes) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> modules = {{"default song", DefaultSong()}};
    for (const xm::EffectModule& e : xm::EffectModules()) modules.push_back({e.family, xm::WriteXm(e.module)});
    for (const auto& [name, bytes] : modules) {
        SCOPED_TRACE(name);
        std::string reason;
        std::unique_ptr<Replay> own = OpenReplay(ReplayerKind::Own, bytes.data(), bytes.size(), {}, &reason);
        std::unique_ptr<Replay> reference = OpenReplay(ReplayerKind::Reference, bytes.data(), bytes.size(), {}, &reason);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(reference, nullptr);
        const ModuleInfo a = own->Info(), b = reference->Info();
        EXPECT_EQ(a.format, b.format);
        EXPECT_EQ(a.orders, b.orders);
        EXPECT_EQ(a.patterns, b.patterns);
        EXPECT_EQ(a.instruments, b.instruments);
        EXPECT_EQ(a.samples, b.samples);
        EXPECT_EQ(a.channels, b.channels);
        EXPECT_NEAR(a.seconds, b.seconds, 0.021);  // a tick at 125 BPM
    }
}

// What the song sounds like cannot depend on how the caller asks for it: the player's audio
// callback, the sound DLL, the web page and `introtool wav` each take their own piece sizes, and
// must all hear the same samples.
TEST(OwnReplayer, RendersTheSameSamplesInPiecesOfAnySize) {
    const std::vector<uint8_t>& song = DefaultSong();
    constexpr size_t kFrames = 44100 * 4;
    auto render = [&](const std::vector<size_t>& pieces) {
        std::string reason;
        std::unique_ptr<Replay> replay = OpenReplay(ReplayerKind::Own, song.data(), song.size(), {}, &reason);
        EXPECT_NE(replay, nullptr) << reason;
        std::vector<int16_t> out(kFrames * 2);
        size_t done = 0;
        for (size_t i = 0; done < kFrames; ++i) {
            const size_t n = std::min(pieces[i % pieces.size()], kFrames - done);
            EXPECT_EQ(replay->Render(out.data() + 2 * done, n), n);
            done += n;
        }
        return out;
    };
    const std::vector<int16_t> whole = render({kFrames});
    for (const std::vector<size_t>& pieces : std::vector<std::vector<size_t>>{{1024}, {4096}, {882}, {1, 7, 441, 2048}}) {
        const std::vector<int16_t> got = render(pieces);
        const auto first = std::mismatch(whole.begin(), whole.end(), got.begin());
        EXPECT_TRUE(first.first == whole.end())
            << "pieces of " << pieces[0] << "...: first difference at frame " << (first.first - whole.begin()) / 2;
    }
}

// A held note keeps the reference's pitch to the sample: a period one unit off drifts a cycle out
// of phase within seconds. The reference's tuning depends on the writer named in the module: the
// finetune in eighths, except for a "FastTracker v2" module whose title holds a zero byte (another
// writer signing so), and Amiga periods from its table, not rounded equal temperament.
TEST(OwnReplayer, HoldsTheReferencesPitchForEachWriter) {
    struct Case {
        const char* what;
        const char* tracker;
        const char* title;  // 20 characters: FastTracker pads with spaces
        bool linear;
        int finetune;
    } cases[] = {
        {"FastTracker's module, finetune in eighths", "FastTracker v2.00   ", "held note           ", true, 46},
        {"another writer signing as FastTracker, full finetune", "FastTracker v2.00   ", "held note", true, 46},
        {"an unknown writer, finetune in eighths", "some tracker", "held note", true, -28},
        {"Amiga periods at finetune 0 (E-5 is 678, not 679)", "FastTracker v2.00   ", "held note           ", false, 0},
        {"Amiga periods between the table's notes", "some tracker", "held note", false, -28},
    };
    constexpr size_t kFrames = 44100 * 2, kTail = 11025;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xm::Instrument saw = xm::detail::Cycle("saw", xm::detail::Saw);
        saw.finetune = int8_t(c.finetune);
        xm::Module m = xm::OnePattern(1, {{"E-4 01 .. ..."}}, {saw}, 64);
        m.tracker = c.tracker;
        m.name = c.title;
        m.linear = c.linear;
        const std::vector<uint8_t> bytes = xm::WriteXm(m);
        std::vector<int16_t> sides[2];
        const ReplayerKind kinds[2] = {ReplayerKind::Reference, ReplayerKind::Own};
        for (int k = 0; k < 2; ++k) {
            std::string reason;
            std::unique_ptr<Replay> r = OpenReplay(kinds[k], bytes.data(), bytes.size(), {}, &reason);
            ASSERT_NE(r, nullptr) << reason;
            sides[k].resize(2 * kFrames);
            ASSERT_EQ(r->Render(sides[k].data(), kFrames), kFrames);
        }
        // The last quarter second, left side: the same waveform in the same phase.
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = kFrames - kTail; i < kFrames; ++i) {
            const double a = sides[0][2 * i], b = sides[1][2 * i];
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        ASSERT_GT(aa, 0);
        EXPECT_GT(ab / std::sqrt(aa * bb), 0.98);
    }
}
