// Feeds arbitrary modules to our own XM replayer: the loader must refuse or accept without
// reading outside the module (the bytes sit in an allocation of exactly their size, so the
// sanitizers see any read beyond it), and an accepted module must render without crashing or
// hanging, through every option. Input that does not start as an XM file is put behind a valid
// XM signature and version, so the fuzzer spends its time on the header fields, patterns,
// instruments and samples rather than on finding the signature.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/replayer.hpp"

namespace {

std::vector<uint8_t> Prefix() {
    std::vector<uint8_t> p(60, 0);
    std::memcpy(p.data(), "Extended Module: ", 17);
    p[37] = 0x1A;
    std::memcpy(p.data() + 38, "FastTracker v2.00   ", 20);
    p[58] = 0x04;
    p[59] = 0x01;
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the options: interpolation, looping, a solo channel, the rate. A whole
    // module (a real one given as a seed) plays with the usual options.
    uint8_t options = 0;
    if (size < 17 || std::memcmp(data, "Extended Module: ", 17) != 0) {
        options = data[0];
        ++data;
        --size;
    }
    std::vector<uint8_t> module;
    if (size >= 17 && std::memcmp(data, "Extended Module: ", 17) == 0) {
        module.assign(data, data + size);
    } else {
        module = Prefix();
        module.insert(module.end(), data, data + size);
    }
    // An exact copy: nothing after the module's last byte belongs to it.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[module.size()]);
    std::memcpy(exact.get(), module.data(), module.size());

    ReplayOptions o;
    o.interpolation = options & 3;
    o.loop = (options & 4) != 0;
    o.soloChannel = (options & 8) != 0 ? (options >> 4) : -1;
    o.rate = (options & 0x80) != 0 ? 8000 : 44100;
    std::string reason;
    std::unique_ptr<Replay> replay = OpenReplay(ReplayerKind::Own, exact.get(), module.size(), o, &reason);
    if (replay == nullptr) {
        if (reason.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    static int16_t audio[2 * 2048];
    for (int i = 0; i < 8; ++i) replay->Render(audio, 2048);
    replay->Restart();
    replay->Render(audio, 512);
    return 0;
}
