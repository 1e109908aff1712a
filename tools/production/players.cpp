// Player executables: finding the container in a player file (its .kluv ELF or PE section, or the
// first settings label in any other file) and writing a changed player safely, through a new file
// that is renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/bytes.hpp"
#include "tools/production/production.hpp"

namespace {

// The file range of the section named `.kluv` in a little-endian ELF64 file; false when the file
// is not such an ELF or has no such section.
bool FindKluvSection(const std::vector<uint8_t>& f, size_t* offset, size_t* size) {
    const ByteSpan file{f.data(), f.size()};
    // Bytes 4 and 5 of the ELF identification must say 64-bit class (2) and little-endian data
    // (1).
    if (!BytesEqual(file, 0, "\x7F" "ELF", 4) || ReadU8(file, 4) != 2 || ReadU8(file, 5) != 1) return false;
    // e_shoff lies at 0x28 of an ELF64 header. The cursor then skips to 0x3A, where e_shentsize,
    // e_shnum and e_shstrndx follow.
    ByteCursor header{file, 0x28};
    const uint64_t shoff = header.U64();
    header.Skip(0x3A - 0x30);
    const uint16_t shentsize = header.U16(), shnum = header.U16(), shstrndx = header.U16();
    // Refused when a header read ran past the file, an entry is shorter than an ELF64 section
    // header's 64 bytes, the name-table index is out of range, or the table is not inside the
    // file.
    if (!header.ok || shentsize < 64 || shstrndx >= shnum || !file.Has(shoff, uint64_t(shnum) * shentsize))
        return false;
    auto sectionHeader = [&](uint16_t index) { return file.Sub(shoff + uint64_t(index) * shentsize, shentsize); };
    const ByteSpan names = sectionHeader(shstrndx);
    // The section-name table's offset and size are read from its header at 0x18 and 0x20. A span
    // with no data means that range is not in the file.
    const ByteSpan nameTable = file.Sub(LoadU64(names.data + 0x18), LoadU64(names.data + 0x20));
    if (nameTable.data == nullptr) return false;
    for (uint16_t i = 0; i < shnum; ++i) {
        const ByteSpan sh = sectionHeader(i);
        // Each section's name offset (the first word of its header) is compared with ".kluv"
        // including its ending zero, so a name such as ".kluvx" does not match.
        if (!BytesEqual(nameTable, LoadU32(sh.data), ".kluv", 6)) continue;
        const uint64_t o = LoadU64(sh.data + 0x18), s = LoadU64(sh.data + 0x20);
        if (!file.Has(o, s)) return false;
        *offset = o;
        *size = s;
        return true;
    }
    return false;
}

// Without a section table: the first settings label, with the music area found from where the
// 16-pixel font's label stands.
bool FindByLabels(const std::vector<uint8_t>& f, size_t* offset, size_t* size) {
    // After the first settings label, the 16-pixel font's label is searched from where a layout
    // with an empty music area would put it. The gap is the music area's size: a label found 4096
    // bytes past that point means a 4096-byte area, and the layout rebuilt with it must fit in the
    // file.
    const std::string first = BlockLabel(BlockDAT), font = BlockLabel(BlockF16);
    const auto at = std::search(f.begin(), f.end(), first.begin(), first.end());
    if (at == f.end()) return false;
    const size_t start = at - f.begin();
    const ContainerLayout bare = MakeLayout(0);
    const size_t fontFrom = start + bare.labelOffset[BlockF16];
    // In a short file fontFrom may lie past the end; this keeps the search start in range.
    if (fontFrom > f.size()) return false;
    const auto fontAt = std::search(f.begin() + fontFrom, f.end(), font.begin(), font.end());
    if (fontAt == f.end()) return false;
    const size_t area = (fontAt - f.begin()) - fontFrom;
    const ContainerLayout layout = MakeLayout(static_cast<uint32_t>(area));
    if (start + layout.totalSize > f.size()) return false;
    *offset = start;
    *size = layout.totalSize;
    return true;
}

}  // namespace

