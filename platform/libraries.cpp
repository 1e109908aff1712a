// The registry of host libraries that the module loader binds imports to.
//
// A library handle points at its registry entry. Entries are never destroyed while the process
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
};

struct LibraryState {
    std::vector<std::unique_ptr<Library>> libraries;
};
LibraryState LIBRARIES;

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
    for (auto& lib : LIBRARIES.libraries)
        if (SameName(lib->name, name)) return lib.get();
    return nullptr;
}

Library* FromHandle(void* handle) {
    for (auto& lib : LIBRARIES.libraries)
        if (lib.get() == handle) return lib->registered ? lib.get() : nullptr;
    return nullptr;
}

}  // namespace

void RegisterHostLibrary(const char* name, const HostFunction* functions, size_t count) {
    if (name == nullptr) return;
    Library* lib = Named(name);
    if (lib == nullptr) {
        LIBRARIES.libraries.push_back(std::make_unique<Library>());
        lib = LIBRARIES.libraries.back().get();
        lib->name = name;
    }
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
    if (lib == nullptr || !lib->registered) return nullptr;
    ++lib->references;
    return lib;
}

void* FindHostFunction(void* library, const char* name) {
    Library* lib = FromHandle(library);
    if (lib == nullptr || name == nullptr) return nullptr;
    for (const Export& e : lib->exports)
        if (e.named && e.name == name) return e.address;
    return nullptr;
}

void* FindHostOrdinal(void* library, uint16_t ordinal) {
    Library* lib = FromHandle(library);
    if (lib == nullptr) return nullptr;
    for (const Export& e : lib->exports)
        if (e.ordinal == ordinal) return e.address;
    return nullptr;
}

void FreeHostLibrary(void* library) {
    Library* lib = FromHandle(library);
    if (lib != nullptr && lib->references > 0) --lib->references;
}

void ReleaseHostLibraryReferences() {
    for (auto& lib : LIBRARIES.libraries) lib->references = 0;
}
