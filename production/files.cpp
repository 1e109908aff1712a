// Safe writing for introtool on Linux: see files.hpp. The run's inputs are kept by input_files.cpp.
#ifndef _WIN32  // files_win32.cpp has the Windows versions
#include "production/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "production/file_identity.hpp"
#include "production/production.hpp"

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The path a write must go to: symbolic links followed to their last target, even a target that
// does not exist yet (a dangling link is written through, as `cp` does).
bool RealTarget(const std::string& path, std::string* target, std::string* error) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
        if (n <= 0) break;
        const std::string next(link, static_cast<size_t>(n));
        at = next[0] == '/' ? next : FolderOf(at) + "/" + next;
    }
    *error = path + ": too many levels of symbolic links; nothing was written";
    return false;
}

std::string Reason(int code) {
    if (code == ENOSPC) return "no space left on the device";
    if (code == EDQUOT) return "the disk quota is used up";
    return std::strerror(code);
}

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
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    int code = 0;
    if (fd < 0) {
        *error = path + ": cannot be opened for writing (" + Reason(errno) + ")";
        return false;
    }
    bool ok = WriteAll(fd, bytes, &code);
    if (close(fd) != 0 && ok) ok = false, code = errno;
    if (!ok) *error = path + ": writing failed (" + Reason(code) + ")";
    return ok;
}

// A regular file with other names: rewritten in place so that all its names keep showing it.
bool WriteInPlace(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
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
    bool ok = lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, bytes, &code) &&
              ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
    if (!ok && code == 0) code = errno;
    if (!ok) {
        int ignored = 0;
        const bool restored = lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, old, &ignored) &&
                              ftruncate(fd, static_cast<off_t>(old.size())) == 0;
        *error = path + ": writing failed (" + Reason(code) + "); " +
                 (restored ? "its old contents were put back" : "its old contents could not be put back");
    }
    close(fd);
    return ok;
}

}  // namespace

bool IdentifyFile(const std::string& path, FileId* id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    *id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino), path};
    return true;
}

void RemoveWrittenFile(const std::string& path) { unlink(path.c_str()); }

namespace {

// The temporary files of this run, for the signal handlers: fixed storage, so that a handler may
// read it without allocating. A slot is claimed by writing its name first and then marking it used.
constexpr int kTemporarySlots = 64;
char temporaryNames[kTemporarySlots][PATH_MAX];
volatile sig_atomic_t temporaryUsed[kTemporarySlots];

void ListTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (int i = 0; i < kTemporarySlots; ++i) {
        if (temporaryUsed[i]) continue;
        std::memcpy(temporaryNames[i], path.c_str(), path.size() + 1);
        temporaryUsed[i] = 1;
        return;
    }
}

void UnlistTemporary(const std::string& path) {
    for (int i = 0; i < kTemporarySlots; ++i)
        if (temporaryUsed[i] && path == temporaryNames[i]) temporaryUsed[i] = 0;
}

void OnTerminatingSignal(int signal) {
    RemoveTemporaryFilesNow();
    // Then the signal ends the program as it would have without this handler.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

enum class WriteWay { Rename, Directly, InPlace };

// One output on its way: checked, and for a rename its bytes already in a synced temporary file.
struct Staged {
    std::string path, target, temporary;
    WriteWay way = WriteWay::Rename;
    const std::vector<uint8_t>* bytes = nullptr;
};

// A new temporary file beside `target`, listed for cleanup; -1 with a message on failure.
int CreateTemporaryBeside(const std::string& target, std::string* name, std::string* error) {
    std::string pattern = target + ".XXXXXX";
    const size_t slash = target.find_last_of('/');
    pattern.insert(slash == std::string::npos ? 0 : slash + 1, ".");  // hidden while it is being written
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        *error = FolderOf(target) + ": cannot create a file there (" + Reason(errno) + ")";
        return -1;
    }
    *name = buffer.data();
    ListTemporary(*name);
    return fd;
}

// The permission bits (and owner) the placed file gets: an existing file's own, else the mode
// asked for less the umask.
void GiveMode(int fd, const struct stat* old, uint32_t mode) {
    mode_t keep = mode & 07777;
    if (old != nullptr) {
        keep = old->st_mode & 07777;
        if (fchown(fd, old->st_uid, old->st_gid) != 0) keep &= 0777;  // no set-id bits on a file owned by us
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        keep &= ~mask;
    }
    fchmod(fd, keep);
}

