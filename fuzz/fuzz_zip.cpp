// Feeds arbitrary bytes to the .zip reader. An archive that reads must write out and read back to
// the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "production/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A buffer of exactly the input's size: a read past the archive is a heap overflow.
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<ZipEntry> entries;
    std::string error;
    if (!ReadZip("fuzz.zip", bytes.data(), bytes.size(), &entries, &error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    const std::vector<uint8_t> again = WriteZip(entries);
    std::vector<ZipEntry> back;
    if (!ReadZip("again.zip", again.data(), again.size(), &back, &error) || back.size() != entries.size()) std::abort();
    for (size_t i = 0; i < back.size(); ++i)
        if (back[i].name != entries[i].name || back[i].bytes != entries[i].bytes) std::abort();
    return 0;
}
