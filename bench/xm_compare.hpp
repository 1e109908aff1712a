// Whether two replays of one module sound the same, channel by channel and tick by tick.
//
// Each channel is rendered alone by both sides (44.1 kHz, one pass, at most `seconds`) and cut
// into windows of 882 frames, one tick at 125 BPM. Per window two things are measured:
//   - the level of the left and of the right side (RMS in dB of full scale): a wrong volume,
//     envelope, panning, fadeout or a note at the wrong tick changes it;
//   - the shape of the spectrum (2048-point Hann FFT around the window, mid channel, bands of a
//     semitone from 100 Hz to 4 kHz, each band in dB relative to the window's loudest band):
//     a wrong note, arpeggio, portamento or vibrato moves energy into other bands.
// A window disagrees when a side's level differs by more than kLevelDb (both quieter than
// kQuietDb counts as agreeing), or when both are audible and the mean band difference exceeds
// kSpectrumDb. The resampler's fine differences (interpolation, ramping, the last bits of a
// period) stay well below both: they move high bands by a few dB at most and levels by a
// fraction of a dB. A channel disagrees when kMaxRun windows in a row do (a wrong note lasts a
// row, three ticks or more), or when more than kMaxFraction of its audible windows do and more
// than kMaxIsolated: the two replayers shape the two milliseconds around a cut note differently,
// which can tip the one window it falls in, so a short module is not failed on one such window,
// while notes that are all a tick late are still many windows.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/replayer.hpp"

namespace xmcompare {

constexpr int kRate = 44100;
constexpr int kWindow = 882;
constexpr int kFft = 2048;
constexpr double kLevelDb = 3.0;
constexpr double kQuietDb = -50.0;
constexpr double kSpectrumDb = 6.0;
constexpr double kMaxFraction = 0.03;
constexpr int kMaxRun = 3;
constexpr int kMaxIsolated = 2;

struct Side {
    ReplayerKind kind = ReplayerKind::Reference;
    int interpolation = 0;
};

struct Window {
    double left = -120, right = -120;  // dB of full scale
    std::vector<double> bands;         // dB relative to the loudest band
};

inline double Db(double power) { return 10.0 * std::log10(power + 1e-12); }

inline void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / double(len);
        const std::complex<double> w(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wn *= w;
            }
        }
    }
}

// The band of each FFT bin (semitones above 100 Hz), -1 outside 100 Hz .. 4 kHz.
inline const std::vector<int>& BinBands(int* bandCount) {
    static std::vector<int> bands;
    static int count = 0;
    if (bands.empty()) {
        bands.assign(kFft / 2, -1);
        for (int i = 1; i < kFft / 2; ++i) {
            const double f = double(i) * kRate / kFft;
            if (f < 100 || f > 4000) continue;
            bands[size_t(i)] = int(std::floor(12 * std::log2(f / 100)));
            count = std::max(count, bands[size_t(i)] + 1);
        }
    }
    *bandCount = count;
    return bands;
}

inline std::vector<Window> Windows(const std::vector<int16_t>& stereo) {
    int bandCount = 0;
    const std::vector<int>& binBands = BinBands(&bandCount);
    const size_t frames = stereo.size() / 2;
    std::vector<Window> out;
    std::vector<std::complex<double>> fft(kFft);
    for (size_t start = 0; start + kWindow <= frames; start += kWindow) {
        Window w;
        double l = 0, r = 0;
        for (size_t i = start; i < start + kWindow; ++i) {
            l += double(stereo[2 * i]) * stereo[2 * i];
            r += double(stereo[2 * i + 1]) * stereo[2 * i + 1];
        }
        w.left = Db(l / kWindow / (32768.0 * 32768.0));
        w.right = Db(r / kWindow / (32768.0 * 32768.0));
        const long centre = long(start) + kWindow / 2;
        for (int k = 0; k < kFft; ++k) {
            const long i = centre - kFft / 2 + k;
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * k / (kFft - 1));
            const double mid = i >= 0 && size_t(i) < frames ? (stereo[2 * size_t(i)] + stereo[2 * size_t(i) + 1]) / 2.0 : 0;
            fft[size_t(k)] = hann * mid;
        }
        Fft(fft);
        std::vector<double> power(size_t(bandCount), 0);
        for (int i = 1; i < kFft / 2; ++i)
            if (binBands[size_t(i)] >= 0) power[size_t(binBands[size_t(i)])] += std::norm(fft[size_t(i)]);
        double loudest = -1e9;
        w.bands.resize(power.size());
        for (size_t b = 0; b < power.size(); ++b) loudest = std::max(loudest, w.bands[b] = Db(power[b]));
        for (double& b : w.bands) b = std::max(b - loudest, -60.0);
        out.push_back(std::move(w));
    }
    return out;
}

// What one window's comparison found.
enum class Difference { None, Level, Spectrum };