// Checks one output and says how it will be written; for a regular file the new bytes are written
// to a temporary file beside it now.
bool Stage(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t mode, Staged* out, std::string* error) {
    out->path = path;
    out->bytes = &bytes;
    if (!RealTarget(path, &out->target, error)) return false;
    struct stat st;
    const bool exists = stat(out->target.c_str(), &st) == 0;
    if (exists) {
        if (!RefuseWritingInput(path, error)) return false;
        if (S_ISDIR(st.st_mode)) {
            *error = path + ": is a folder";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            out->way = WriteWay::Directly;
            return true;
        }
        // Root may write anything, so the permission bits are what say "read-only" here.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(out->target.c_str(), W_OK) != 0) {
            *error = path + ": is read-only; nothing was changed";
            return false;
        }
        if (st.st_nlink > 1) {
            out->way = WriteWay::InPlace;
            return true;
        }
    }
    const int fd = CreateTemporaryBeside(out->target, &out->temporary, error);
    if (fd < 0) return false;
    GiveMode(fd, exists ? &st : nullptr, mode);
    int code = 0;
    bool ok = WriteAll(fd, bytes, &code);
    if (ok && fsync(fd) != 0) ok = false, code = errno;
    if (close(fd) != 0 && ok) ok = false, code = errno;
    if (!ok) {
        unlink(out->temporary.c_str());
        UnlistTemporary(out->temporary);
        *error = path + ": cannot be written (" + Reason(code) + "); nothing was changed";
    }
    return ok;
}

void Abandon(Staged& s) {
    if (s.temporary.empty()) return;
    unlink(s.temporary.c_str());
    UnlistTemporary(s.temporary);
    s.temporary.clear();
}

bool Finish(Staged& s, std::string* error) {
    switch (s.way) {
    case WriteWay::Directly: return WriteDirectly(s.target, *s.bytes, error);
    case WriteWay::InPlace: return WriteInPlace(s.target, *s.bytes, error);
    case WriteWay::Rename: break;
    }
    if (rename(s.temporary.c_str(), s.target.c_str()) != 0) {
        *error = s.path + ": cannot be written (" + Reason(errno) + "); nothing was changed";
        Abandon(s);
        return false;
    }
    UnlistTemporary(s.temporary);
    s.temporary.clear();
    return true;
}

// What names the file an output will be: its identity when it exists, else its folder's real
// path and its name (links followed), so that two spellings of one new file compare equal.
std::string OutputKey(const std::string& target) {
    struct stat st;
    if (stat(target.c_str(), &st) == 0) return "id " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    char folder[PATH_MAX];
    if (realpath(FolderOf(target).c_str(), folder) == nullptr) return "path " + target;
    const size_t slash = target.find_last_of('/');
    return std::string("path ") + folder + "/" + (slash == std::string::npos ? target : target.substr(slash + 1));
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t mode,
                         std::string* error) {
    Staged s;
    if (!Stage(path, bytes, mode, &s, error)) return false;
    return Finish(s, error);
}

bool WriteFilesTogether(const std::vector<OutputFile>& files, std::string* error) {
    std::vector<Staged> staged(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (Stage(files[i].path, files[i].bytes, files[i].mode, &staged[i], error)) continue;
        for (size_t j = 0; j < i; ++j) Abandon(staged[j]);
        return false;
    }
    // Everything is ready. The writes that can still fail (into a device or pipe, or in place)
    // go first; the renames that cannot, in practice, last, so a failure leaves no new file.
    size_t done = 0;
    for (bool renames : {false, true}) {
        for (Staged& s : staged) {
            if ((s.way == WriteWay::Rename) != renames) continue;
            if (Finish(s, error)) {
                ++done;
                continue;
            }
            for (Staged& other : staged) Abandon(other);
            if (done > 0) *error += " (" + std::to_string(done) + " of the " + std::to_string(staged.size()) + " files were written)";
            return false;
        }
    }
    return true;
}

