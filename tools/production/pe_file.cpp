// Windows players: finding the .kluv section of a PE executable (intro.exe, intro32.exe).
//
// A file that starts with "MZ" is taken for a Windows executable and must be a whole, sound one
// before anything in it is believed or written: DOS header, PE signature, a machine this project
// builds for (i386 with a PE32 optional header, AMD64 with PE32+), a section table inside the
// headers, every section's file range and the COFF symbol table inside the file. A truncated or
// damaged file is refused with what is wrong, never searched for labels instead: its bytes would
// be written back into a file that no Windows can run.
#include <cstdio>
#include <cstring>

#include "driver/blocks.hpp"
#include "tools/production/production.hpp"

namespace {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSymbolSize = 18;
constexpr uint32_t kSectionInitializedData = 0x00000040;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionWrite = 0x80000000;

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

}  // namespace

bool LooksLikePe(const std::vector<uint8_t>& f) { return f.size() >= 2 && f[0] == 'M' && f[1] == 'Z'; }

PeKluv FindPeKluvSection(const std::vector<uint8_t>& f) {
    PeKluv r;
    auto damaged = [&r](const std::string& why) {
        r.error = "a damaged Windows executable: " + why;
        return r;
    };
    const size_t size = f.size();
    if (size < 0x40) return damaged("shorter than its DOS header (" + std::to_string(size) + " bytes)");
    const uint32_t pe = LoadU32(&f[0x3C]);
    if (pe < 0x40 || pe > size || size - pe < 4 + kFileHeaderSize)
        return damaged("the PE header offset " + Hex(pe) + " lies outside the file of " + std::to_string(size) + " bytes");
    if (std::memcmp(&f[pe], "PE\0\0", 4) != 0) return damaged("no PE signature at offset " + Hex(pe));
    const uint8_t* header = &f[pe + 4];
    const uint16_t machine = LoadU16(header);
    const uint16_t sectionCount = LoadU16(header + 2);
    const uint32_t symbolTable = LoadU32(header + 8);
    const uint32_t symbolCount = LoadU32(header + 12);
    const uint16_t optionalSize = LoadU16(header + 16);
    const size_t optional = pe + 4 + kFileHeaderSize;
    if (optionalSize < 2 || size - optional < optionalSize)
        return damaged("its optional header (" + std::to_string(optionalSize) + " bytes) does not fit in the file");
    const uint16_t magic = LoadU16(&f[optional]);
    if (machine == kMachineAmd64 && magic == kMagicPe32Plus) r.kind = PlayerKind::Windows64;
    else if (machine == kMachineI386 && magic == kMagicPe32) r.kind = PlayerKind::Windows32;
    else {
        r.error = "a Windows executable for machine " + Hex(machine) + " with optional header " + Hex(magic) +
                  ", not an x86-64 or i686 player of this project";
        return r;
    }
    const size_t sizeOfHeadersField = 60;  // same place in PE32 and PE32+
    if (optionalSize < sizeOfHeadersField + 4) return damaged("its optional header is too short");
    const uint32_t sizeOfHeaders = LoadU32(&f[optional + sizeOfHeadersField]);
    const size_t table = optional + optionalSize;
    if (sectionCount == 0 || sectionCount > 96 || (size - table) / kSectionHeaderSize < sectionCount)
        return damaged("its section table (" + std::to_string(sectionCount) + " sections) does not fit in the file");
    const size_t tableEnd = table + size_t(sectionCount) * kSectionHeaderSize;
    if (sizeOfHeaders < tableEnd || sizeOfHeaders > size)
        return damaged("its headers' size " + Hex(sizeOfHeaders) + " does not hold the section table");
    if (symbolTable != 0) {  // the COFF symbols and their string table close the file
        const uint64_t symbolsEnd = uint64_t(symbolTable) + uint64_t(symbolCount) * kSymbolSize;
        if (symbolsEnd + 4 > size) return damaged("its symbol table runs past the end of the file (truncated?)");
        const uint32_t stringsSize = LoadU32(&f[size_t(symbolsEnd)]);
        if (symbolsEnd + stringsSize > size) return damaged("its symbol names run past the end of the file (truncated?)");
    }
    bool found = false;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint8_t* s = &f[table + size_t(i) * kSectionHeaderSize];
        char name[9] = {};
        std::memcpy(name, s, 8);
        const uint32_t virtualSize = LoadU32(s + 8);
        const uint32_t rawSize = LoadU32(s + 16);
        const uint32_t rawOffset = LoadU32(s + 20);
        const uint32_t characteristics = LoadU32(s + 36);
        if (rawSize != 0 && (rawOffset < sizeOfHeaders || rawOffset > size || rawSize > size - rawOffset))
            return damaged("section " + std::to_string(i) + " (" + name + ") at " + Hex(rawOffset) + ", " +
                           std::to_string(rawSize) + " bytes, runs past the end of the file of " +
                           std::to_string(size) + " bytes (truncated?)");
        if (std::memcmp(s, ".kluv\0\0\0", 8) != 0) continue;
        if (found) return damaged("it has two .kluv sections");
        if ((characteristics & kSectionInitializedData) == 0 || (characteristics & (kSectionExecute | kSectionWrite)) != 0)
            return damaged("its .kluv section is not read-only data (characteristics " + Hex(characteristics) + ")");
        found = true;
        r.offset = rawOffset;
        // The raw size is padded to the file alignment; the virtual size is what was put there.
        r.size = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
    }
    if (!found) {
        r.error = "a Windows executable without a .kluv section (not a player built by this project)";
        return r;
    }
    r.ok = true;
    return r;
}

const char* PlayerKindName(PlayerKind kind) {
    switch (kind) {
        case PlayerKind::Linux: return "linux";
        case PlayerKind::Windows64: return "windows-x64";
        case PlayerKind::Windows32: return "windows-x86";
        case PlayerKind::Other: break;
    }
    return "other";
}
