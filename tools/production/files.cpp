// Safe writing for introtool on Linux: see files.hpp. The run's inputs are kept by input_files.cpp.
#ifndef _WIN32  // files_win32.cpp has the Windows versions
#include "tools/production/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tools/production/file_identity.hpp"
#include "tools/production/production.hpp"

namespace {

// The folder part of a path: "." when there is no slash, "/" for a name right under the root, so
// "/out.bin" gives "/" and "a/b/c" gives "a/b".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The path a write must go to: symbolic links followed to their last target, even a target that
// does not exist yet (a dangling link is written through, as `cp` does).
bool RealTarget(const std::string& path, std::string* target, std::string* error) {
    std::string at = path;
    // At most 40 links are followed. Each relative target is read against the folder of the link
    // that holds it, so a link dir/p pointing to "q" continues at dir/q.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        // A path that does not exist (lstat fails) ends the walk just as a non-link does, which is
        // how a dangling link's missing target becomes the path written.
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        char link[PATH_MAX];
        // One byte of the buffer is held back. readlink does not end the text with a zero, so its
        // length n is used instead.
        const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n <= 0) break;
        const std::string next(link, static_cast<size_t>(n));
        at = next[0] == '/' ? next : FolderOf(at) + "/" + next;
    }
    *error = path + ": too many levels of symbolic links; nothing was written";
    return false;
}

// A full device and a used-up quota get plain words because they are the usual write failures;
// every other code uses the C library's text.
std::string Reason(int code) {
    if (code == ENOSPC) return "no space left on the device";
    if (code == EDQUOT) return "the disk quota is used up";
    return std::strerror(code);
}

// Loops because write may take fewer bytes than asked. An interrupted call (EINTR) is retried, and
// a write of zero bytes is reported as EIO so the caller always gets a nonzero code.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes, int* code) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *code = n < 0 ? errno : EIO;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// Devices and pipes: written as they are, never replaced by a regular file.
bool WriteDirectly(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    // No O_CREAT or O_TRUNC: the path already exists as a device or pipe, and such files have no
    // length to cut.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    int code = 0;
    if (fd < 0) {
        *error = path + ": cannot be opened for writing (" + Reason(errno) + ")";
        return false;
    }
    bool ok = WriteAll(fd, bytes, &code);
    // A failing close can be the first report of a lost write, so it turns success into failure,
    // but it does not replace the code of an earlier write error.
    if (close(fd) != 0 && ok) ok = false, code = errno;
    if (!ok) *error = path + ": writing failed (" + Reason(code) + ")";
    return ok;
}

// A regular file with other names: rewritten in place so that all its names keep showing it.
bool WriteInPlace(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    // The old bytes are read first so that a failed rewrite can put them back. A file whose size
    // stat cannot give, or that reads short, keeps only what was read.
    std::vector<uint8_t> old;
    std::string why;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": cannot be opened for writing (" + Reason(errno) + "); nothing was changed";
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        old.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < old.size()) {
            const ssize_t n = pread(fd, old.data() + got, old.size() - got, static_cast<off_t>(got));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        old.resize(got);
    }
    int code = 0;
    // The steps run in order and stop at the first failure: rewind, write, cut the file to the new
    // length (a shorter output would otherwise keep the old tail), then fsync so that success
    // means the bytes reached the disk.
    bool ok = lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, bytes, &code) &&
              ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
    // lseek, ftruncate and fsync leave their reason in errno rather than in code, so it is picked
    // up here.
    if (!ok && code == 0) code = errno;
    if (!ok) {
        int ignored = 0;
        // The restore is best effort: its own errors are ignored, and only whether it worked goes
        // into the message.
        const bool restored = lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, old, &ignored) &&
                              ftruncate(fd, static_cast<off_t>(old.size())) == 0;
        *error = path + ": writing failed (" + Reason(code) + "); " +
                 (restored ? "its old contents were put back" : "its old contents could not be put back");
    }
    close(fd);
    return ok;
}

}  // namespace

// Device and inode name the file itself, so paths that reach it through links or other hard links
// give the same pair; stat follows symbolic links.
bool IdentifyFile(const std::string& path, FileId* id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino), path};
    return true;
}

// unlink's result is dropped, so a file that is already gone is no error.
void RemoveWrittenFile(const std::string& path) { unlink(path.c_str()); }

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t mode,
                         std::string* error) {
    // Order matters: the real target is found first so that a link itself is never replaced, then
    // inputs are refused, then the kind of file picks one of three ways to write.
    std::string target;
    if (!RealTarget(path, &target, error)) return false;
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists) {
        // Only an existing file can be an input, so a new path skips this check.
        if (!RefuseWritingInput(path, error)) return false;
        if (S_ISDIR(st.st_mode)) {
            *error = path + ": is a folder";
            return false;
        }
        if (!S_ISREG(st.st_mode)) return WriteDirectly(target, bytes, error);
        // Root may write anything, so the permission bits are what say "read-only" here.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target.c_str(), W_OK) != 0) {
            *error = path + ": is read-only; nothing was changed";
            return false;
        }
        // More than one link means other names share the file. A rename would leave them showing
        // the old file, so it is rewritten in place.
        if (st.st_nlink > 1) return WriteInPlace(target, bytes, error);
    }
    const std::string folder = FolderOf(target);
    // mkstemp replaces the six Xs with a unique suffix and creates the file. Beside the target it
    // lies on the same file system, so the later rename replaces the target in one step.
    std::string temp = target + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = folder + ": cannot create a file there (" + Reason(errno) + ")";
        return false;
    }
    // Only the permission, set-id and sticky bits of a mode are kept.
    mode_t keep = mode & 07777;
    if (exists) {
        keep = st.st_mode & 07777;
        if (fchown(fd, st.st_uid, st.st_gid) != 0) keep &= 0777;  // no set-id bits on a file owned by us
    } else {
        // The umask can only be read by setting it, so it is set to 0 and put back at once. For
        // example, 0666 with umask 027 gives 0640.
        const mode_t mask = umask(0);
        umask(mask);
        keep &= ~mask;
    }
    int code = 0;
    bool ok = WriteAll(fd, bytes, &code);
    // fchmod is needed because mkstemp creates the file with mode 0600. fsync comes before the
    // rename so the new name never shows unwritten data.
    if (ok && (fchmod(fd, keep) != 0 || fsync(fd) != 0)) ok = false, code = errno;
    if (close(fd) != 0 && ok) ok = false, code = errno;
    if (ok && rename(name.data(), target.c_str()) != 0) ok = false, code = errno;
    if (!ok) {
        // On any failure the temporary file is removed, and the target was never touched.
        unlink(name.data());
        *error = path + ": cannot be written (" + Reason(code) + "); nothing was changed";
    }
    return ok;
}

bool RenameOver(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }
#endif
