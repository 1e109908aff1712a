// The module loader on images made by PeWriter (tests/support/pe_writer.hpp) and on a real
// linker's output, the MinGW test DLL (tests/payload/fixtures/testdll.c).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/data_blocks.hpp"
#include "payload/image_module.hpp"
#include "platform/platform.hpp"
#include "tests/support/pe_writer.hpp"
#include "tests/support/testdll_calls.hpp"

namespace {

// Lets each test hold a loaded module in a unique_ptr so FreeImageModule runs on every exit path,
// including an ASSERT that returns early; a null pointer is never passed to the deleter.
struct ModuleDeleter {
    void operator()(ImageModule* module) const { FreeImageModule(module); }
};
using ModulePtr = std::unique_ptr<ImageModule, ModuleDeleter>;

// Loads straight from the vector's bytes; a refused image gives an empty ModulePtr, so callers
// compare the result with nullptr.
ModulePtr Load(const std::vector<uint8_t>& bytes) {
    return ModulePtr(LoadImageModule(bytes.data(), bytes.size()));
}

// The host library the images import: the recorder their entry code calls, and one function
// found only by ordinal.
struct EntryCall {
    void* instance;
    uint32_t reason;
};
// Every entry-point call the loaded images make through RecordEntry, in order; SetUp clears it,
// and EntryPointAttachesAndDetaches clears it again before each case.
std::vector<EntryCall> entryCalls;

// Declared ms_abi so that image code built for the Windows x64 calling convention can call it
// through an import slot. Only instance and reason are recorded, and the reserved argument is
// ignored.
__attribute__((ms_abi)) void RecordEntry(void* instance, uint32_t reason, void* /*reserved*/) {
    entryCalls.push_back({instance, reason});
}
// Exported only by ordinal 7, so binding it proves that ordinal imports are resolved without a
// name.
__attribute__((ms_abi)) int32_t OrdinalSeven() { return 7; }

constexpr char kHostLibrary[] = "hostlib.dll";
// For 32-bit images, whose address tables hold 32 bits: stand-in addresses below 4 GiB (never
// called: 32-bit code does not run here).
constexpr char kLowLibrary[] = "low32.dll";
void* const kLowFunction = reinterpret_cast<void*>(0x1000);
void* const kLowOrdinalNine = reinterpret_cast<void*>(0x2000);

// Flattens entryCalls to its reasons so a test can compare the whole attach/detach sequence at
// once, e.g. {1, 0} for one attach followed by one detach.
std::vector<uint32_t> Reasons() {
    std::vector<uint32_t> reasons;
    for (const EntryCall& call : entryCalls) reasons.push_back(call.reason);
    return reasons;
}

// Permissions ("r-x" and the like) of the mapping that holds address; empty when unmapped.
std::string Permissions(const void* address) {
    // Scans the process's own mapping list line by line; the first range that holds the address
    // decides the answer.
    std::ifstream maps("/proc/self/maps");
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (std::string line; std::getline(maps, line);) {
        unsigned long low = 0, high = 0;
        char perms[5] = {};
        // The %4s field takes all four flag characters, such as "r-xp", but only the first three
        // are returned, so the private/shared flag never takes part in a comparison.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &low, &high, perms) == 3 && a >= low && a < high) {
            return std::string(perms, 3);
        }
    }
    return "";
}

bool Resident(const void* page) {
    unsigned char state = 0;
    // mincore sets bit 0 of the state byte for a page that is resident. A failing call, for
    // example on an unmapped page, counts as not resident.
    return mincore(const_cast<void*>(page), 4096, &state) == 0 && (state & 1);
}

// An address where an image of `size` bytes can be mapped: reserved, then given back at once.
uint64_t FreeBase(size_t size, bool below4G) {
    // The range is free when this returns, but it is not held, so the image is expected to map
    // there only as long as nothing else takes it first. A 32-bit image asks for a range below 4
    // GiB.
    void* p = ReserveMemory(nullptr, size, below4G);
    ReleaseMemory(p, size);
    return reinterpret_cast<uintptr_t>(p);
}

// Builds once to learn the image's size, then again with a free preferred base.
std::vector<uint8_t> BuildAtFreeBase(PeWriter& writer) {
    // The first build only fills in sizeOfImage; its bytes are thrown away. The preferred base
    // does not change the image's size, so the second build fits the range found.
    writer.Build();
    writer.imageBase = FreeBase(writer.sizeOfImage, !writer.pe64);
    return writer.Build();
}

// Both host libraries are registered again before every test, and entry calls are switched back
// on. Tests that turn them off are undone in TearDown as well.
class ImageModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static so that the registered tables stay alive after SetUp returns. The entry with a
        // null name can be found only by its ordinal.
        static const HostFunction host[] = {
            {"Record", 1, reinterpret_cast<void*>(&RecordEntry)},
            {nullptr, 7, reinterpret_cast<void*>(&OrdinalSeven)},
        };
        static const HostFunction low[] = {{"Low", 1, kLowFunction}, {nullptr, 9, kLowOrdinalNine}};
        RegisterHostLibrary(kHostLibrary, host, 2);
        RegisterHostLibrary(kLowLibrary, low, 2);
        entryCalls.clear();
        SetImageModuleEntryCalls(true);
    }
    void TearDown() override { SetImageModuleEntryCalls(true); }
};

