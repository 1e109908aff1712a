// The in-memory module loader: maps a Windows dynamic-library image held in memory (PE32 or
// PE32+), applies its base relocations, binds its imports through the platform's library registry,
// sets its section protections, calls its entry point, finds exports by exact name and unloads it.
// Every read of the source image is bounded by sourceSize, every read of the mapped image by its
// size of image.
#pragma once

#include <cstddef>
#include <cstdint>

struct ImageModule {
    uint8_t* headers;     // PE headers (signature onwards) inside the mapped copy
    uint8_t* imageBase;   // where the image is mapped
    void** libraries;     // handles of the libraries loaded for the imports, in descriptor order
    int32_t libraryCount;
    int32_t attached;     // 1 once the entry point accepted the process attach
    // Beyond the record's five fields: what the bounds checks and unloading need.
    size_t imageSize;
    int32_t is64;         // PE32+ image: its exports are called with the Windows x64 convention
};

ImageModule* LoadImageModule(const uint8_t* source, size_t sourceSize);
// module must be a record LoadImageModule returned. The address of a PE32+ image's export is
// called with the Windows x64 convention (__attribute__((ms_abi))) on x86-64, a PE32 image's as
// stdcall on i386 (intro32.exe); an image of the other kind cannot run in the process.
void* FindModuleExport(const ImageModule* module, const char* name);
void FreeImageModule(ImageModule* module);

// Fuzzing and tests: while disabled (enabled false), entry points are never called (a load then
// behaves as if the entry point had accepted the attach, and unloading makes no detach call).
// Enabled by default. Only entry points of the host's kind (AMD64 PE32+ on x86-64, i386 PE32 on
// i386) are ever called: a load that would have to call any other image's entry point fails.
void SetImageModuleEntryCalls(bool enabled);
// Tests: how many address-space reservations the loader has asked for since the program started.
uint64_t ImageModuleReservations();
