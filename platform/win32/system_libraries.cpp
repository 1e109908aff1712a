// The system's own libraries on Windows: what a library image imports and the registry does not
// provide is bound to the real module through LoadLibraryA and GetProcAddress, as the system's own
// loader would bind it.
#include <windows.h>

#include "platform/internal.hpp"

void* LoadSystemLibrary(const char* name) { return reinterpret_cast<void*>(LoadLibraryA(name)); }

void* FindSystemFunction(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void* FindSystemOrdinal(void* module, uint16_t ordinal) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal)));
}

void FreeSystemLibrary(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
