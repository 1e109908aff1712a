// What a sound-library image in the library block is: the machine it runs on, the name its export
// table gives it, and which of the six music entry points the player looks up it lacks. Read
// from the file image (not mapped) through bounded reads: an address that leads outside the file
// ends the reading, and the facts say what could not be read.
#include <cstring>

#include "platform/bytes.hpp"
#include "production/production.hpp"
#include "production/validate.hpp"

namespace {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint32_t kMaxExportNames = 65536;
constexpr size_t kMaxNameLength = 256;

// The decorated names payload/music.cpp looks up (the same on both machines).
constexpr const char* kEntryPoints[] = {"_FSOUND_Init@12",      "_FSOUND_Close@0",       "_FMUSIC_SetMasterVolume@8",
                                        "_FMUSIC_FreeSong@4",  "_FMUSIC_LoadSongEx@24", "_FMUSIC_PlaySong@4"};

struct Sections {
    ByteSpan file;
    uint64_t table = 0;
    uint16_t count = 0;

    // The file offset of a relative virtual address, or nothing when no section's file bytes hold it.
    std::optional<uint64_t> Offset(uint32_t rva) const {
        for (uint16_t i = 0; i < count; ++i) {
            const uint64_t at = table + i * kSectionHeaderSize;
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

LibraryImageFacts DescribeLibraryImage(const std::vector<uint8_t>& bytes) {
    LibraryImageFacts facts;
    for (const char* name : kEntryPoints) facts.missing.push_back(name);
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