// ImageModuleReservations is compared before and after each refused load. A refusal must come from
// the header checks alone, before any address space is reserved.
TEST_F(ImageModuleTest, RefusesWithoutSignaturesBeforeReservingMemory) {
    PeWriter writer(true);
    writer.AddSection(".data", kPeInitializedData | kPeRead | kPeWrite, {1, 2, 3, 4});
    const std::vector<uint8_t> good = writer.Build();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"packed payload", [](std::vector<uint8_t>& b) { b.assign({'K', 'L', 'U', 'V', 0x00, 0x10, 0, 0}); }},
        {"ZM", [](std::vector<uint8_t>& b) { std::swap(b[0], b[1]); }},
        {"one byte", [](std::vector<uint8_t>& b) { b.resize(1); }},
        {"MZ alone", [](std::vector<uint8_t>& b) { b.resize(2); }},
        {"no header offset", [](std::vector<uint8_t>& b) { b.resize(0x3E); }},
        {"PE\\0\\1", [](std::vector<uint8_t>& b) { b[PeWriter::kPeOffset + 3] = 1; }},
        {"pe", [](std::vector<uint8_t>& b) { b[PeWriter::kPeOffset] = 'p'; }},
        {"header offset at the end", [](std::vector<uint8_t>& b) { b[0x3C] = 0xFE; b[0x3D] = 0xFF; b.resize(0xFFFF); }},
        {"header offset far outside", [](std::vector<uint8_t>& b) { b[0x3F] = 0x80; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        const uint64_t before = ImageModuleReservations();
        EXPECT_EQ(LoadImageModule(bytes.data(), bytes.size()), nullptr);
        EXPECT_EQ(ImageModuleReservations(), before);
    }
    // A null source of size 0 is refused outright, and the test expects no crash.
    EXPECT_EQ(LoadImageModule(nullptr, 0), nullptr);
    const uint64_t before = ImageModuleReservations();
    // The undamaged image does load and does reserve memory, which shows that the counter used
    // above really moves.
    EXPECT_NE(Load(good), nullptr);
    EXPECT_GT(ImageModuleReservations(), before);
}

// One relocation site: its offset in the data section, entry type, width and value, and whether
// a loader that maps the image elsewhere must adjust it.
struct Site {
    uint32_t offset;
    uint16_t type;
    int width;
    uint64_t value;  // added to the preferred base when based is set
    bool based;
    bool adjusted32;  // in a PE32 image
    bool adjusted64;  // in a PE32+ image
};

// Relocation types follow the PE standard: 3 is HIGHLOW, 10 is DIR64, 0 is an absolute padding
// entry and 1 is HIGH. Site values are offsets from the data section's address, so the stored
// address points back into the image.
const Site kSites[] = {
    {0x000, 3, 4, 0x1000, true, true, true},        // 32-bit address (PE32+: low half moves)
    {0x008, 10, 8, 0x1234, true, false, true},      // 64-bit address: only PE32+ knows the type
    {0x010, 0, 4, 0x11223344, false, false, false},  // padding
    {0x014, 1, 4, 0x55667788, false, false, false},  // high half: not applied
    {0x018, 3, 4, 0x2000, true, true, true},
    {0x1008, 3, 4, 0x1010, true, true, true},        // second page, second block
    {0x1010, 10, 8, 0x2008, true, false, true},
};

// Stores a value little-endian, the byte order of PE headers, at a file offset; it is used to
// corrupt single header fields.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

uint64_t LoadValue(const uint8_t* p, int width) {
    // A 64-bit value is read as two little-endian halves, with the low word first.
    return width == 4 ? LoadU32(p) : uint64_t(LoadU32(p)) | uint64_t(LoadU32(p + 4)) << 32;
}

class RelocationTest : public ImageModuleTest, public ::testing::WithParamInterface<bool> {
protected:
    // A PE32 or PE32+ image with kSites in a two-page data section, preferred at `base`.
    std::vector<uint8_t> Image(uint64_t base, uint32_t* dataRva) {
        // The parameter picks the format: true builds PE32+, false builds PE32.
        const bool pe64 = GetParam();
        PeWriter writer(pe64);
        writer.imageBase = base;
        std::vector<uint8_t> data(0x1020, 0);
        // With 0x400 bytes of headers rounded up to the section alignment, the first section lands
        // at RVA 0x1000. The EXPECT below checks that PeWriter agrees.
        const uint32_t rva = 0x1000;  // the first section's: headers of 0x400 bytes, aligned up
        for (const Site& site : kSites) {
            // For base 0x10000000, a based site with value 0x1000 stores 0x10000000 + 0x1000 +
            // 0x1000 = 0x10002000. Unbased sites keep their raw pattern, so any change made to
            // them shows up.
            const uint64_t value = site.based ? base + rva + site.value : site.value;
            for (int i = 0; i < site.width; ++i) data[site.offset + i] = uint8_t(value >> (8 * i));
            writer.AddRelocation(rva + site.offset, site.type);
        }
        *dataRva = writer.AddSection(".data", kPeInitializedData | kPeRead | kPeWrite, data);
        EXPECT_EQ(*dataRva, rva);
        return writer.Build();
    }

