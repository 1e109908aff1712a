// Virtual memory for the module loader, on mmap / mprotect / munmap.
//
// Windows reserves, commits and protects address ranges; here a reservation is a PROT_NONE
// anonymous mapping, commit makes pages read-write (pages committed before keep their bytes, as
// on Windows), decommit maps fresh PROT_NONE pages over the range (so a later commit reads zeros)
// and release unmaps the whole reservation. The layer remembers its reservations and never maps
// with MAP_FIXED over anything that is not one of them. Ranges are widened to whole pages.
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "platform/platform.hpp"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace {

constexpr uint64_t k4G = uint64_t(1) << 32;

struct Reservation {
    uintptr_t base;
    size_t size;
};

struct VmemState {
    std::vector<Reservation> reservations;
};
VmemState vmem;

uintptr_t PageSize() { return uintptr_t(sysconf(_SC_PAGESIZE)); }

// Widens [address, address + size) to whole pages; false on overflow or an empty range.
bool PageRange(void* address, size_t size, uintptr_t* begin, size_t* length) {
    uintptr_t page = PageSize();
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (size == 0 || a + size < a) return false;
    uintptr_t b = a & ~(page - 1);
    uintptr_t e = (a + size + page - 1) & ~(page - 1);
    if (e <= b) return false;
    *begin = b;
    *length = e - b;
    return true;
}

bool InsideReservation(uintptr_t begin, size_t length) {
    for (const Reservation& r : vmem.reservations)
        if (begin >= r.base && begin + length <= r.base + r.size) return true;
    return false;
}

void* MapAt(uintptr_t address, size_t size) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE;
    void* p = mmap(reinterpret_cast<void*>(address), size, PROT_NONE, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<uintptr_t>(p) != address) {  // a kernel that treats the flag as a hint
        munmap(p, size);
        return nullptr;
    }
    return p;
}

void* MapBelow4G(size_t size) {
#ifdef MAP_32BIT
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
    if (p != MAP_FAILED) {
        if (reinterpret_cast<uintptr_t>(p) + size <= k4G) return p;
        munmap(p, size);
    }
#endif
    // Try hinted addresses from 256 MiB upwards in 16 MiB steps.
    for (uint64_t a = uint64_t(1) << 28; a + size <= k4G; a += uint64_t(1) << 24) {
        if (void* q = MapAt(uintptr_t(a), size)) return q;
    }
    return nullptr;
}

}  // namespace

void* ReserveMemory(void* address, size_t size, bool below4G) {
    uintptr_t begin = 0;
    size_t length = 0;
    void* p = nullptr;
    if (address != nullptr) {
        if (!PageRange(address, size, &begin, &length)) return nullptr;
        if (below4G && uint64_t(begin) + length > k4G) return nullptr;
        p = MapAt(begin, length);
        if (p == nullptr) return nullptr;
    } else {
        if (!PageRange(reinterpret_cast<void*>(PageSize()), size, &begin, &length)) return nullptr;
        if (below4G) {
            p = MapBelow4G(length);
        } else {
            p = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p == MAP_FAILED) p = nullptr;
        }
        if (p == nullptr) return nullptr;
        begin = reinterpret_cast<uintptr_t>(p);
    }
    vmem.reservations.push_back({begin, length});
    // Windows hands back the start of the page that holds the requested address.
    return reinterpret_cast<void*>(begin);
}

bool CommitMemory(void* address, size_t size) {
    uintptr_t begin;
    size_t length;
    if (!PageRange(address, size, &begin, &length) || !InsideReservation(begin, length)) return false;
    return mprotect(reinterpret_cast<void*>(begin), length, PROT_READ | PROT_WRITE) == 0;
}

bool ProtectMemory(void* address, size_t size, uint32_t windowsProtection) {
    uintptr_t begin;
    size_t length;
    if (!PageRange(address, size, &begin, &length) || !InsideReservation(begin, length)) return false;
    int prot;
    switch (windowsProtection & ~uint32_t(0x200)) {  // PAGE_NOCACHE has no meaning here
        case 0x01: prot = PROT_NONE; break;                                // PAGE_NOACCESS
        case 0x02: prot = PROT_READ; break;                                // PAGE_READONLY
        case 0x04: prot = PROT_READ | PROT_WRITE; break;                   // PAGE_READWRITE
        case 0x08: prot = PROT_READ | PROT_WRITE; break;                   // PAGE_WRITECOPY
        case 0x10: prot = PROT_READ | PROT_EXEC; break;                    // PAGE_EXECUTE
        case 0x20: prot = PROT_READ | PROT_EXEC; break;                    // PAGE_EXECUTE_READ
        case 0x40: prot = PROT_READ | PROT_WRITE | PROT_EXEC; break;       // PAGE_EXECUTE_READWRITE
        case 0x80: prot = PROT_READ | PROT_WRITE | PROT_EXEC; break;       // PAGE_EXECUTE_WRITECOPY
        default: return false;
    }
    return mprotect(reinterpret_cast<void*>(begin), length, prot) == 0;
}

void DecommitMemory(void* address, size_t size) {
    uintptr_t begin;
    size_t length;
    if (!PageRange(address, size, &begin, &length) || !InsideReservation(begin, length)) return;
    mmap(reinterpret_cast<void*>(begin), length, PROT_NONE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void ReleaseMemory(void* address, size_t /*size*/) {
    // Like MEM_RELEASE: the whole reservation that starts at address goes, whatever size says.
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (size_t i = 0; i < vmem.reservations.size(); ++i) {
        if (vmem.reservations[i].base == a) {
            munmap(address, vmem.reservations[i].size);
            vmem.reservations.erase(vmem.reservations.begin() + long(i));
            return;
        }
    }
}
