// Builds small Windows dynamic-library images (PE32 and PE32+) in memory for the module loader's
// tests: chosen sections and characteristics, base relocations, imports by name and by ordinal,
// exports in a chosen name-table order, and an entry point of real x86-64 code.
//
// Layout: DOS header with e_lfanew 0x40, PE headers right behind it, headers padded to 0x400 bytes
// (room for 17 sections); sections follow at sectionAlignment in the order added, then the ones
// Build() makes: ".idata" (imports), ".text" (entry code), ".edata" (exports), ".reloc".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr uint16_t kPeMachineI386 = 0x014C;
constexpr uint16_t kPeMachineAmd64 = 0x8664;

// Section characteristics.
constexpr uint32_t kPeCode = 0x00000020;
constexpr uint32_t kPeInitializedData = 0x00000040;
constexpr uint32_t kPeUninitializedData = 0x00000080;
constexpr uint32_t kPeDiscardable = 0x02000000;
constexpr uint32_t kPeNotCached = 0x04000000;
constexpr uint32_t kPeExecute = 0x20000000;
constexpr uint32_t kPeRead = 0x40000000;
constexpr uint32_t kPeWrite = 0x80000000;

struct PeImportFunction {
    std::string name;  // empty: imported by ordinal
    uint16_t ordinal = 0;
};

struct PeImport {
    std::string library;
    std::vector<PeImportFunction> functions;
    // false: the descriptor's lookup-table RVA is 0, so the loader reads names from the address table.
    bool lookupTable = true;
};

class PeWriter {
public:
    explicit PeWriter(bool pe64);

    bool pe64;
    uint16_t machine;    // AMD64 for PE32+, i386 for PE32
    uint64_t imageBase;  // 0x180000000 for PE32+, 0x10000000 for PE32
    uint32_t sectionAlignment = 0x1000;
    uint32_t fileAlignment = 0x200;
    uint32_t entryRva = 0;  // SetEntryCode sets it
    // By default the sums over the sections flagged initialized / uninitialized data.
    std::optional<uint32_t> initializedDataSize;
    std::optional<uint32_t> uninitializedDataSize;
    uint32_t importCharacteristics = kPeInitializedData | kPeRead | kPeWrite;
    uint32_t codeCharacteristics = kPeCode | kPeExecute | kPeRead;
    uint32_t exportCharacteristics = kPeInitializedData | kPeRead;
    uint32_t relocationCharacteristics = kPeInitializedData | kPeDiscardable | kPeRead;

    // Adds a section with these bytes (none: no file bytes at all) and returns its RVA. Its
    // virtual size is the larger of virtualSize and the byte count.
    uint32_t AddSection(const std::string& name, uint32_t characteristics, std::vector<uint8_t> bytes,
                        uint32_t virtualSize = 0);
    // A base-relocation entry of this type (3: 32-bit address, 10: 64-bit address, 0: padding).
    void AddRelocation(uint32_t rva, uint16_t type);
    size_t AddImport(PeImport import);
    // An export of this RVA: a new function-table entry and a name pointing at it. Name-table
    // order is the order of the calls.
    void AddExport(const std::string& name, uint32_t rva);
    // A name whose ordinal-table entry is `index`, whatever the function table holds.
    void AddExportWithIndex(const std::string& name, uint16_t index);
    // The entry point: x86-64 code that calls the imported function library!function with its
    // own three arguments (instance, reason, reserved; Windows x64 convention) and returns result.
    void SetEntryCode(const std::string& library, const std::string& function, int32_t result);

    std::vector<uint8_t> Build();

    // After Build():
    uint32_t ImportSlotRva(size_t import, size_t function) const;  // address-table slot
    uint32_t SectionRva(const std::string& name) const;
    size_t SectionHeaderOffset(size_t index) const;  // file offset of a section header
    uint32_t sizeOfImage = 0;
    static constexpr size_t kPeOffset = 0x40;
    static constexpr uint32_t kHeadersSize = 0x400;
    size_t OptionalHeaderOffset() const { return kPeOffset + 24; }

private:
    struct Section {
        std::string name;
        uint32_t characteristics;
        std::vector<uint8_t> bytes;
        uint32_t virtualSize;
        uint32_t rva;
    };
    struct Export {
        std::string name;
        uint32_t rva;
        std::optional<uint16_t> index;
    };
    struct Relocation {
        uint32_t rva;
        uint16_t type;
    };
    uint32_t NextRva(const std::vector<Section>& sections) const;

    std::vector<Section> sections_;
    std::vector<Section> built_;
    std::vector<Relocation> relocations_;
    std::vector<PeImport> imports_;
    std::vector<Export> exports_;
    std::vector<std::vector<uint32_t>> slots_;
    bool entryCode_ = false;
    size_t entryImport_ = 0;
    size_t entryFunction_ = 0;
    int32_t entryResult_ = 1;
};

// x86-64 code that returns value in eax (a callable export).
std::vector<uint8_t> X64ReturnCode(int32_t value);
