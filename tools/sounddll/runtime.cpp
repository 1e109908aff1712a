// The pieces of the C++ run-time library the compiler still calls on in the sound DLL, which
// links none (so that it stays within its 64 KiB): allocation on msvcrt's heap, and the traps a
// program without exceptions has in place of throwing. The mixer and the replayer allocate only
// when a song is loaded; a failed plain `new` ends the process, as it would without exceptions.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace std {
const nothrow_t nothrow{};
}

namespace {
void* Allocate(size_t bytes) { return std::malloc(bytes != 0 ? bytes : 1); }
void* AllocateOrAbort(size_t bytes) {
    void* block = Allocate(bytes);
    if (block == nullptr) std::abort();
    return block;
}
}  // namespace

void* operator new(size_t bytes) { return AllocateOrAbort(bytes); }
void* operator new[](size_t bytes) { return AllocateOrAbort(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

// A call through a pure virtual function: a fault in this library, never a path to continue on.
extern "C" void __cxa_pure_virtual() { std::abort(); }
