// xm_compare: our replayer against the reference, module by module, channel by channel and tick
// by tick (the measure and its thresholds are described in bench/xm_compare.hpp).
//
//   xm_compare [--seconds S] [--self] [--detail] [--trace CHANNEL] FILE_OR_FOLDER...
//
// Prints one line per module: "agree", "DISAGREE" with the channels at fault (the first window
// where each goes wrong and whether level or pitch/timbre differs), or why a side refused it.
// --trace prints every window of one channel. --detail adds each channel's median level difference and spectrum distance. --self compares the reference with itself at linear interpolation instead, the yardstick that
// the measure ignores the resampler. Exit status 1 when any module disagrees.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/xm_compare.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    double seconds = 60;
    bool self = false, detail = false;
    int traceChannel = -1;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) {
            traceChannel = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--detail") == 0) {
            detail = true;
        } else if (std::strcmp(argv[i], "--self") == 0) {
            self = true;
        } else if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::directory_iterator(argv[i])) {
                std::string ext = entry.path().extension().string();
                std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                if (ext == ".xm") files.push_back(entry.path());
            }
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty() || !(seconds > 0)) {
        std::fprintf(stderr, "usage: xm_compare [--seconds S] [--self] FILE_OR_FOLDER...\n");
        return 2;
    }
    std::sort(files.begin(), files.end());
    const xmcompare::Side reference{ReplayerKind::Reference, 0};
    const xmcompare::Side other = self ? xmcompare::Side{ReplayerKind::Reference, 2} : xmcompare::Side{ReplayerKind::Own, 0};
    int agreeing = 0, disagreeing = 0, refused = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> module{std::istreambuf_iterator<char>(in), {}};
        if (traceChannel >= 0) {
            // Window by window: both sides' levels, their loudest band and the spectrum distance.
            std::vector<int16_t> a, b;
            std::string reason;
            if (!xmcompare::RenderChannel(module, reference, traceChannel, seconds, &a, &reason) ||
                !xmcompare::RenderChannel(module, other, traceChannel, seconds, &b, &reason)) {
                std::printf("%s: %s\n", file.string().c_str(), reason.c_str());
                continue;
            }
            const std::vector<xmcompare::Window> wa = xmcompare::Windows(a), wb = xmcompare::Windows(b);
            auto peak = [](const xmcompare::Window& w) {
                return int(std::max_element(w.bands.begin(), w.bands.end()) - w.bands.begin());
            };
            for (size_t i = 0; i < wa.size() && i < wb.size(); ++i)
                std::printf("%6.2f s  ref %6.1f %6.1f band %2d   other %6.1f %6.1f band %2d   spectrum %5.1f %s\n",
                            double(i) * xmcompare::kWindow / xmcompare::kRate, wa[i].left, wa[i].right, peak(wa[i]),
                            wb[i].left, wb[i].right, peak(wb[i]), xmcompare::SpectrumDistance(wa[i], wb[i]),
                            xmcompare::DifferenceName(xmcompare::CompareWindows(wa[i], wb[i])));
            continue;
        }
        const xmcompare::Result r = xmcompare::CompareModule(module, reference, other, seconds);
        std::printf("%-32s ", file.filename().string().c_str());
        if (!r.loaded) {
            std::printf("refused: %s\n", r.reason.c_str());
            ++refused;
            continue;
        }
        if (detail)
            for (const xmcompare::ChannelResult& c : r.channels)
                std::printf("\n  ch%d: level %+.2f dB, spectrum p90 %.2f dB, %d/%d windows differ, run %d", c.channel,
                            c.medianLevel, c.spectrumP90, c.disagreeing, c.audible, c.longestRun);
        if (r.Agrees()) {
            std::printf("agree\n");
            ++agreeing;
            continue;
        }
        std::printf("DISAGREE");
        for (const xmcompare::ChannelResult& c : r.channels)
            if (!c.agrees)
                std::printf("  ch%d: %d/%d windows, from %.2f s (%s)", c.channel, c.disagreeing, c.audible,
                            c.firstSecond, xmcompare::DifferenceName(c.first));
        std::printf("\n");
        ++disagreeing;
    }
    std::printf("%d agree, %d disagree, %d refused\n", agreeing, disagreeing, refused);
    return disagreeing > 0 ? 1 : 0;
}
