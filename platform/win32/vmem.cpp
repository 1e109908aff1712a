// Virtual memory for the module loader on Windows: the system's own VirtualAlloc, VirtualProtect
// and VirtualFree, which the platform operations mirror one to one.
//
// Windows rounds a reservation's address down to its allocation granularity (64 KiB) and a
// commit, protect or decommit to whole pages, and refuses ranges outside a reservation of ours;
// the layer adds nothing to that but the search for a range below 4 GiB, which VirtualAlloc
// offers no flag for on 64-bit Windows.
#include <windows.h>

#include "platform/platform.hpp"

namespace {

constexpr uint64_t k4G = uint64_t(1) << 32;

bool ProtectionKnown(uint32_t protection) {
    switch (protection & ~uint32_t(PAGE_NOCACHE)) {
        case PAGE_NOACCESS:
        case PAGE_READONLY:
        case PAGE_READWRITE:
        case PAGE_WRITECOPY:
        case PAGE_EXECUTE:
        case PAGE_EXECUTE_READ:
        case PAGE_EXECUTE_READWRITE:
        case PAGE_EXECUTE_WRITECOPY:
            return true;
        default:
            return false;
    }
}

void* ReserveAt(uintptr_t address, size_t size) {
    return VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_RESERVE, PAGE_NOACCESS);
}

// Tries addresses from 256 MiB upwards in 16 MiB steps (a 32-bit process is below 4 GiB anyway).
void* ReserveBelow4G(size_t size) {
    if (sizeof(void*) == 4) return ReserveAt(0, size);
    for (uint64_t a = uint64_t(1) << 28; a + size <= k4G; a += uint64_t(1) << 24)
        if (void* p = ReserveAt(uintptr_t(a), size)) return p;
    return nullptr;
}

}  // namespace

void* ReserveMemory(void* address, size_t size, bool below4G) {
    if (size == 0) return nullptr;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (a + size < a) return nullptr;
    if (address == nullptr) return below4G ? ReserveBelow4G(size) : ReserveAt(0, size);
    if (below4G && uint64_t(a) + size > k4G) return nullptr;
    return ReserveAt(a, size);
}

bool CommitMemory(void* address, size_t size) {
    return size != 0 && VirtualAlloc(address, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

bool ProtectMemory(void* address, size_t size, uint32_t windowsProtection) {
    if (size == 0 || !ProtectionKnown(windowsProtection)) return false;
    DWORD old = 0;
    return VirtualProtect(address, size, windowsProtection, &old) != 0;
}

void DecommitMemory(void* address, size_t size) {
    if (size != 0) VirtualFree(address, size, MEM_DECOMMIT);
}

void ReleaseMemory(void* address, size_t /*size*/) {
    // MEM_RELEASE takes the whole reservation that starts at address, and insists on size 0.
    if (address != nullptr) VirtualFree(address, 0, MEM_RELEASE);
}