bool ReadWholeFileBytes(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // A folder gets its own message before any read is tried.
    if (S_ISDIR(st.st_mode)) {
        *error = path + ": is a directory, not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    // The whole file is read into memory. Reaching end-of-file sets eof and fail but not bad, so
    // only bad marks a read error.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = path + ": read error";
        return false;
    }
    return true;
}

bool ReadPlayerFile(const std::string& path, PlayerFile* out, std::string* error) {
    if (!ReadWholeFileBytes(path, &out->bytes, error)) return false;
    struct stat st;
    // The permission bits are kept so the player can be written back with them; if stat fails,
    // 0755 is used.
    out->mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    size_t offset = 0, size = 0;
    // A file that starts with MZ must be a sound PE with a .kluv section and is never searched for
    // labels. Otherwise an ELF64 .kluv section is tried, and then the label search.
    if (LooksLikePe(out->bytes)) {
        const PeKluv pe = FindPeKluvSection(out->bytes);
        if (!pe.ok) {
            *error = path + ": " + pe.error;
            return false;
        }
        out->kind = pe.kind;
        offset = pe.offset;
        size = pe.size;
    } else if (FindKluvSection(out->bytes, &offset, &size)) {
        out->kind = PlayerKind::Linux;
    } else if (FindByLabels(out->bytes, &offset, &size)) {
        out->kind = PlayerKind::Other;
    } else {
        *error = path + ": holds no intro data blocks (not a player built by this project)";
        return false;
    }
    std::string why;
    // The container is parsed where it lies in the file. containerOffset, kept below, is where
    // WritePlayerFile copies it back.
    if (!ContainerFromBytes(out->bytes.data() + offset, size, &out->container, &why)) {
        *error = path + ": " + why;
        return false;
    }
    out->containerOffset = offset;
    return true;
}

bool ReadPlayerContainer(const std::string& path, std::vector<uint8_t>* container, std::string* error) {
    PlayerFile player;
    if (!ReadPlayerFile(path, &player, error)) return false;
    *container = std::move(player.container.bytes);
    return true;
}

#ifndef _WIN32  // tools/production/files_win32.cpp has the Windows versions
bool RenameOver(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t mode,
                         std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = path + ": is a directory";
            return false;
        }
        // Root may write anything, so the permission bits are what say "read-only" here.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0) {
            *error = path + ": is read-only; nothing was changed";
            return false;
        }
    }
    const size_t slash = path.find_last_of('/');
    // The folder is only named in the error message, as "." when the path has none.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = folder + ": cannot create a file there (" + std::strerror(errno) + ")";
        return false;
    }
    size_t written = 0;
    bool ok = true;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // The mode is set explicitly because mkstemp creates the file with 0600. fsync comes before
    // the rename so the new name never shows partly written data.
    ok = ok && fchmod(fd, mode & 07777) == 0 && fsync(fd) == 0;
    // close runs even after a failure, so the descriptor is always released.
    ok = close(fd) == 0 && ok;
    // On any failure the temporary file is removed, and the old file at path stays as it was.
    if (!ok || rename(name.data(), path.c_str()) != 0) {
        *error = path + ": cannot be written (" + std::strerror(errno) + "); nothing was changed";
        unlink(name.data());
        return false;
    }
    return true;
}
#endif

bool WritePlayerFile(const std::string& path, PlayerFile& player, std::string* error) {
    // The container is copied back over its old place in the player's bytes, then the whole player
    // is written with the mode it was read with. The container must fit between containerOffset
    // and the end of player.bytes, as it does when its size is unchanged.
    std::copy(player.container.bytes.begin(), player.container.bytes.end(),
              player.bytes.begin() + static_cast<std::ptrdiff_t>(player.containerOffset));
    return WriteFileAtomically(path, player.bytes, player.mode, error);
}