bool CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  std::string* error) {
    std::vector<std::pair<std::string, std::string>> seen;  // key, name
    for (const std::string& path : outputs) {
        if (path.empty()) continue;
        if (!RefuseSameFile(inputs, path, error) || !RefuseWritingInput(path, error)) return false;
        std::string target;
        if (!RealTarget(path, &target, error)) return false;
        struct stat st;
        if (stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                *error = path + ": is a folder; nothing was written";
                return false;
            }
            if (S_ISREG(st.st_mode) &&
                ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target.c_str(), W_OK) != 0)) {
                *error = path + ": is read-only; nothing was changed";
                return false;
            }
        } else {
            const std::string folder = FolderOf(target);
            struct stat f;
            if (stat(folder.c_str(), &f) != 0 || !S_ISDIR(f.st_mode)) {
                *error = path + ": cannot write there: the folder " + folder + " does not exist; nothing was written";
                return false;
            }
        }
        const std::string key = OutputKey(target);
        for (const auto& [k, name] : seen) {
            if (k == key) {
                *error = path + ": is the same file as the output " + name +
                         " of this run; refusing to write both (nothing was changed)";
                return false;
            }
        }
        seen.emplace_back(key, path);
    }
    return true;
}

bool MakeTemporaryFor(const std::string& output, std::string* temporary, std::string* error) {
    std::string target;
    if (!RealTarget(output, &target, error)) return false;
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or pipe cannot have a file beside it: the pieces wait in the temporary folder.
        const char* tmp = std::getenv("TMPDIR");
        target = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/introtool-output";
    }
    const int fd = CreateTemporaryBeside(target, temporary, error);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void DiscardTemporaryFile(const std::string& temporary) {
    unlink(temporary.c_str());
    UnlistTemporary(temporary);
}

bool PlaceTemporaryFile(const std::string& temporary, const std::string& output, uint32_t mode, std::string* error) {
    std::string target;
    if (!RealTarget(output, &target, error)) {
        DiscardTemporaryFile(temporary);
        return false;
    }
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe: the finished file is copied into it piece by piece (a long video need
        // not fit in memory), and every error is reported as WriteDirectly reports it.
        const int in = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = in < 0 ? -1 : open(target.c_str(), O_WRONLY | O_CLOEXEC);
        int code = in < 0 || out < 0 ? errno : 0;
        std::vector<uint8_t> piece(size_t(1) << 20);
        while (code == 0) {
            const ssize_t n = read(in, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) code = errno;
                break;
            }
            piece.resize(size_t(n));
            WriteAll(out, piece, &code);
            piece.resize(size_t(1) << 20);
        }
        if (out >= 0 && close(out) != 0 && code == 0) code = errno;
        if (in >= 0) close(in);
        DiscardTemporaryFile(temporary);
        if (code != 0) *error = output + ": writing failed (" + Reason(code) + ")";
        return code == 0;
    }
    if (exists && st.st_nlink > 1) {
        // A file with other names is rewritten in place, its old bytes kept to put back on failure.
        std::vector<uint8_t> bytes;
        const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat t;
        bool ok = fd >= 0 && fstat(fd, &t) == 0;
        if (ok) {
            bytes.resize(size_t(t.st_size));
            size_t got = 0;
            while (ok && got < bytes.size()) {
                const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) ok = false;
                else got += size_t(n);
            }
        }
        if (fd >= 0) close(fd);
        DiscardTemporaryFile(temporary);
        if (!ok) {
            *error = output + ": the finished file could not be read back; nothing was changed";
            return false;
        }
        return WriteInPlace(target, bytes, error);
    }
    const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        GiveMode(fd, exists ? &st : nullptr, mode);
        fsync(fd);
        close(fd);
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        *error = output + ": cannot put the finished file in place (" + Reason(errno) + "); nothing was changed";
        DiscardTemporaryFile(temporary);
        return false;
    }
    UnlistTemporary(temporary);
    return true;
}

const std::vector<int>& TerminatingSignals() {
    static const std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM, SIGUSR1,
                                             SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL};
    return signals;
}

void HandleTerminatingSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : TerminatingSignals()) {
        struct sigaction old {};
        // nohup's ignored SIGHUP stays ignored. (A shell script's background commands have SIGINT
        // ignored as well; they are still stopped by it when it is sent to them on purpose.)
        if (signal == SIGHUP && sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

void InstallTemporaryFileCleanup() {
    HandleTerminatingSignals(&OnTerminatingSignal);
    // A crash removes them too, before the usual core dump; where a crash has a handler already
    // (a sanitizer's report), that one stays.
    struct sigaction action {};
    action.sa_handler = &OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) sigaction(signal, &action, nullptr);
    }
}

void RemoveTemporaryFilesNow() {
    for (int i = 0; i < kTemporarySlots; ++i)
        if (temporaryUsed[i]) unlink(temporaryNames[i]);
}

bool RenameOver(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }
#endif
