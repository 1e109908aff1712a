// File reading for the music library lookup on Windows: a file handle is a small number that
// indexes the layer's table of open Win32 handles (numbers are never reused while the process
// runs, so a stale number finds nothing). Paths are UTF-8 and opened through the wide API, so a
// folder with any name works. PlatformEnd closes whatever is left.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/internal.hpp"

namespace {

struct FileEntry {
    int number;
    HANDLE handle;
};

struct FileState {
    std::vector<FileEntry> open;
    int nextNumber = 3;  // like descriptors, never 0 to 2
};
FileState files;

std::wstring Widen(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), n);
    wide.resize(size_t(n - 1));
    return wide;
}

std::string Narrow(const wchar_t* wide, size_t length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, int(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string utf8(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, int(length), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

HANDLE HandleOf(int file) {
    for (const FileEntry& f : files.open)
        if (f.number == file) return f.handle;
    return INVALID_HANDLE_VALUE;
}

}  // namespace

int OpenFileRead(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    const std::wstring wide = Widen(path);
    if (wide.empty()) return -1;
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open: only files get a handle.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return -1;
    }
    const int number = files.nextNumber++;
    files.open.push_back({number, h});
    return number;
}

int64_t FileLength(int file) {
    HANDLE h = HandleOf(file);
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) return -1;
    return int64_t(size.QuadPart);
}

bool ReadWholeFile(int file, void* buffer, size_t bytes) {
    HANDLE h = HandleOf(file);
    if (h == INVALID_HANDLE_VALUE) return false;
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        OVERLAPPED at{};  // positioned reads, as pread: the handle's own position does not matter
        at.Offset = DWORD(uint64_t(done) & 0xFFFFFFFF);
        at.OffsetHigh = DWORD(uint64_t(done) >> 32);
        DWORD n = 0;
        const DWORD want = DWORD(std::min<size_t>(bytes - done, size_t(1) << 30));
        if (!ReadFile(h, p + done, want, &n, &at) || n == 0) return false;
        done += n;
    }
    return true;
}

void CloseFile(int file) {
    auto it = std::find_if(files.open.begin(), files.open.end(), [file](const FileEntry& f) { return f.number == file; });
    if (it == files.open.end()) return;
    CloseHandle(it->handle);
    files.open.erase(it);
}

void CloseAllFiles() {
    for (const FileEntry& f : files.open) CloseHandle(f.handle);
    files.open.clear();
}

std::string ExecutableFolder() {
    // GetModuleFileNameW truncates silently: grow the buffer until the whole path fits.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return ".\\";
        if (n < path.size()) {
            const std::string s = Narrow(path.data(), n);
            const size_t slash = s.find_last_of("\\/");
            return slash == std::string::npos ? ".\\" : s.substr(0, slash + 1);
        }
        if (path.size() >= 32768) return ".\\";
        path.resize(path.size() * 2);
    }
}
