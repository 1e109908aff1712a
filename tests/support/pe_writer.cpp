// Writes PE32 and PE32+ dynamic-library images for tests; see pe_writer.hpp for the layout.
#include "tests/support/pe_writer.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

// Rounds up to a multiple; an alignment of 0 returns the value unchanged. AlignUp(0x401, 0x200) is
// 0x600.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// Little-endian. The vector grows with zeros when the write reaches past its end, so tables can be
// filled in any order.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    if (out.size() < at + 2) out.resize(at + 2);
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    if (out.size() < at + 4) out.resize(at + 4);
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (8 * i));
}

void Put64(std::vector<uint8_t>& out, size_t at, uint64_t value) {
    Put32(out, at, uint32_t(value));
    Put32(out, at + 4, uint32_t(value >> 32));
}

// Writes the text followed by a NUL terminator, growing the vector as needed.
void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text) {
    if (out.size() < at + text.size() + 1) out.resize(at + text.size() + 1);
    std::copy(text.begin(), text.end(), out.begin() + long(at));
    out[at + text.size()] = 0;
}

}  // namespace

PeWriter::PeWriter(bool pe64)
    : pe64(pe64),
      machine(pe64 ? kPeMachineAmd64 : kPeMachineI386),
      imageBase(pe64 ? 0x180000000ull : 0x10000000ull) {}

// With no sections, the first RVA is the headers rounded up: AlignUp(0x400, 0x1000) = 0x1000.
// Otherwise it is the aligned end of the last section. A zero-sized section is counted as one
// byte, so it still takes a page: rva 0x1000 with size 0x1234 gives 0x3000.
uint32_t PeWriter::NextRva(const std::vector<Section>& sections) const {
    if (sections.empty()) return AlignUp(kHeadersSize, sectionAlignment);
    const Section& last = sections.back();
    return AlignUp(last.rva + std::max<uint32_t>(last.virtualSize, 1), sectionAlignment);
}

// The RVA is fixed now from the sections added so far; the sections that Build makes are placed
// after all of them.
uint32_t PeWriter::AddSection(const std::string& name, uint32_t characteristics,
                              std::vector<uint8_t> bytes, uint32_t virtualSize) {
    const uint32_t rva = NextRva(sections_);
    const uint32_t size = std::max<uint32_t>(virtualSize, uint32_t(bytes.size()));
    sections_.push_back({name, characteristics, std::move(bytes), size, rva});
    return rva;
}

void PeWriter::AddRelocation(uint32_t rva, uint16_t type) { relocations_.push_back({rva, type}); }

// The returned index is the one ImportSlotRva takes after Build.
size_t PeWriter::AddImport(PeImport import) {
    imports_.push_back(std::move(import));
    return imports_.size() - 1;
}

void PeWriter::AddExport(const std::string& name, uint32_t rva) { exports_.push_back({name, rva, {}}); }

void PeWriter::AddExportWithIndex(const std::string& name, uint16_t index) {
    exports_.push_back({name, 0, index});
}

// Reuses the first import of this library, adding the function when it is not listed yet. Without
// such an import, it appends a new one with a lookup table. The indices are kept so that Build can
// find the address-table slot that the call goes through.
void PeWriter::SetEntryCode(const std::string& library, const std::string& function, int32_t result) {
    entryCode_ = true;
    entryResult_ = result;
    for (size_t i = 0; i < imports_.size(); ++i) {
        if (imports_[i].library != library) continue;
        for (size_t k = 0; k < imports_[i].functions.size(); ++k) {
            if (imports_[i].functions[k].name == function) {
                entryImport_ = i;
                entryFunction_ = k;
                return;
            }
        }
        imports_[i].functions.push_back({function, 0});
        entryImport_ = i;
        entryFunction_ = imports_[i].functions.size() - 1;
        return;
    }
    imports_.push_back({library, {{function, 0}}, true});
    entryImport_ = imports_.size() - 1;
    entryFunction_ = 0;
}

