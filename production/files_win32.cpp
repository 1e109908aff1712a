// introtool.exe's file writing on Windows (files.hpp), with the promises of the Linux version: a
// changed file is written beside the old one and moved over it, so a failure leaves the old file
// whole; a file the run has read is never written over. A file's identity is its volume and file
// index (what device and inode are on Linux). Paths are the narrow strings the command line gave,
// so the ANSI functions are used. The run's inputs are kept by input_files.cpp.
#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "production/file_identity.hpp"
#include "production/files.hpp"
#include "production/production.hpp"

bool IdentifyFile(const std::string& path, FileId* id) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    *id = FileId{info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow, path};
    return true;
}

void RemoveWrittenFile(const std::string& path) { _unlink(path.c_str()); }

bool RenameOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool MakeFolder(const std::string& path) { return _mkdir(path.c_str()) == 0; }

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t /*mode*/,
                         std::string* error) {
    struct _stat64 st;
    if (_stat64(path.c_str(), &st) == 0) {
        if (!RefuseWritingInput(path, error)) return false;
        if ((st.st_mode & _S_IFDIR) != 0) {
            *error = path + ": is a folder";
            return false;
        }
        if ((st.st_mode & _S_IWRITE) == 0) {
            *error = path + ": is read-only; nothing was changed";
            return false;
        }
    }
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = folder + ": cannot create a file there (" + std::strerror(errno) + ")";
        return false;
    }
    _setmode(fd, _O_BINARY);
    size_t written = 0;
    bool ok = true;
    while (written < bytes.size()) {
        const unsigned chunk = unsigned(std::min<size_t>(bytes.size() - written, size_t(1) << 30));
        const int n = _write(fd, bytes.data() + written, chunk);
        if (n <= 0) {
            ok = false;
            break;
        }
        written += size_t(n);
    }
    ok = ok && _commit(fd) == 0;
    ok = _close(fd) == 0 && ok;
    if (!ok || !RenameOver(temp, path)) {
        *error = path + ": cannot be written (error " + std::to_string(GetLastError()) + "); nothing was changed";
        _unlink(temp.c_str());
        return false;
    }
    return true;
}

// Windows has neither devices nor pipes as paths of the kind Linux has, nor the signals of a
// terminal: the same checks by path and identity, and files written one after another only once
// every output was checked.
bool CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  std::string* error) {
    std::vector<std::string> seen;
    for (const std::string& path : outputs) {
        if (path.empty()) continue;
        if (!RefuseSameFile(inputs, path, error) || !RefuseWritingInput(path, error)) return false;
        struct _stat64 st;
        if (_stat64(path.c_str(), &st) == 0) {
            if ((st.st_mode & _S_IFDIR) != 0) {
                *error = path + ": is a folder; nothing was written";
                return false;
            }
            if ((st.st_mode & _S_IWRITE) == 0) {
                *error = path + ": is read-only; nothing was changed";
                return false;
            }
        }
        for (const std::string& other : seen) {
            if (other == path || SameFile(other, path)) {
                *error = path + ": is the same file as the output " + other + " of this run; refusing to write both (nothing was changed)";
                return false;
            }
        }
        seen.push_back(path);
    }
    return true;
}

bool WriteFilesTogether(const std::vector<OutputFile>& files, std::string* error) {
    std::vector<std::string> names;
    for (const OutputFile& f : files) names.push_back(f.path);
    if (!CheckOutputs({}, names, error)) return false;
    for (const OutputFile& f : files)
        if (!WriteFileAtomically(f.path, f.bytes, f.mode, error)) return false;
    return true;
}

bool MakeTemporaryFor(const std::string& output, std::string* temporary, std::string* /*error*/) {
    *temporary = output + ".part";
    return true;
}

bool PlaceTemporaryFile(const std::string& temporary, const std::string& output, uint32_t /*mode*/, std::string* error) {
    if (RenameOver(temporary, output)) return true;
    *error = output + ": cannot put the finished file in place (error " + std::to_string(GetLastError()) + ")";
    _unlink(temporary.c_str());
    return false;
}

void DiscardTemporaryFile(const std::string& temporary) { _unlink(temporary.c_str()); }
void InstallTemporaryFileCleanup() {}
void RemoveTemporaryFilesNow() {}
const std::vector<int>& TerminatingSignals() {
    static const std::vector<int> signals = {SIGINT, SIGTERM};
    return signals;
}
void HandleTerminatingSignals(void (*handler)(int)) {
    for (int signal : TerminatingSignals()) std::signal(signal, handler);
}
#endif
