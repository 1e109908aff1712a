// File reading for the music library lookup: a file handle is the descriptor itself; the layer
// remembers what it opened so PlatformEnd can close whatever is left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/internal.hpp"

namespace {

// The descriptors returned by OpenFileRead and not yet closed; FileLength, ReadWholeFile and
// CloseFile act only on descriptors in this list, and CloseAllFiles closes whatever remains.
struct FileState {
    std::vector<int> open;
};
FileState files;

bool IsOpen(int file) { return std::find(files.open.begin(), files.open.end(), file) != files.open.end(); }

}  // namespace

// Returns -1 for a null path, a failed open, or anything that is not a regular file (a directory
// or a device); in the last case the descriptor is closed again before returning.
int OpenFileRead(const char* path) {
    if (path == nullptr) return -1;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    files.open.push_back(fd);
    return fd;
}

int64_t FileLength(int file) {
    struct stat st;
    if (!IsOpen(file) || fstat(file, &st) != 0) return -1;
    return int64_t(st.st_size);
}

// Reads with pread from offset 0, whatever the descriptor's position, in chunks of at most 1 GiB.
// It retries on EINTR and returns false on any other error or on an early end of file (n == 0).
bool ReadWholeFile(int file, void* buffer, size_t bytes) {
    if (!IsOpen(file)) return false;
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        ssize_t n = pread(file, p + done, std::min<size_t>(bytes - done, 1u << 30), off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A descriptor not in the list is left alone, so a second CloseFile on the same value does
// nothing.
void CloseFile(int file) {
    auto it = std::find(files.open.begin(), files.open.end(), file);
    if (it == files.open.end()) return;
    ::close(file);
    files.open.erase(it);
}

void CloseAllFiles() {
    for (int fd : files.open) ::close(fd);
    files.open.clear();
}

// The executable's folder, ending in a slash; "./" when the link cannot be read or holds no slash.
std::string ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    std::string s(path, size_t(n));
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "./" : s.substr(0, slash + 1);
}