    void ExpectSites(const ImageModule& module, uint64_t preferred, uint32_t dataRva) {
        // delta is 0 when the module mapped at its preferred base, so every site must then read
        // back unchanged.
        const uint64_t delta = reinterpret_cast<uintptr_t>(module.imageBase) - preferred;
        for (const Site& site : kSites) {
            SCOPED_TRACE(site.offset);
            const uint64_t original = site.based ? preferred + dataRva + site.value : site.value;
            const bool adjusted = GetParam() ? site.adjusted64 : site.adjusted32;
            // Unsigned wraparound keeps original + delta correct even when the image mapped below
            // its preferred base.
            uint64_t expected = adjusted ? original + delta : original;
            // A 4-bit... rather, a 4-byte site keeps only the low 32 bits of the sum, which is how
            // a HIGHLOW fixup in a PE32+ image moves just the low half of a 64-bit address.
            if (site.width == 4) expected &= 0xFFFFFFFFu;
            EXPECT_EQ(LoadValue(module.imageBase + dataRva + site.offset, site.width), expected);
        }
    }
};

TEST_P(RelocationTest, FreePreferredBaseMapsThereAndRelocatesNothing) {
    const bool pe64 = GetParam();
    uint32_t dataRva = 0;
    const std::vector<uint8_t> sizing = Image(0x10000000, &dataRva);
    // Reads SizeOfImage, which sits 56 bytes into the optional header; the optional header follows
    // the 4-byte signature and the 20-byte file header.
    const uint64_t base = FreeBase(LoadU32(sizing.data() + PeWriter::kPeOffset + 24 + 56), !pe64);
    ModulePtr module = Load(Image(base, &dataRva));
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(module->imageBase), base);
    EXPECT_EQ(module->headers, module->imageBase + PeWriter::kPeOffset);
    EXPECT_EQ(module->is64, pe64 ? 1 : 0);
    ExpectSites(*module, base, dataRva);
}

TEST_P(RelocationTest, TakenBaseMapsElsewhereAndAdjustsEveryFullAddress) {
    const bool pe64 = GetParam();
    uint32_t dataRva = 0;
    const std::vector<uint8_t> sizing = Image(0x10000000, &dataRva);
    const uint32_t size = LoadU32(sizing.data() + PeWriter::kPeOffset + 24 + 56);
    // The image's whole size is held at an address chosen by the system, so the image built to
    // prefer that address must be mapped somewhere else.
    void* taken = ReserveMemory(nullptr, size, !pe64);
    ASSERT_NE(taken, nullptr);
    const uint64_t preferred = reinterpret_cast<uintptr_t>(taken);
    {
        ModulePtr module = Load(Image(preferred, &dataRva));
        ASSERT_NE(module, nullptr);
        const uint64_t base = reinterpret_cast<uintptr_t>(module->imageBase);
        EXPECT_NE(base, preferred);
        if (!pe64) {
            // A relocated PE32 image must still lie entirely below 4 GiB, or its 32-bit addresses
            // could not reach it.
            EXPECT_LE(base + size, uint64_t(1) << 32);
        }
        ExpectSites(*module, preferred, dataRva);
        // The mapped headers name the actual base; a 32-bit image's section headers hold the
        // sections' mapped addresses in their virtual-size fields.
        const uint8_t* opt = module->headers + 24;
        // ImageBase sits at optional-header offset 24 in PE32+ (8 bytes) and at offset 28 in PE32
        // (4 bytes), after PE32's extra BaseOfData field.
        EXPECT_EQ(pe64 ? LoadValue(opt + 24, 8) : LoadValue(opt + 28, 4), base);
        if (!pe64) {
            // A PE32 optional header with all 16 directories is 224 bytes long, so the first
            // section header starts right after it. In that header, offset 8 is VirtualSize and
            // offset 12 is VirtualAddress.
            const uint8_t* section = opt + 224;
            EXPECT_EQ(LoadU32(section + 8), base + LoadU32(section + 12));
        }
    }
    // The held range is given back only after the inner block has freed the module.
    ReleaseMemory(taken, size);
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, RelocationTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pe32Plus" : "Pe32"; });

class ImportTest : public ImageModuleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ImportTest, BindsByNameAndOrdinalThroughTheRegistry) {
    const bool pe64 = GetParam();
    // Library names differ in case from the registered ones; the second descriptor has no lookup
    // table, so its names are read from the address table.
    const std::string library = pe64 ? "HOSTLIB.DLL" : "Low32.Dll";
    const std::string function = pe64 ? "Record" : "Low";
    const uint16_t ordinal = pe64 ? 7 : 9;
    // PE32 slots are only 32 bits wide, so the 32-bit run binds to the low library's small
    // addresses instead of real host functions.
    void* const named = pe64 ? reinterpret_cast<void*>(&RecordEntry) : kLowFunction;
    void* const byOrdinal = pe64 ? reinterpret_cast<void*>(&OrdinalSeven) : kLowOrdinalNine;
    PeWriter writer(pe64);
    // The same two functions are imported twice, by name and by ordinal, in opposite orders. This
    // checks that each slot is bound on its own and not by position.
    writer.AddImport({library, {{function, 0}, {"", ordinal}}, true});
    writer.AddImport({pe64 ? kHostLibrary : kLowLibrary, {{"", ordinal}, {function, 0}}, false});
    ModulePtr module = Load(writer.Build());
    ASSERT_NE(module, nullptr);
    // One library handle is expected per import descriptor, even when both descriptors name the
    // same registered library.
    EXPECT_EQ(module->libraryCount, 2);
    ASSERT_NE(module->libraries, nullptr);
    EXPECT_NE(module->libraries[0], nullptr);
    EXPECT_NE(module->libraries[1], nullptr);
    const struct {
        size_t import, function;
        void* address;
    } slots[] = {{0, 0, named}, {0, 1, byOrdinal}, {1, 0, byOrdinal}, {1, 1, named}};
    for (const auto& slot : slots) {
        const uint8_t* p = module->imageBase + writer.ImportSlotRva(slot.import, slot.function);
        EXPECT_EQ(LoadValue(p, pe64 ? 8 : 4), reinterpret_cast<uintptr_t>(slot.address));
    }
}

