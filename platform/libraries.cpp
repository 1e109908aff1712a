// The registry of host libraries that the module loader binds imports to.
//
// A name the registry does not hold is asked of the system itself (on Windows LoadLibraryA and
// GetProcAddress, so a library image's imports bind to the real kernel32, winmm and the like; on
// Linux there is no such library and the load fails). A library handle points at its registry entry. Entries are never destroyed while the process
// runs (unregistering only empties them), so a handle stays safe to pass back. Names match
// without regard to case; function names match exactly, as GetProcAddress does. The reference
// count only records what is loaded; PlatformEnd sets it back to zero.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/internal.hpp"

namespace {

struct Export {
    std::string name;  // empty for an ordinal-only export
    bool named;
    uint16_t ordinal;
    void* address;
};

struct Library {
    std::string name;
    bool registered = false;
    int references = 0;
    std::vector<Export> exports;
    void* system = nullptr;  // the system's module while the registry has no library of this name
};

struct LibraryState {
    std::vector<std::unique_ptr<Library>> libraries;
};
LibraryState libraries;

bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

Library* Named(const char* name) {
    for (auto& lib : libraries.libraries)
        if (SameName(lib->name, name)) return lib.get();
    return nullptr;
}

Library* FromHandle(void* handle) {
    for (auto& lib : libraries.libraries)
        if (lib.get() == handle) return lib->registered || lib->system != nullptr ? lib.get() : nullptr;
    return nullptr;
}

// Gives every system reference of a library back (the system counts its own loads).
void ReleaseSystemModule(Library* lib) {
    if (lib->system == nullptr) return;
    for (; lib->references > 0; --lib->references) FreeSystemLibrary(lib->system);
    lib->system = nullptr;
}

}  // namespace

void RegisterHostLibrary(const char* name, const HostFunction* functions, size_t count) {
    if (name == nullptr) return;
    Library* lib = Named(name);
    if (lib == nullptr) {
        libraries.libraries.push_back(std::make_unique<Library>());
        lib = libraries.libraries.back().get();
        lib->name = name;
    }
    ReleaseSystemModule(lib);
    lib->registered = true;
    lib->exports.clear();
    for (size_t i = 0; functions != nullptr && i < count; ++i) {
        const HostFunction& f = functions[i];
        lib->exports.push_back({f.name ? f.name : "", f.name != nullptr, f.ordinal, f.address});
    }
}

void UnregisterHostLibrary(const char* name) {
    if (name == nullptr) return;
    if (Library* lib = Named(name)) {
        lib->registered = false;
        lib->references = 0;
        lib->exports.clear();
    }
}

void* LoadHostLibrary(const char* name) {
    if (name == nullptr) return nullptr;
    Library* lib = Named(name);
    if (lib == nullptr || !lib->registered) {
        void* module = LoadSystemLibrary(name);
        if (module == nullptr) return nullptr;
        if (lib == nullptr) {
            libraries.libraries.push_back(std::make_unique<Library>());
            lib = libraries.libraries.back().get();
            lib->name = name;
        }
        lib->system = module;
    }
    ++lib->references;
    return lib;
}

void* FindHostFunction(void* library, const char* name) {
    Library* lib = FromHandle(library);
    if (lib == nullptr || name == nullptr) return nullptr;
    if (!lib->registered) return FindSystemFunction(lib->system, name);
    for (const Export& e : lib->exports)
        if (e.named && e.name == name) return e.address;
    return nullptr;
}

void* FindHostOrdinal(void* library, uint16_t ordinal) {
    Library* lib = FromHandle(library);
    if (lib == nullptr) return nullptr;
    if (!lib->registered) return FindSystemOrdinal(lib->system, ordinal);
    for (const Export& e : lib->exports)
        if (e.ordinal == ordinal) return e.address;
    return nullptr;
}

void FreeHostLibrary(void* library) {
    Library* lib = FromHandle(library);
    if (lib == nullptr || lib->references == 0) return;
    --lib->references;
    if (lib->system == nullptr) return;
    FreeSystemLibrary(lib->system);
    if (lib->references == 0) lib->system = nullptr;
}

void ReleaseHostLibraryReferences() {
    for (auto& lib : libraries.libraries) {
        ReleaseSystemModule(lib.get());
        lib->references = 0;
    }
}

#ifndef _WIN32
// No Windows system libraries on this system: only the registry's libraries exist.
void* LoadSystemLibrary(const char*) { return nullptr; }
void* FindSystemFunction(void*, const char*) { return nullptr; }
void* FindSystemOrdinal(void*, uint16_t) { return nullptr; }
void FreeSystemLibrary(void*) {}
#endif