inline double SpectrumDistance(const Window& a, const Window& b) {
    double sum = 0;
    int count = 0;
    for (size_t i = 0; i < a.bands.size() && i < b.bands.size(); ++i) {
        if (std::max(a.bands[i], b.bands[i]) < -30) continue;  // both far below the loudest band
        sum += std::abs(a.bands[i] - b.bands[i]);
        ++count;
    }
    return count > 0 ? sum / count : 0;
}

inline Difference CompareWindows(const Window& a, const Window& b) {
    for (const auto& [x, y] : {std::pair{a.left, b.left}, std::pair{a.right, b.right}}) {
        if (std::max(x, y) < kQuietDb) continue;
        if (std::abs(x - y) > kLevelDb) return Difference::Level;
    }
    const double levelA = std::max(a.left, a.right), levelB = std::max(b.left, b.right);
    if (levelA < kQuietDb + 10 || levelB < kQuietDb + 10) return Difference::None;
    return SpectrumDistance(a, b) > kSpectrumDb ? Difference::Spectrum : Difference::None;
}

struct ChannelResult {
    int channel = 0;
    int audible = 0;       // windows where either side is above kQuietDb
    int disagreeing = 0;
    int longestRun = 0;
    double firstSecond = -1;  // where the first disagreeing window starts
    Difference first = Difference::None;
    bool agrees = true;
    // Over the windows where both sides are audible: the median level difference (a - b, dB)
    // and the 90th percentile of the spectrum distance, to see how far from a threshold it is.
    double medianLevel = 0, spectrumP90 = 0;
};

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Result {
    bool loaded = false;
    std::string reason;  // why a side did not load
    std::vector<ChannelResult> channels;
    bool Agrees() const {
        if (!loaded) return false;
        for (const ChannelResult& c : channels)
            if (!c.agrees) return false;
        return true;
    }
};

inline bool RenderChannel(const std::vector<uint8_t>& module, const Side& side, int channel, double seconds,
                          std::vector<int16_t>* out, std::string* reason) {
    ReplayOptions options;
    options.rate = kRate;
    options.interpolation = side.interpolation;
    options.soloChannel = channel;
    std::unique_ptr<Replay> replay = OpenReplay(side.kind, module.data(), module.size(), options, reason);
    if (replay == nullptr) return false;
    out->assign(size_t(seconds * kRate) * 2, 0);
    // A side that ends its pass earlier is compared only as far as it played.
    out->resize(2 * replay->Render(out->data(), out->size() / 2));
    return true;
}

inline ChannelResult CompareChannel(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channel) {
    ChannelResult r;
    r.channel = channel;
    const std::vector<Window> wa = Windows(a), wb = Windows(b);
    int run = 0;
    std::vector<double> levels, spectra;
    for (size_t i = 0; i < wa.size() && i < wb.size(); ++i) {
        if (std::max({wa[i].left, wa[i].right, wb[i].left, wb[i].right}) >= kQuietDb) ++r.audible;
        const double la = std::max(wa[i].left, wa[i].right), lb = std::max(wb[i].left, wb[i].right);
        if (la >= kQuietDb + 10 && lb >= kQuietDb + 10) {
            levels.push_back(la - lb);
            spectra.push_back(SpectrumDistance(wa[i], wb[i]));
        }
        const Difference d = CompareWindows(wa[i], wb[i]);
        if (d == Difference::None) {
            run = 0;
            continue;
        }
        ++r.disagreeing;
        r.longestRun = std::max(r.longestRun, ++run);
        if (r.firstSecond < 0) {
            r.firstSecond = double(i) * kWindow / kRate;
            r.first = d;
        }
    }
    r.medianLevel = Percentile(levels, 0.5);
    r.spectrumP90 = Percentile(spectra, 0.9);
    r.agrees = r.longestRun < kMaxRun && (r.disagreeing <= kMaxFraction * r.audible || r.disagreeing <= kMaxIsolated);
    return r;
}

// Both sides, every channel of the module, one pass of at most `seconds`.
inline Result CompareModule(const std::vector<uint8_t>& module, const Side& a, const Side& b, double seconds) {
    Result result;
    ReplayOptions probe;
    std::unique_ptr<Replay> info = OpenReplay(a.kind, module.data(), module.size(), probe, &result.reason);
    if (info == nullptr) return result;
    const ModuleInfo facts = info->Info();
    info.reset();
    if (facts.seconds > 0) seconds = std::min(seconds, facts.seconds);
    seconds = std::max(seconds, 0.1);
    for (int c = 0; c < facts.channels; ++c) {
        std::vector<int16_t> ra, rb;
        if (!RenderChannel(module, a, c, seconds, &ra, &result.reason)) return result;
        if (!RenderChannel(module, b, c, seconds, &rb, &result.reason)) return result;
        result.channels.push_back(CompareChannel(ra, rb, c));
    }
    result.loaded = true;
    return result;
}

inline const char* DifferenceName(Difference d) {
    return d == Difference::Level ? "level" : d == Difference::Spectrum ? "pitch/timbre" : "-";
}

}  // namespace xmcompare
