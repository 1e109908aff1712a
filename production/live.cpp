// Watching and rebuilding for the preview. The watch is on folders, not files: an editor that
// writes a new file and renames it over the old one replaces the inode a file watch would follow,
// while the folder reports IN_MOVED_TO with the file's name. Events are matched by name against
// the watched files of that folder.
#include "production/live.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>

namespace {

struct WatchState {
    int fd = -1;
    std::map<int, std::string> folderOf;                 // watch descriptor -> folder
    std::map<std::string, std::set<std::string>> names;  // folder -> watched file names
};
WatchState watch;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool RebuildInMemory(const std::string& manifestPath, const ContainerImage& base, ContainerImage* out,
                     std::string* error) {
    ContainerImage work = base;
    if (!ApplyManifest(manifestPath, work, error)) return false;
    *out = std::move(work);
    return true;
}

bool WatchFiles(const std::vector<std::string>& paths, std::string* error) {
    // The descriptor stays open across calls, so no event between two watch lists is lost; a
    // folder watched again keeps its watch descriptor.
    if (watch.fd < 0) watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.fd < 0) {
        *error = "inotify is not available";
        return false;
    }
    watch.names.clear();
    for (const std::string& path : paths) {
        const std::string folder = FolderOf(path);
        if (watch.names.find(folder) == watch.names.end()) {
            const int wd = inotify_add_watch(watch.fd, folder.c_str(),
                                             IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB);
            if (wd >= 0) watch.folderOf[wd] = folder;  // no folder: the build reports the missing file
        }
        watch.names[folder].insert(NameOf(path));
    }
    return true;
}

bool WatchedFilesChanged(int timeoutMs) {
    if (watch.fd < 0) return false;
    pollfd p{watch.fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    bool changed = false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(watch.fd, buffer, sizeof buffer);
        if (n <= 0) break;
        // Each record: the fixed header, then len bytes of NUL-padded name.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event e;
            std::memcpy(&e, buffer + at, sizeof e);
            const char* nameBytes = buffer + at + sizeof e;
            at += ssize_t(sizeof e) + ssize_t(e.len);
            if (at > n || e.len == 0) continue;
            const auto folder = watch.folderOf.find(e.wd);
            if (folder == watch.folderOf.end()) continue;
            const std::string name(nameBytes, strnlen(nameBytes, e.len));
            if (watch.names[folder->second].count(name) != 0) changed = true;
        }
    }
    return changed;
}

void StopWatching() {
    if (watch.fd >= 0) close(watch.fd);
    watch = WatchState{};
}
