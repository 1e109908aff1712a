// pack and unpack: a file through the payload packer, and a packed payload back.
#include <unistd.h>

#include <cstdio>

#include "tools/introtool/commands.hpp"
#include "production/files.hpp"
#include "production/packer.hpp"
#include "production/production.hpp"

namespace {

// Shows progress only when stderr is a terminal and the input is at least 1 MiB (2^20 bytes). Half
// of 1048576 bytes prints " 50%". The \r rewrites the same line, and a newline ends it at 100%.
void ShowProgress(size_t done, size_t total) {
    if (!isatty(STDERR_FILENO) || total < (size_t(1) << 20)) return;
    std::fprintf(stderr, "\rpacking: %3d%%", static_cast<int>(done * 100 / total));
    if (done == total) std::fputc('\n', stderr);
}

}  // namespace

void RegisterPackCommands(CLI::App& app) {
    // Pack and unpack bind separate statics, so each subcommand has its own input and output.
    static std::string in, out, in2, out2;
    auto* pack = app.add_subcommand("pack", "Pack a file into the payload format");
    pack->add_option("input", in, "file to pack")->required();
    pack->add_option("output", out, "packed payload to write")->required();
    pack->callback([] {
        std::vector<uint8_t> data;
        std::string error;
        if (!CheckOutputs({in}, {out}, &error)) Fail(error);
        if (!ReadInputFile(in, InputKind::PackInput, &data, &error)) Fail(error);
        // Inputs over kMaxPackInput are refused before packing starts.
        if (data.size() > kMaxPackInput) Fail(in + ": too large to pack");
        const std::vector<uint8_t> packed = PackPayload(data.data(), data.size(), &ShowProgress);
        std::vector<uint8_t> check;
        // Every packed result is unpacked and compared with the input before anything is written.
        // A mismatch fails and leaves the output untouched.
        if (!UnpackPayload(packed.data(), packed.size(), &check) || check != data)
            Fail(in + ": the packed payload does not unpack to the same bytes");
        if (!WriteFileAtomically(out, packed, 0644, &error)) Fail(error);
        std::printf("%s: %zu bytes packed to %zu\n", out.c_str(), data.size(), packed.size());
    });
    auto* unpack = app.add_subcommand("unpack", "Unpack a packed payload");
    unpack->add_option("input", in2, "packed payload")->required();
    unpack->add_option("output", out2, "file to write")->required();
    unpack->callback([] {
        std::vector<uint8_t> data, plain;
        std::string error;
        if (!CheckOutputs({in2}, {out2}, &error)) Fail(error);
        if (!ReadInputFile(in2, InputKind::Payload, &data, &error)) Fail(error);
        // A stream UnpackPayload refuses stops the run before the output is written.
        if (!UnpackPayload(data.data(), data.size(), &plain))
            Fail(in2 + ": not a packed payload, or its stream is damaged");
        if (!WriteFileAtomically(out2, plain, 0644, &error)) Fail(error);
        std::printf("%s: %zu bytes\n", out2.c_str(), plain.size());
    });
}
