// Fuzz target: arbitrary bytes as a dynamic-library image. Entry points are never called (the
// switch below), and the imports that can bind resolve to stand-in addresses below 4 GiB that
// nothing calls, so a fuzzed image's own code never runs; everything the loader itself reads and
// writes must stay inside the source and the mapping. Good seeds: the MinGW test DLL
// (build folder, testdll.dll) and images from tests/support/pe_writer.
#include <cstddef>
#include <cstdint>

#include "payload/image_module.hpp"
#include "platform/platform.hpp"

namespace {

bool Prepare() {
    SetImageModuleEntryCalls(false);
    static const HostFunction functions[] = {
        {"TestHostRecord", 1, reinterpret_cast<void*>(0x1000)},
        {"Record", 2, reinterpret_cast<void*>(0x1010)},
        {"GetProcAddress", 3, reinterpret_cast<void*>(0x1020)},
        {nullptr, 7, reinterpret_cast<void*>(0x1030)},
    };
    for (const char* library : {"testhost.dll", "hostlib.dll", "kernel32.dll"}) {
        RegisterHostLibrary(library, functions, sizeof functions / sizeof functions[0]);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = Prepare();
    (void)prepared;
    ImageModule* module = LoadImageModule(data, size);
    if (module != nullptr) {
        for (const char* name : {"_FSOUND_Init@12", "Twice", "TestDll_RelocationsHold", ""}) {
            FindModuleExport(module, name);
        }
        FreeImageModule(module);
    }
    return 0;
}
