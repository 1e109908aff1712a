// Windows files: finding the .kluv section of a PE executable (intro.exe, intro32.exe), and
// describing a sound-library image in the library block.
//
// A file that starts with "MZ" is taken for a Windows executable and must be a whole, sound one
// before anything in it is believed or written: DOS header, PE signature, a machine this project
// builds for (i386 with a PE32 optional header, AMD64 with PE32+), a section table inside the
// headers, every section's file range and the COFF symbol table inside the file. A truncated or
// damaged file is refused with what is wrong, never searched for labels instead: its bytes would
// be written back into a file that no Windows can run.
#include <cstdio>
#include <cstring>
#include <optional>

#include "payload/music.hpp"
#include "platform/bytes.hpp"
#include "production/production.hpp"
#include "production/validate.hpp"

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
constexpr uint32_t kMaxExportNames = 65536;
constexpr size_t kMaxNameLength = 256;


std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// The section table of an image read from its file, for the addresses its directories give.
struct Sections {
    ByteSpan file;
    uint64_t table = 0;
    uint16_t count = 0;

    // The file offset of a relative virtual address, or nothing when no section's file bytes hold it.
    std::optional<uint64_t> Offset(uint32_t rva) const {
        for (uint16_t i = 0; i < count; ++i) {
            const uint64_t at = table + i * uint64_t(kSectionHeaderSize);
            const std::optional<uint32_t> address = ReadU32(file, at + 12), rawSize = ReadU32(file, at + 16),
                                          rawOffset = ReadU32(file, at + 20);
            if (!address || !rawSize || !rawOffset) return std::nullopt;
            if (rva >= *address && rva - *address < *rawSize) return uint64_t(*rawOffset) + (rva - *address);
        }
        return std::nullopt;
    }
    // A NUL-terminated name at a relative address; nothing when it does not end inside the file.
    std::optional<std::string> Name(uint32_t rva) const {
        const std::optional<uint64_t> at = Offset(rva);
        if (!at) return std::nullopt;
        const ByteSpan rest = file.From(*at);
        const size_t limit = rest.size < kMaxNameLength ? rest.size : kMaxNameLength;
        const void* end = rest.data == nullptr ? nullptr : std::memchr(rest.data, 0, limit);
        if (end == nullptr) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(rest.data), static_cast<const uint8_t*>(end) - rest.data);
    }
};

}  // namespace

bool LooksLikePe(const std::vector<uint8_t>& f) { return BytesEqual({f.data(), f.size()}, 0, "MZ", 2); }