// Works on a copy of the added sections, so calling Build again starts afresh instead of stacking
// generated sections. Each generated section takes the next free RVA at the moment it is made, so
// their order is imports, code, exports, relocations.
std::vector<uint8_t> PeWriter::Build() {
    built_ = sections_;
    slots_.clear();
    const uint32_t entrySize = pe64 ? 8 : 4;
    uint32_t importRva = 0, importSize = 0, exportRva = 0, exportSize = 0, relocRva = 0, relocSize = 0;

    if (!imports_.empty()) {
        // Descriptors (with a null one at the end), then per library its lookup and address
        // tables, then hint/name entries and library names.
        importRva = NextRva(built_);
        std::vector<uint8_t> idata;
        // Tables start after the descriptors, which are 20 bytes each. PE32+ example with two
        // libraries of 1 and 2 functions: descriptors take 60 bytes. Library 0 has its lookup
        // table at 60 and its address table at 76; library 1 has them at 92 and 116. The total is
        // 140 bytes.
        uint32_t at = uint32_t(imports_.size() + 1) * 20;
        std::vector<uint32_t> lookupAt, addressAt;
        for (const PeImport& import : imports_) {
            const uint32_t tableBytes = uint32_t(import.functions.size() + 1) * entrySize;
            lookupAt.push_back(at);
            // Without a lookup table, lookupAt equals addressAt, so both point at the same table.
            at += import.lookupTable ? tableBytes : 0;
            addressAt.push_back(at);
            at += tableBytes;
        }
        idata.resize(at);
        for (size_t i = 0; i < imports_.size(); ++i) {
            const PeImport& import = imports_[i];
            std::vector<uint32_t> slots;
            for (size_t k = 0; k < import.functions.size(); ++k) {
                const PeImportFunction& function = import.functions[k];
                uint64_t entry;
                if (function.name.empty()) {
                    // An empty name means import by ordinal: the top bit of the entry (bit 63 or
                    // bit 31) is set above the ordinal.
                    entry = (pe64 ? uint64_t(1) << 63 : uint64_t(0x80000000)) | function.ordinal;
                } else {
                    // Hint/name entries go after all tables, at even offsets; the hint is the
                    // function's index in its list.
                    at = AlignUp(uint32_t(idata.size()), 2);
                    Put16(idata, at, uint16_t(k));  // hint
                    PutText(idata, at + 2, function.name);
                    entry = importRva + at;
                }
                // The same entry goes into the lookup table and the address table. With no lookup
                // table, the address table is simply written twice.
                for (uint32_t table : {import.lookupTable ? lookupAt[i] : addressAt[i], addressAt[i]}) {
                    const size_t slot = table + k * entrySize;
                    if (pe64) {
                        Put64(idata, slot, entry);
                    } else {
                        Put32(idata, slot, uint32_t(entry));
                    }
                }
                slots.push_back(importRva + addressAt[i] + uint32_t(k) * entrySize);
            }
            slots_.push_back(slots);
            const uint32_t nameAt = uint32_t(idata.size());
            PutText(idata, nameAt, import.library);
            // Descriptor fields at +0 (lookup table), +12 (name) and +16 (address table); the
            // fields at +4 and +8 stay zero.
            Put32(idata, i * 20 + 0, import.lookupTable ? importRva + lookupAt[i] : 0);
            Put32(idata, i * 20 + 12, importRva + nameAt);
            Put32(idata, i * 20 + 16, importRva + addressAt[i]);
        }
        importSize = uint32_t(idata.size());
        built_.push_back({".idata", importCharacteristics, idata, uint32_t(idata.size()), importRva});
    }

    if (entryCode_) {
        const uint32_t codeRva = NextRva(built_);
        const uint32_t slot = slots_.at(entryImport_).at(entryFunction_);
        // sub rsp,40 (shadow space, 16-byte alignment); call [rip+disp32]; mov eax,result;
        // add rsp,40; ret. rcx, rdx and r8 still hold the entry's own arguments at the call.
        std::vector<uint8_t> code = {0x48, 0x83, 0xEC, 0x28, 0xFF, 0x15, 0, 0, 0, 0, 0xB8, 0, 0, 0, 0,
                                     0x48, 0x83, 0xC4, 0x28, 0xC3};
        // The displacement is relative to the end of the 6-byte call at offset 4, so it is
        // measured from codeRva + 10. With code at 0x3000 and the slot at 0x2038, it is 0x2038 -
        // 0x300A, which wraps as a negative 32-bit value.
        Put32(code, 6, slot - (codeRva + 10));
        Put32(code, 11, uint32_t(entryResult_));
        built_.push_back({".text", codeCharacteristics, code, uint32_t(code.size()), codeRva});
        entryRva = codeRva;
    }

    if (!exports_.empty()) {
        exportRva = NextRva(built_);
        std::vector<uint32_t> functions;
        std::vector<uint16_t> ordinals;
        for (const Export& e : exports_) {
            // Exports with a fixed index add no function-table entry. Every other export gets the
            // next entry, and its ordinal-table value is that entry's position.
            if (e.index) {
                ordinals.push_back(*e.index);
            } else {
                ordinals.push_back(uint16_t(functions.size()));
                functions.push_back(e.rva);
            }
        }
        // 40-byte export directory. The function, name-pointer and ordinal tables follow it, and
        // then the name strings.
        std::vector<uint8_t> edata(40);
        const uint32_t functionsAt = 40;
        const uint32_t namesAt = functionsAt + uint32_t(functions.size()) * 4;
        const uint32_t ordinalsAt = namesAt + uint32_t(exports_.size()) * 4;
        edata.resize(ordinalsAt + exports_.size() * 2);
        for (size_t i = 0; i < functions.size(); ++i) Put32(edata, functionsAt + i * 4, functions[i]);
        for (size_t i = 0; i < exports_.size(); ++i) {
            const uint32_t nameAt = uint32_t(edata.size());
            PutText(edata, nameAt, exports_[i].name);
            Put32(edata, namesAt + i * 4, exportRva + nameAt);
            Put16(edata, ordinalsAt + i * 2, ordinals[i]);
        }
        const uint32_t dllNameAt = uint32_t(edata.size());
        PutText(edata, dllNameAt, "test.dll");
        Put32(edata, 12, exportRva + dllNameAt);
        Put32(edata, 16, 1);  // ordinal base
        Put32(edata, 20, uint32_t(functions.size()));
        Put32(edata, 24, uint32_t(exports_.size()));
        Put32(edata, 28, exportRva + functionsAt);
        Put32(edata, 32, exportRva + namesAt);
        Put32(edata, 36, exportRva + ordinalsAt);
        exportSize = uint32_t(edata.size());
        built_.push_back({".edata", exportCharacteristics, edata, uint32_t(edata.size()), exportRva});
    }

    if (!relocations_.empty()) {
        // One block per 4 KiB page in page order, each padded with a type-0 entry to 4 bytes.
        relocRva = NextRva(built_);
        std::map<uint32_t, std::vector<uint16_t>> pages;
        for (const Relocation& r : relocations_) {
            // Each entry packs the type into the top 4 bits and the offset within the 4 KiB page
            // into the low 12. The map keeps the pages in ascending order.
            pages[r.rva & ~0xFFFu].push_back(uint16_t(r.type << 12 | (r.rva & 0xFFF)));
        }
        std::vector<uint8_t> reloc;
        for (auto& [page, entries] : pages) {
            // An odd count gets a type-0 entry, so each block's size, 8 plus 2 per entry, is a
            // multiple of 4.
            if (entries.size() % 2) entries.push_back(0);
            const size_t at = reloc.size();
            Put32(reloc, at, page);
            Put32(reloc, at + 4, uint32_t(8 + entries.size() * 2));
            for (size_t i = 0; i < entries.size(); ++i) Put16(reloc, at + 8 + i * 2, entries[i]);
        }
        relocSize = uint32_t(reloc.size());
        built_.push_back({".reloc", relocationCharacteristics, reloc, uint32_t(reloc.size()), relocRva});
    }

    // Throws before the image is laid out when the sections exceed the 17 that the padded headers
    // hold.
    if (built_.size() > 17) throw std::runtime_error("PeWriter: too many sections for the headers");

    // Raw data after the headers, file-aligned.
    std::vector<uint32_t> rawOffsets, rawSizes;
    uint32_t fileAt = AlignUp(kHeadersSize, fileAlignment);
    uint32_t initialized = 0, uninitialized = 0;
    for (const Section& s : built_) {
        const uint32_t rawSize = AlignUp(uint32_t(s.bytes.size()), fileAlignment);
        // A section with no bytes has a raw size of 0 and a file offset of 0. Initialized data is
        // summed from raw sizes, uninitialized data from virtual sizes.
        rawOffsets.push_back(rawSize ? fileAt : 0);
        rawSizes.push_back(rawSize);
        fileAt += rawSize;
        if (s.characteristics & kPeInitializedData) initialized += rawSize;
        if (s.characteristics & kPeUninitializedData) uninitialized += s.virtualSize;
    }
    sizeOfImage = built_.empty() ? AlignUp(kHeadersSize, sectionAlignment) : NextRva(built_);

    std::vector<uint8_t> out(fileAt, 0);
    // "MZ", then e_lfanew at 0x3C pointing to the "PE\0\0" signature at kPeOffset.
    Put16(out, 0, 0x5A4D);
    Put32(out, 0x3C, uint32_t(kPeOffset));
    Put32(out, kPeOffset, 0x00004550);
    const size_t fh = kPeOffset + 4;
    const uint16_t optionalSize = pe64 ? 240 : 224;
    Put16(out, fh + 0, machine);
    Put16(out, fh + 2, uint16_t(built_.size()));
    Put16(out, fh + 16, optionalSize);
    Put16(out, fh + 18, pe64 ? 0x2022 : 0x2102);  // DLL, executable, large-address / 32-bit
    const size_t opt = OptionalHeaderOffset();
    // The magic is 0x20B for PE32+ and 0x10B for PE32. The image base sits at +24 in PE32+, and at
    // +28 in PE32, where +24 holds the base of data.
    Put16(out, opt + 0, pe64 ? 0x20B : 0x10B);
    Put32(out, opt + 8, initializedDataSize.value_or(initialized));
    Put32(out, opt + 12, uninitializedDataSize.value_or(uninitialized));
    Put32(out, opt + 16, entryRva);
    if (pe64) {
        Put64(out, opt + 24, imageBase);
    } else {
        Put32(out, opt + 28, uint32_t(imageBase));
    }
    Put32(out, opt + 32, sectionAlignment);
    Put32(out, opt + 36, fileAlignment);
    Put16(out, opt + 48, 5);  // subsystem version
    Put32(out, opt + 56, sizeOfImage);
    // The size of headers is the 0x400 header block rounded up to the file alignment.
    Put32(out, opt + 60, AlignUp(kHeadersSize, fileAlignment));
    Put16(out, opt + 68, 2);     // subsystem: windows GUI
    Put16(out, opt + 70, 0x40);  // dynamic base
    const size_t directories = opt + (pe64 ? 112 : 96);
    // The directory count, 16, sits just before the table. Only the export (0), import (1) and
    // base relocation (5) entries are filled.
    Put32(out, directories - 4, 16);
    Put32(out, directories + 0 * 8, exportRva);
    Put32(out, directories + 0 * 8 + 4, exportSize);
    Put32(out, directories + 1 * 8, importRva);
    Put32(out, directories + 1 * 8 + 4, importSize);
    Put32(out, directories + 5 * 8, relocRva);
    Put32(out, directories + 5 * 8 + 4, relocSize);
    for (size_t i = 0; i < built_.size(); ++i) {
        const Section& s = built_[i];
        const size_t sh = SectionHeaderOffset(i);
        // Names longer than 8 bytes are cut; an 8-byte name has no terminator.
        for (size_t k = 0; k < 8 && k < s.name.size(); ++k) out[sh + k] = uint8_t(s.name[k]);
        Put32(out, sh + 8, s.virtualSize);
        Put32(out, sh + 12, s.rva);
        Put32(out, sh + 16, rawSizes[i]);
        Put32(out, sh + 20, rawOffsets[i]);
        Put32(out, sh + 36, s.characteristics);
        std::copy(s.bytes.begin(), s.bytes.end(), out.begin() + long(rawOffsets[i]));
    }
    return out;
}

// Uses at(), so it throws out_of_range before Build or for an index that is out of range.
uint32_t PeWriter::ImportSlotRva(size_t import, size_t function) const {
    return slots_.at(import).at(function);
}

// Searches the built sections, so it only finds anything after Build, and it returns the first
// section with that name.
uint32_t PeWriter::SectionRva(const std::string& name) const {
    for (const Section& s : built_)
        if (s.name == name) return s.rva;
    throw std::runtime_error("PeWriter: no section " + name);
}

// Section headers follow the optional header, 40 bytes each. For PE32+ the first one is at 0x40 +
// 24 + 240 = 0x130.
size_t PeWriter::SectionHeaderOffset(size_t index) const {
    return OptionalHeaderOffset() + (pe64 ? 240 : 224) + index * 40;
}

// Bytes B8 imm32 (mov eax) and C3 (ret), with the value stored little-endian at offset 1.
std::vector<uint8_t> X64ReturnCode(int32_t value) {
    std::vector<uint8_t> code = {0xB8, 0, 0, 0, 0, 0xC3};  // mov eax, value; ret
    Put32(code, 1, uint32_t(value));
    return code;
}
