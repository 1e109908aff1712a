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
#include <map>

#include "platform/bytes.hpp"
#include "production/files.hpp"
#include "production/packer.hpp"
#include "production/production.hpp"
#include "production/web_page.hpp"
#include "production/zip.hpp"

namespace {

// The file range of the section named `.kluv` in a little-endian ELF64 file; false when the file
// is not such an ELF or has no such section.
bool FindKluvSection(const std::vector<uint8_t>& f, size_t* offset, size_t* size) {
    const ByteSpan file{f.data(), f.size()};
    if (!BytesEqual(file, 0, "\x7F" "ELF", 4) || ReadU8(file, 4) != 2 || ReadU8(file, 5) != 1) return false;
    ByteCursor header{file, 0x28};
    const uint64_t shoff = header.U64();
    header.Skip(0x3A - 0x30);
    const uint16_t shentsize = header.U16(), shnum = header.U16(), shstrndx = header.U16();
    if (!header.ok || shentsize < 64 || shstrndx >= shnum || !file.Has(shoff, uint64_t(shnum) * shentsize))
        return false;
    auto sectionHeader = [&](uint16_t index) { return file.Sub(shoff + uint64_t(index) * shentsize, shentsize); };
    const ByteSpan names = sectionHeader(shstrndx);
    const ByteSpan nameTable = file.Sub(LoadU64(names.data + 0x18), LoadU64(names.data + 0x20));
    if (nameTable.data == nullptr) return false;
    for (uint16_t i = 0; i < shnum; ++i) {
        const ByteSpan sh = sectionHeader(i);
        if (!BytesEqual(nameTable, LoadU32(sh.data), ".kluv", 6)) continue;
        const uint64_t o = LoadU64(sh.data + 0x18), s = LoadU64(sh.data + 0x20);
        if (!file.Has(o, s)) return false;
        *offset = o;
        *size = s;
        return true;
    }
    return false;
}

// The size an ELF64 file states for itself: the end of its section header table and of every
// segment it loads. False when the file is not a little-endian ELF64.
bool ElfStatedSize(const std::vector<uint8_t>& f, uint64_t* size) {
    if (f.size() < 64 || std::memcmp(f.data(), "\x7F" "ELF", 4) != 0 || f[4] != 2 || f[5] != 1) return false;
    const uint64_t shoff = LoadU64(&f[0x28]), phoff = LoadU64(&f[0x20]);
    const uint16_t shentsize = LoadU16(&f[0x3A]), shnum = LoadU16(&f[0x3C]);
    const uint16_t phentsize = LoadU16(&f[0x36]), phnum = LoadU16(&f[0x38]);
    uint64_t end = std::max<uint64_t>(shnum == 0 ? 0 : shoff + uint64_t(shnum) * shentsize,
                                      phnum == 0 ? 0 : phoff + uint64_t(phnum) * phentsize);
    for (uint16_t i = 0; i < phnum && phentsize >= 0x28; ++i) {
        const uint64_t at = phoff + uint64_t(i) * phentsize;
        if (at > f.size() || f.size() - at < 0x28) break;
        end = std::max(end, LoadU64(&f[at + 0x08]) + LoadU64(&f[at + 0x20]));
    }
    *size = end;
    return true;
}

// Without a section table: the first settings label, with the music area found from where the
// 16-pixel font's label stands.
bool FindByLabels(const std::vector<uint8_t>& f, size_t* offset, size_t* size) {
    const std::string first = BlockLabel(BlockDAT), font = BlockLabel(BlockF16);
    const auto at = std::search(f.begin(), f.end(), first.begin(), first.end());
    if (at == f.end()) return false;
    const size_t start = at - f.begin();
    const ContainerLayout bare = MakeLayout(0);
    const size_t fontFrom = start + bare.labelOffset[BlockF16];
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

uint64_t InputLimit(InputKind kind) {
    constexpr uint64_t MiB = uint64_t(1) << 20;
    switch (kind) {
    case InputKind::Player: return 64 * MiB;     // code plus a music area far beyond any built one
    case InputKind::Page: return 64 * MiB;       // the same player as text, deflated and in base64
    case InputKind::Font: return 64 * MiB;       // the largest TrueType collections stay below
    case InputKind::Image: return 16 * MiB;
    case InputKind::Module: return 64 * MiB;
    case InputKind::Manifest: return 1 * MiB;
    case InputKind::Text: return 1 * MiB;
    case InputKind::Payload: return 64 * MiB;
    case InputKind::PackInput: return kMaxPackInput;
    case InputKind::Archive: return 64 * MiB;    // a production's .zip: a manifest and its files
    }
    return 64 * MiB;
}

const char* InputKindName(InputKind kind) {
    switch (kind) {
    case InputKind::Player: return "a player";
    case InputKind::Page: return "a web page";
    case InputKind::Font: return "a font";
    case InputKind::Image: return "an image";
    case InputKind::Module: return "a music module";
    case InputKind::Manifest: return "a manifest";
    case InputKind::Text: return "a text";
    case InputKind::Payload: return "a payload";
    case InputKind::PackInput: return "a file to pack";
    case InputKind::Archive: return "an archive";
    }
    return "an input";
}

InputKind PayloadInputKind(const std::string& slotName) {
    if (slotName == "music") return InputKind::Module;
    if (slotName == "object") return InputKind::Text;
    if (slotName == "library") return InputKind::Payload;
    return InputKind::Image;  // the fonts, the logo and the balls
}

namespace {

#ifdef _WIN32
constexpr int kReadFlags = O_RDONLY | O_BINARY;
#else
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC;
#endif

std::string SizeText(uint64_t bytes) {
    if (bytes % (uint64_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string TooLarge(const std::string& path, InputKind kind) {
    return path + ": larger than " + SizeText(InputLimit(kind)) + ", the most introtool reads of " +
           InputKindName(kind) + "; nothing was read";
}

}  // namespace

bool ReadInputFile(const std::string& name, InputKind kind, std::vector<uint8_t>* out, std::string* error) {
    if (name == "-") return ReadInputFile("/dev/stdin", kind, out, error);  // standard input, as usual
    // A file inside an opened production archive is read from it, never from the disk.
    bool inArchive = false;
    const bool fromArchive = ReadArchivedInput(name, kind, out, error, &inArchive);
    if (inArchive) return fromArchive;
    const std::string& path = name;
    const uint64_t limit = InputLimit(kind);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = path + ": is a directory, not a file";
        return false;
    }
    if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) {
        *error = TooLarge(path, kind);
        return false;
    }
    // A pipe gives its bytes once: a command that looks at an input twice (what kind is it, then
    // read it as that kind) gets the same bytes the second time.
    // One that was past a bound stays refused: what came after it is gone.
    struct Once {
        std::vector<uint8_t> bytes;
        bool whole = false;
    };
    static std::map<std::string, Once> onceOnly;
    if (!S_ISREG(st.st_mode)) {
        const auto seen = onceOnly.find(path);
        if (seen != onceOnly.end()) {
            if (!seen->second.whole || seen->second.bytes.size() > limit) {
                *error = TooLarge(path, kind);
                return false;
            }
            *out = seen->second.bytes;
            return true;
        }
    }
    const int fd = open(path.c_str(), kReadFlags);
    if (fd < 0) {
        *error = path + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    NoteInputFile(path);
    // A regular file is read to its size; anything else (a pipe, a device) until it ends or one
    // byte past the bound, in steps, so that memory follows what really came.
    out->clear();
    bool sized = S_ISREG(st.st_mode);  // the whole size is known and reserved
    if (sized) out->reserve(size_t(st.st_size));
    size_t got = 0;
    bool ok = true;
    for (;;) {
        size_t step = size_t(std::min<uint64_t>(limit + 1 - got, 1 << 16));
        if (step == 0) break;
        if (sized && got >= size_t(st.st_size)) {
            // All of it is in: one byte more only says whether the file grew meanwhile.
            uint8_t probe = 0;
            const ssize_t n = read(fd, &probe, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            out->push_back(probe);
            ++got;
            sized = false;
            continue;
        }
        if (sized) step = std::min(step, size_t(st.st_size) - got);
        // Room grows by doubling, but never past the bound: memory stays within twice what came.
        if (out->capacity() < got + step)
            out->reserve(size_t(std::min<uint64_t>(std::max<uint64_t>(2 * out->capacity(), got + step), limit + 1)));
        out->resize(got + step);
        const ssize_t n = read(fd, out->data() + got, step);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    const int readError = errno;
    close(fd);
    out->resize(got);
    if (!ok) {
        *error = path + ": read error (" + std::strerror(readError) + ")";
        return false;
    }
    if (got > limit) {
        if (!S_ISREG(st.st_mode)) onceOnly[path] = Once{};
        out->clear();
        out->shrink_to_fit();
        *error = TooLarge(path, kind);
        return false;
    }
    if (!S_ISREG(st.st_mode)) onceOnly[path] = Once{*out, true};
    return true;
}

bool ReadWholeFileBytes(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    return ReadInputFile(path, InputKind::Payload, out, error);
}

bool LooksLikePlayer(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\x7F" "ELF", 4) == 0) return true;
    if (LooksLikePe(bytes) || IsWebPage(bytes)) return true;
    const std::string label = BlockLabel(BlockDAT);
    return std::search(bytes.begin(), bytes.end(), label.begin(), label.end()) != bytes.end();
}

bool ReadPlayerFile(const std::string& path, PlayerFile* out, std::string* error) {
    if (!ReadInputFile(path, InputKind::Player, &out->bytes, error)) return false;
    if (out->bytes.empty()) {
        *error = path + ": is empty: not a player";
        return false;
    }
    struct stat st;
    out->mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    if (IsWebPage(out->bytes)) {
        // A page made by `introtool web`: the container is packed inside it, not at an offset.
        std::vector<uint8_t> container;
        std::string why;
        if (!ReadPageContainer(out->bytes, path, &container, error)) return false;
        if (!ContainerFromBytes(container.data(), container.size(), &out->container, &why)) {
            *error = path + ": " + why;
            return false;
        }
        out->containerOffset = 0;
        return true;
    }
    uint64_t stated = 0;
    if (ElfStatedSize(out->bytes, &stated) && stated > out->bytes.size()) {
        *error = path + ": truncated: " + std::to_string(out->bytes.size()) + " bytes of " + std::to_string(stated);
        return false;
    }
    size_t offset = 0, size = 0;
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
        const auto text = std::find(out->bytes.begin(), out->bytes.end(), 0) == out->bytes.end();
        if (text && out->bytes.size() <= InputLimit(InputKind::Manifest))
            *error += "; a manifest is made into a player by `introtool build`";
        return false;
    }
    std::string why;
    ContainerLayout layout;
    // An ELF section says where the blocks are. A PE section's place is checked by its labels as
    // well: a section header that points elsewhere is damage, and writing there would break the file.
    const bool section = out->kind == PlayerKind::Linux;
    if (section && LayoutFromSize(size, &layout)) {
        // The section says where the blocks are; a damaged label is left for validation to name.
        out->container.layout = layout;
        out->container.bytes.assign(out->bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                    out->bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    } else if (!ContainerFromBytes(out->bytes.data() + offset, size, &out->container, &why)) {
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

bool WritePlayerFile(const std::string& path, PlayerFile& player, std::string* error) {
    if (IsWebPage(player.bytes)) {
        if (!ReplacePageContainer(player.bytes, player.container.bytes, error)) {
            *error = path + ": " + *error;
            return false;
        }
        return WriteFileAtomically(path, player.bytes, player.mode, error);
    }
    std::copy(player.container.bytes.begin(), player.container.bytes.end(),
              player.bytes.begin() + static_cast<std::ptrdiff_t>(player.containerOffset));
    return WriteFileAtomically(path, player.bytes, player.mode, error);
}