TEST_P(ImportTest, NoImportDirectoryBindsWithNoLibraries) {
    PeWriter writer(GetParam());
    writer.AddSection(".data", kPeInitializedData | kPeRead | kPeWrite, {1});
    ModulePtr module = Load(writer.Build());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->libraryCount, 0);
    // With no import directory, the library list stays null rather than pointing at an empty
    // allocation.
    EXPECT_EQ(module->libraries, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pe32AndPe32Plus, ImportTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Pe32Plus" : "Pe32"; });

TEST_F(ImageModuleTest, FailedBindingTearsTheImageDown) {
    struct Case {
        const char* what;
        bool pe64;
        PeImport import;
    };
    const Case cases[] = {
        {"library not in the registry", true, {"absent.dll", {{"Record", 0}}, true}},
        {"function not in the library", true, {kHostLibrary, {{"Record", 0}, {"Absent", 0}}, true}},
        {"ordinal not in the library", true, {kHostLibrary, {{"", 99}}, true}},
        {"case of a function name", true, {kHostLibrary, {{"record", 0}}, true}},
        {"host address too wide for a 32-bit slot", false, {kHostLibrary, {{"Record", 0}}, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeWriter writer(c.pe64);
        // The entry code is added only to PE32+ images, because 32-bit code does not run here. Its
        // call is also expected never to happen, since binding fails first.
        if (c.pe64) writer.SetEntryCode(kHostLibrary, "Record", 1);  // must never run
        writer.AddImport(c.import);
        // Building at a free base makes the Permissions check meaningful: the loader is expected
        // to have mapped exactly there before binding failed.
        const std::vector<uint8_t> bytes = BuildAtFreeBase(writer);
        EXPECT_EQ(Load(bytes), nullptr);
        EXPECT_TRUE(entryCalls.empty());
        // The mapping at the preferred base is gone again.
        EXPECT_EQ(Permissions(reinterpret_cast<void*>(writer.imageBase)), "");
    }
}

TEST_F(ImageModuleTest, EntryPointAttachesAndDetaches) {
    enum Entry { kNone, kAnswersTrue, kAnswersFalse, kReturnsOnly };
    struct Case {
        const char* what;
        bool pe64;
        uint16_t machine;
        Entry entry;
        bool entryCalls;
        bool loads;
        int32_t attached;
        std::vector<uint32_t> reasonsAtLoad;
    };
    const Case cases[] = {
        {"answers true", true, kPeMachineAmd64, kAnswersTrue, true, true, 1, {1}},
        {"answers false", true, kPeMachineAmd64, kAnswersFalse, true, false, 0, {1}},
        {"entry RVA 0", true, kPeMachineAmd64, kNone, true, true, 0, {}},
        {"entry calls off", true, kPeMachineAmd64, kAnswersTrue, false, true, 1, {}},
        {"32-bit image with an entry point", false, kPeMachineI386, kReturnsOnly, true, false, 0, {}},
        {"32-bit image, entry calls off", false, kPeMachineI386, kReturnsOnly, false, true, 1, {}},
        {"32-bit image without entry point", false, kPeMachineI386, kNone, true, true, 0, {}},
        {"PE32+ of another machine", true, kPeMachineI386, kReturnsOnly, true, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entryCalls.clear();
        SetImageModuleEntryCalls(c.entryCalls);
        PeWriter writer(c.pe64);
        writer.machine = c.machine;
        if (c.entry == kAnswersTrue || c.entry == kAnswersFalse) {
            writer.SetEntryCode(kHostLibrary, "Record", c.entry == kAnswersTrue ? 1 : 0);
        } else if (c.entry == kReturnsOnly) {
            writer.entryRva = writer.AddSection(".text", kPeCode | kPeExecute | kPeRead, X64ReturnCode(1));
        } else if (c.pe64) {
            writer.AddImport({kHostLibrary, {{"Record", 0}}, true});
        }
        const std::vector<uint8_t> bytes = writer.Build();
        ImageModule* module = LoadImageModule(bytes.data(), bytes.size());
        EXPECT_EQ(module != nullptr, c.loads);
        EXPECT_EQ(Reasons(), c.reasonsAtLoad);
        if (module == nullptr) continue;
        EXPECT_EQ(module->attached, c.attached);
        for (const EntryCall& call : entryCalls) EXPECT_EQ(call.instance, module->imageBase);
        std::vector<uint32_t> reasons = c.reasonsAtLoad;
        // Detach (reason 0) is expected at free time only if entry calls are on and the module
        // attached. An image whose entry answered false was already refused.
        if (c.entryCalls && c.attached) reasons.push_back(0);
        FreeImageModule(module);
        EXPECT_EQ(Reasons(), reasons);
    }
}

TEST_F(ImageModuleTest, ExportLookupIsExact) {
    PeWriter writer(true);
    std::vector<uint8_t> code;
    for (int32_t value : {1, 2, 3, 4, 5}) {
        std::vector<uint8_t> ret = X64ReturnCode(value);
        // Each function is padded with int3 bytes to 8, so the function returning n starts at text
        // + 8*(n-1); for example, text + 24 returns 4.
        ret.resize(8, 0xCC);
        code.insert(code.end(), ret.begin(), ret.end());
    }
    const uint32_t text = writer.AddSection(".text", kPeCode | kPeExecute | kPeRead, code);
    // Name-table order as written here: near misses come before the exact name, so a comparison
    // that ignores case or stops at either string's end finds the wrong function.
    writer.AddExport("_fsound_init@12", text + 24);
    writer.AddExport("_FSOUND_Init", text + 32);
    writer.AddExport("_FSOUND_Init@12", text);
    writer.AddExport("Twice", text + 8);
    // Two exports share one name. Lookup is expected to return the first one, at text + 8, which
    // returns 2.
    writer.AddExport("Twice", text + 16);
    // The export points at function index 5, one past the five written; the lookup is expected to
    // find nothing, not to read past the address table.
    writer.AddExportWithIndex("OutOfRange", 5);
    // An address of 0 marks an empty slot, and it is reported as not found.
    writer.AddExport("EmptySlot", 0);
    ModulePtr module = Load(writer.Build());
    ASSERT_NE(module, nullptr);
    struct Case {
        const char* name;
        int32_t result;  // 0: not found
    };
    const Case cases[] = {
        {"_FSOUND_Init@12", 1}, {"_fsound_init@12", 4}, {"_FSOUND_Init", 5},  {"_FSOUND_Init@1", 0},
        {"_FSOUND_Init@123", 0}, {"_FSOUND_INIT@12", 0}, {"_FSOUND_Ini", 0},  {"Twice", 2},
        {"OutOfRange", 0},      {"EmptySlot", 0},       {"", 0},              {"Absent", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* address = FindModuleExport(module.get(), c.name);
        if (c.result == 0) {
            EXPECT_EQ(address, nullptr);
        } else {
            ASSERT_NE(address, nullptr);
            // Calling the found address proves which function was found, not just that something
            // was.
            EXPECT_EQ(reinterpret_cast<int32_t(__attribute__((ms_abi))*)()>(address)(), c.result);
        }
    }
    // A null module is answered with null.
    EXPECT_EQ(FindModuleExport(nullptr, "Twice"), nullptr);

    PeWriter bare(true);
    bare.AddSection(".text", kPeCode | kPeExecute | kPeRead, code);
    ModulePtr noExports = Load(bare.Build());
    ASSERT_NE(noExports, nullptr);
    EXPECT_EQ(FindModuleExport(noExports.get(), "Twice"), nullptr);
}

// An export table the protection step left unreadable is not read (no crash, no export).
TEST_F(ImageModuleTest, UnreadableExportTableFindsNothing) {
    for (uint32_t characteristics : {kPeInitializedData, kPeInitializedData | kPeRead | kPeDiscardable,
                                     kPeInitializedData | kPeExecute}) {
        SCOPED_TRACE(characteristics);
        PeWriter writer(true);
        const uint32_t text = writer.AddSection(".text", kPeCode | kPeExecute | kPeRead, X64ReturnCode(1));
        writer.AddExport("Name", text);
        writer.exportCharacteristics = characteristics;
        ModulePtr module = Load(writer.Build());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(FindModuleExport(module.get(), "Name"), nullptr);
    }
}

TEST_F(ImageModuleTest, SectionProtectionsFollowTheirCharacteristics) {
    // Host permissions as the platform maps the Windows values: write-copy is plain writing and
    // execute-only is readable too. Each section has a page of its own.
    struct Case {
        const char* what;
        uint32_t characteristics;
        bool fileBytes;
        const char* permissions;
    };
    const Case cases[] = {
        {"none", kPeInitializedData, true, "---"},
        {"write (write-copy)", kPeInitializedData | kPeWrite, true, "rw-"},
        {"read", kPeInitializedData | kPeRead, true, "r--"},
        {"read write", kPeInitializedData | kPeRead | kPeWrite, true, "rw-"},
        {"execute", kPeCode | kPeExecute, true, "r-x"},
        {"execute write (write-copy)", kPeCode | kPeExecute | kPeWrite, true, "rwx"},
        {"execute read", kPeCode | kPeExecute | kPeRead, true, "r-x"},
        {"execute read write", kPeCode | kPeExecute | kPeRead | kPeWrite, true, "rwx"},
        {"read, not cached", kPeInitializedData | kPeRead | kPeNotCached, true, "r--"},
        // No file bytes: sized by the header's uninitialized-data total; without either data
        // bit the size is 0 and the section keeps its read-write commit.
        {"uninitialized data, read", kPeUninitializedData | kPeRead, false, "r--"},
        {"no data bits, read", kPeRead, false, "rw-"},
        {"discardable", kPeInitializedData | kPeRead | kPeDiscardable, true, "---"},
    };
    PeWriter writer(true);
    std::vector<uint32_t> rvas;
    for (const Case& c : cases) {
        // The fourth argument gives each section a full 0x1000-byte page, so each permission check
        // reads a page that no other section shares.
        rvas.push_back(writer.AddSection("s", c.characteristics,
                                         c.fileBytes ? std::vector<uint8_t>(16, 0xAB) : std::vector<uint8_t>{},
                                         0x1000));
    }
    ModulePtr module = Load(writer.Build());
    ASSERT_NE(module, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(Permissions(module->imageBase + rvas[i]), cases[i].permissions);
    }
    // After protections are set, the header page stays read-write.
    EXPECT_EQ(Permissions(module->imageBase), "rw-");  // the headers' page
    // The discardable section's page was given back: its bytes are no longer held.
    EXPECT_FALSE(Resident(module->imageBase + rvas.back()));
    // This check shows that Resident can report true for a mapped page, so the false above means
    // something.
    EXPECT_TRUE(Resident(module->imageBase + rvas[2]));
}

TEST_F(ImageModuleTest, DamagedImagesStayInsideTheirBounds) {
    using Damage = std::function<void(PeWriter&, std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        Damage damage;
        bool loads;
        // Only the entry cases run the entry code: elsewhere it might call an import slot that
        // a damaged import directory left unbound.
        bool entryCalls = false;
    };
    // Offset of the optional header: the 4-byte signature and the 20-byte file header come first.
    const size_t opt = PeWriter::kPeOffset + 24;
    // In each case, loads says whether the damaged image is still expected to load. The harness
    // does not check which part of the image was skipped, only that no access leaves the image.
    const Case cases[] = {
        {"section file bytes past the end of the source",
         [](PeWriter&, std::vector<uint8_t>& b) { b.resize(b.size() - 0x100); }, false},
        {"headers larger than the image",
         [&](PeWriter& w, std::vector<uint8_t>& b) { Put32(b, opt + 60, w.sizeOfImage + 0x1000); }, false},
        {"headers larger than the source",
         [&](PeWriter&, std::vector<uint8_t>& b) { Put32(b, opt + 60, uint32_t(b.size()) + 1); }, false},
        {"size of image 0", [&](PeWriter&, std::vector<uint8_t>& b) { Put32(b, opt + 56, 0); }, false},
        {"section table past the headers",
         [&](PeWriter&, std::vector<uint8_t>& b) { b[PeWriter::kPeOffset + 6] = 40; }, false},
        {"optional header cut before its directories",
         [&](PeWriter&, std::vector<uint8_t>& b) { b[PeWriter::kPeOffset + 20] = 0x60; }, false},
        {"section placed past the end of the image",
         [](PeWriter& w, std::vector<uint8_t>& b) { Put32(b, w.SectionHeaderOffset(0) + 12, 0xFFFFF000); }, true},
        {"section running past the end of the image",
         [](PeWriter& w, std::vector<uint8_t>& b) { Put32(b, w.SectionHeaderOffset(0) + 12, w.sizeOfImage - 8); },
         true},
        {"relocation block of size 0",
         [&](PeWriter& w, std::vector<uint8_t>& b) {
             // Section 3 is .reloc. Its file offset is at header offset 20 (PointerToRawData), and
             // the first block's SizeOfBlock sits 4 bytes into it. A size of 0 could otherwise
             // make the block walk loop without end.
             Put32(b, LoadU32(b.data() + w.SectionHeaderOffset(3) + 20) + 4, 0);
         },
         true},
        {"relocation directory past the end of the image",
         [&](PeWriter& w, std::vector<uint8_t>& b) { Put32(b, opt + 112 + 40, w.sizeOfImage - 4); }, true},
        {"relocations aimed past the end of the image",
         [&](PeWriter& w, std::vector<uint8_t>& b) {
             const size_t reloc = LoadU32(b.data() + w.SectionHeaderOffset(3) + 20);
             // This rewrites the first block's page RVA so that its entries point far outside the
             // image.
             Put32(b, reloc, 0x7FFFF000);
         },
         true},
        {"import directory past the end of the image",
         [&](PeWriter& w, std::vector<uint8_t>& b) { Put32(b, opt + 112 + 8, w.sizeOfImage - 10); }, true},
        {"import library name outside the image",
         [&](PeWriter& w, std::vector<uint8_t>& b) {
             const size_t idata = LoadU32(b.data() + w.SectionHeaderOffset(1) + 20);
             // Offset 12 of the first import descriptor is its Name RVA. Setting it to sizeOfImage
             // points it exactly one byte past the image's end.
             Put32(b, idata + 12, w.sizeOfImage);
         },
         false},
        {"import lookup table outside the image",
         [&](PeWriter& w, std::vector<uint8_t>& b) {
             const size_t idata = LoadU32(b.data() + w.SectionHeaderOffset(1) + 20);
             // Offset 0 of the descriptor is the lookup table's RVA; here it is moved so the table
             // starts 4 bytes before the image's end.
             Put32(b, idata + 0, w.sizeOfImage - 4);
         },
         false},
        {"import name entry outside the image",
         [&](PeWriter& w, std::vector<uint8_t>& b) {
             const size_t idata = LoadU32(b.data() + w.SectionHeaderOffset(1) + 20);
             // Turns the lookup table's RVA into a file offset within .idata: the file offset of
             // .idata plus the table's distance from the section's RVA.
             const size_t lookup = idata + LoadU32(b.data() + idata) - w.SectionRva(".idata");
             // The high bit is clear, so this entry is read as a name RVA, not an ordinal, and it
             // points outside the image.
             Put32(b, lookup, 0x7FFFFFF0);
         },
         false},
        {"entry point past the end of the image",
         [&](PeWriter&, std::vector<uint8_t>& b) { Put32(b, opt + 16, 0x7FFFFFF0); }, false, true},
        {"entry point in a page that does not execute",
         [&](PeWriter& w, std::vector<uint8_t>& b) { Put32(b, opt + 16, w.SectionRva(".data")); }, false, true},
        {"undamaged", [](PeWriter&, std::vector<uint8_t>&) {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // .data, .idata, .text (entry code), .reloc; mapped away from its preferred base so that
        // the relocations are walked.
        PeWriter writer(true);
        const uint32_t data = writer.AddSection(".data", kPeInitializedData | kPeRead | kPeWrite,
                                                std::vector<uint8_t>(64, 0));
        writer.AddRelocation(data, 10);
        writer.AddRelocation(data + 8, 3);
        writer.SetEntryCode(kHostLibrary, "Record", 1);
        std::vector<uint8_t> bytes = writer.Build();
        // Any free address is held for the image's size, and the image is rebuilt to prefer
        // exactly that address. Every case is therefore mapped elsewhere, and the relocation walk
        // runs.
        void* taken = ReserveMemory(nullptr, writer.sizeOfImage, false);
        writer.imageBase = reinterpret_cast<uintptr_t>(taken);
        bytes = writer.Build();
        c.damage(writer, bytes);
        SetImageModuleEntryCalls(c.entryCalls);
        ModulePtr module = Load(bytes);
        EXPECT_EQ(module != nullptr, c.loads);
        // The module is freed before the held range is released, so its mapping never overlaps
        // memory that has been given back.
        module.reset();
        ReleaseMemory(taken, writer.sizeOfImage);
    }
}

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    // The stream is read byte for byte in binary mode. A file that cannot be opened gives too few
    // bytes, and the size assertion below stops the test.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TEST_F(ImageModuleTest, MinGwDllLoadsRunsAndUnloads) {
    const char* path = TestDllPath();
    if (path == nullptr) GTEST_SKIP() << "built without x86_64-w64-mingw32-gcc";
    const std::vector<uint8_t> bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 0x40u);
    // e_lfanew at 0x3C holds the PE header's offset. ImageBase and SizeOfImage are then read from
    // the PE32+ optional header, which the test DLL is expected to have.
    const uint32_t peOffset = LoadU32(bytes.data() + 0x3C);
    const uint64_t preferred = LoadValue(bytes.data() + peOffset + 24 + 24, 8);
    const uint32_t size = LoadU32(bytes.data() + peOffset + 24 + 56);

    using Init = int32_t(__attribute__((ms_abi))*)(int32_t, int32_t, uint32_t);
    using Close = void(__attribute__((ms_abi))*)();
    using SongCall = int32_t(__attribute__((ms_abi))*)(void*);
    using SetVolume = int32_t(__attribute__((ms_abi))*)(void*, int32_t);
    using LoadSong = void*(__attribute__((ms_abi))*)(const void*, int32_t, int32_t, uint32_t, const int32_t*, int32_t);
    using Check = int32_t(__attribute__((ms_abi))*)();

    for (bool baseTaken : {false, true}) {
        SCOPED_TRACE(baseTaken ? "preferred base taken" : "preferred base free");
        // The linker's preferred base may already be in use (a sanitizer's shadow memory lies
        // there): only a base seen free is expected to be used.
        void* hold = ReserveMemory(reinterpret_cast<void*>(preferred), size, false);
        const bool preferredFree = hold != nullptr;
        if (!baseTaken && hold != nullptr) {
            ReleaseMemory(hold, size);
            hold = nullptr;
        }
        RegisterTestDllHost();
        ImageModule* module = LoadImageModule(bytes.data(), bytes.size());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->is64, 1);
        EXPECT_EQ(module->attached, 1);
        EXPECT_EQ(module->libraryCount, 1);
        // When the base was not seen free in the free round, whatever holds it is unknown, so no
        // base is asserted.
        if (baseTaken || preferredFree) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(module->imageBase) == preferred, !baseTaken);
        }
        const uint8_t* base = module->imageBase;

        auto find = [&](const char* name) {
            void* address = FindModuleExport(module, name);
            EXPECT_NE(address, nullptr) << name;
            return address;
        };
        auto init = reinterpret_cast<Init>(find("_FSOUND_Init@12"));
        auto close = reinterpret_cast<Close>(find("_FSOUND_Close@0"));
        auto setVolume = reinterpret_cast<SetVolume>(find("_FMUSIC_SetMasterVolume@8"));
        auto freeSong = reinterpret_cast<SongCall>(find("_FMUSIC_FreeSong@4"));
        auto loadSong = reinterpret_cast<LoadSong>(find("_FMUSIC_LoadSongEx@24"));
        auto playSong = reinterpret_cast<SongCall>(find("_FMUSIC_PlaySong@4"));
        auto relocationsHold = reinterpret_cast<Check>(find("TestDll_RelocationsHold"));
        EXPECT_EQ(FindModuleExport(module, "_FSOUND_Init"), nullptr);
        // A missing export would leave a null function pointer, so the round ends before anything
        // is called.
        if (HasFailure()) {
            FreeImageModule(module);
            break;
        }

        // The DLL checks its own pointer table. If that table was not relocated, later calls would
        // use stale pointers, so the module is freed before failing.
        if (relocationsHold() != 1) {
            FreeImageModule(module);
            FAIL() << "the DLL's pointer table was not relocated";  // its song pointer would crash
        }
        const char song[] = "Extended Module: ";
        EXPECT_EQ(init(44100, 32, 0), 1);
        // The song bytes include the terminating null, so sizeof song is passed as the length.
        // 0x8002 is passed through as the mode, and the recorded arguments are checked against it
        // below.
        void* handle = loadSong(song, 0, int32_t(sizeof song), 0x8002, nullptr, 0);
        ASSERT_NE(handle, nullptr);
        // The returned handle must point inside the mapped image, so the DLL hands out its own
        // static storage.
        EXPECT_GE(static_cast<uint8_t*>(handle), base);
        EXPECT_LT(static_cast<uint8_t*>(handle), base + size);
        // A length of 0 yields no handle, but the call is still recorded; that is why LoadSongEx
        // appears twice in the expected sequence.
        EXPECT_EQ(loadSong(song, 0, 0, 0x8002, nullptr, 0), nullptr);
        EXPECT_EQ(setVolume(handle, 256), 1);
        EXPECT_EQ(playSong(handle), 1);
        EXPECT_EQ(freeSong(handle), 1);
        close();
        FreeImageModule(module);

        const std::vector<TestDllCall>& calls = TestDllCalls();
        const std::vector<int32_t> expected = {kTestDllMain,     kTestDllInit,     kTestDllLoadSongEx,
                                               kTestDllLoadSongEx, kTestDllSetMasterVolume, kTestDllPlaySong,
                                               kTestDllFreeSong, kTestDllClose,    kTestDllMain};
        std::vector<int32_t> ids;
        for (const TestDllCall& call : calls) ids.push_back(call.call);
        ASSERT_EQ(ids, expected);
        // The first DllMain call receives the mapped base and reason 1 (attach). The last one
        // receives reason 0 (detach), sent by FreeImageModule.
        EXPECT_EQ(calls[0].args[0], reinterpret_cast<intptr_t>(base));
        EXPECT_EQ(calls[0].args[1], 1);
        EXPECT_EQ(calls[1].args[0], 44100);
        EXPECT_EQ(calls[1].args[1], 32);
        EXPECT_EQ(calls[2].args[0], reinterpret_cast<intptr_t>(song));
        EXPECT_EQ(calls[2].args[2], int64_t(sizeof song));
        EXPECT_EQ(calls[2].args[3], 0x8002);
        EXPECT_EQ(calls[4].args[1], 256);
        EXPECT_EQ(calls.back().args[1], 0);
        // In the taken round, the preferred base is held until the module has been freed and its
        // calls checked.
        if (hold != nullptr) ReleaseMemory(hold, size);
    }
}

}  // namespace