PeKluv FindPeKluvSection(const std::vector<uint8_t>& bytes) {
    PeKluv r;
    auto damaged = [&r](const std::string& why) {
        r.error = "a damaged Windows executable: " + why;
        return r;
    };
    const ByteSpan f{bytes.data(), bytes.size()};
    const size_t size = f.size;
    const std::optional<uint32_t> peField = ReadU32(f, 0x3C);
    if (!peField) return damaged("shorter than its DOS header (" + std::to_string(size) + " bytes)");
    const uint32_t pe = *peField;
    if (pe < 0x40 || !f.Has(pe, 4 + kFileHeaderSize))
        return damaged("the PE header offset " + Hex(pe) + " lies outside the file of " + std::to_string(size) + " bytes");
    if (!BytesEqual(f, pe, "PE\0\0", 4)) return damaged("no PE signature at offset " + Hex(pe));
    ByteCursor header{f, pe + 4};
    const uint16_t machine = header.U16();
    const uint16_t sectionCount = header.U16();
    header.Skip(4);  // time stamp
    const uint32_t symbolTable = header.U32();
    const uint32_t symbolCount = header.U32();
    const uint16_t optionalSize = header.U16();
    const uint64_t optional = pe + 4 + kFileHeaderSize;
    if (!header.ok || optionalSize < 2 || !f.Has(optional, optionalSize))
        return damaged("its optional header (" + std::to_string(optionalSize) + " bytes) does not fit in the file");
    const uint16_t magic = *ReadU16(f, optional);
    if (machine == kMachineAmd64 && magic == kMagicPe32Plus) r.kind = PlayerKind::Windows64;
    else if (machine == kMachineI386 && magic == kMagicPe32) r.kind = PlayerKind::Windows32;
    else {
        r.error = "a Windows executable for machine " + Hex(machine) + " with optional header " + Hex(magic) +
                  ", not an x86-64 or i686 player of this project";
        return r;
    }
    constexpr uint64_t kSizeOfHeadersField = 60;  // same place in PE32 and PE32+
    if (optionalSize < kSizeOfHeadersField + 4) return damaged("its optional header is too short");
    const uint32_t sizeOfHeaders = *ReadU32(f, optional + kSizeOfHeadersField);
    const uint64_t table = optional + optionalSize;
    const uint64_t tableSize = uint64_t(sectionCount) * kSectionHeaderSize;
    if (sectionCount == 0 || sectionCount > 96 || !f.Has(table, tableSize))
        return damaged("its section table (" + std::to_string(sectionCount) + " sections) does not fit in the file");
    if (sizeOfHeaders < table + tableSize || sizeOfHeaders > size)
        return damaged("its headers' size " + Hex(sizeOfHeaders) + " does not hold the section table");
    if (symbolTable != 0) {  // the COFF symbols and their string table close the file
        const uint64_t symbolsEnd = uint64_t(symbolTable) + uint64_t(symbolCount) * kSymbolSize;
        const std::optional<uint32_t> stringsSize = ReadU32(f, symbolsEnd);
        if (!stringsSize || !f.Has(symbolsEnd, *stringsSize))
            return damaged("its symbol table runs past the end of the file (truncated?)");
    }
    bool found = false;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        ByteCursor s{f.Sub(table + uint64_t(i) * kSectionHeaderSize, kSectionHeaderSize)};
        char name[9] = {};
        std::memcpy(name, s.span.data, 8);
        s.Skip(8);
        const uint32_t virtualSize = s.U32();
        s.Skip(4);  // virtual address
        const uint32_t rawSize = s.U32();
        const uint32_t rawOffset = s.U32();
        s.Skip(12);  // relocations, line numbers and their counts
        const uint32_t characteristics = s.U32();
        if (rawSize != 0 && (rawOffset < sizeOfHeaders || !f.Has(rawOffset, rawSize)))
            return damaged("section " + std::to_string(i) + " (" + name + ") at " + Hex(rawOffset) + ", " +
                           std::to_string(rawSize) + " bytes, runs past the end of the file of " +
                           std::to_string(size) + " bytes (truncated?)");
        if (std::memcmp(name, ".kluv\0\0\0", 8) != 0) continue;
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

// A sound-library image, read from its file (not mapped) through bounded reads: an address that
// leads outside the file ends the reading, and the facts say what could not be read.
LibraryImageFacts DescribeLibraryImage(const std::vector<uint8_t>& bytes) {
    LibraryImageFacts facts;
    for (const char* name : kMusicEntryPoints) facts.missing.push_back(name);
    const ByteSpan f{bytes.data(), bytes.size()};
    const std::optional<uint32_t> pe = ReadU32(f, 0x3C);
    if (!BytesEqual(f, 0, "MZ", 2) || !pe || !BytesEqual(f, *pe, "PE\0\0", 4)) {
        facts.problem = "not a Windows library image";
        return facts;
    }
    const std::optional<uint16_t> machine = ReadU16(f, *pe + 4), count = ReadU16(f, *pe + 6),
                                  optionalSize = ReadU16(f, *pe + 20), magic = ReadU16(f, uint64_t(*pe) + 24);
    if (!machine || !count || !optionalSize || !magic) {
        facts.problem = "its PE header is cut short";
        return facts;
    }
    if (*machine == kMachineAmd64 && *magic == kMagicPe32Plus) facts.kind = PlayerKind::Windows64;
    else if (*machine == kMachineI386 && *magic == kMagicPe32) facts.kind = PlayerKind::Windows32;
    facts.pe = true;
    const uint64_t optional = uint64_t(*pe) + 24;
    const Sections sections{f, optional + *optionalSize, *count};
    // The export table's entry among the data directories (after 96 bytes of PE32, 112 of PE32+).
    const uint64_t directories = optional + (*magic == kMagicPe32Plus ? 112 : 96);
    const std::optional<uint32_t> exportRva = ReadU32(f, directories);
    const std::optional<uint64_t> exports = exportRva && *exportRva != 0 ? sections.Offset(*exportRva) : std::nullopt;
    if (!exports) {
        facts.problem = "it has no export table";
        return facts;
    }
    const std::optional<uint32_t> nameRva = ReadU32(f, *exports + 12), names = ReadU32(f, *exports + 24),
                                  nameTable = ReadU32(f, *exports + 32);
    if (!nameRva || !names || !nameTable) {
        facts.problem = "its export table is cut short";
        return facts;
    }
    facts.name = sections.Name(*nameRva).value_or("");
    const std::optional<uint64_t> table = sections.Offset(*nameTable);
    for (uint32_t i = 0; i < *names && i < kMaxExportNames && table; ++i) {
        const std::optional<uint32_t> rva = ReadU32(f, *table + 4 * uint64_t(i));
        const std::optional<std::string> name = rva ? sections.Name(*rva) : std::nullopt;
        if (!name) {
            facts.problem = "its export names run outside the file";
            break;
        }
        std::erase(facts.missing, *name);
    }
    return facts;
}

std::string LibraryImageFacts::Summary(size_t bytes) const {
    if (!pe) return Thousands(bytes) + " bytes, " + problem;
    std::string text = kind == PlayerKind::Windows64   ? "x86-64"
                       : kind == PlayerKind::Windows32 ? "i686"
                                                       : "another machine's";
    text += " library";
    if (!name.empty()) text += " " + name;
    text += ", " + Thousands(bytes) + " bytes, ";
    if (missing.empty()) text += "the six music entry points";
    else text += "lacking " + std::to_string(missing.size()) + " of the six music entry points (" + missing.front() + ", ...)";
    if (!problem.empty()) text += "; " + problem;
    return text;
}

bool PutSoundLibrary(ContainerImage& container, PlayerKind kind, const std::string& path, std::string* error) {
    std::vector<uint8_t> image;
    std::string why;
    if (!ReadInputFile(path, InputKind::Payload, &image, &why)) {
        *error = path + ": our sound library for the " + PlayerKindName(kind) + " player's library block: " + why;
        return false;
    }
    const LibraryImageFacts facts = DescribeLibraryImage(image);
    if (facts.kind != kind || !facts.missing.empty()) {
        *error = path + ": is not our sound library for a " + PlayerKindName(kind) + " player (" +
                 facts.Summary(image.size()) + ")";
        return false;
    }
    if (!WritePayload(container, *FindPayloadSlot("library"), image, PackMode::Plain, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}
