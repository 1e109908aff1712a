// .zip archives of productions: reading (bounded, checked), writing (reproducible) and the
// in-memory store that lets a manifest inside an archive be read as if from a folder.
#include "production/zip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "platform/bytes.hpp"

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;    // "PK\3\4"
constexpr uint32_t kCentralHeader = 0x02014b50;  // "PK\1\2"
constexpr uint32_t kEndRecord = 0x06054b50;      // "PK\5\6"
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kLocalBytes = 30;
constexpr size_t kCentralBytes = 46;
// A production is a manifest and at most a score of files of a few MiB: archives far beyond that
// are not productions, and their sizes must not decide how much memory is taken.
constexpr size_t kMostEntries = 4096;
constexpr uint64_t kMostUnpacked = 256ull << 20;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// The name as this archive's files are known: '/' between parts (some Windows tools write '\'),
// no empty, "." or ".." parts; "" when the name cannot be kept inside the archive.
std::string CleanName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos ||
        (name.size() > 1 && name[1] == ':'))  // a drive letter
        return "";
    std::string out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") return "";
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return out;
}

// Folds "a/./b", "a//b" and "a/x/../b" into "a/b" without looking at the disk; false when ".."
// climbs above the start.
bool FoldPath(const std::string& path, std::string* out) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    out->clear();
    for (const std::string& part : parts) *out += (out->empty() ? "" : "/") + part;
    return true;
}

bool Inflate(const uint8_t* in, size_t inSize, std::vector<uint8_t>* out) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in);
    z.next_out = out->data();
    // zlib counts in uInt; every size here is far below its range (kMostUnpacked).
    z.avail_in = uInt(inSize);
    z.avail_out = uInt(out->size());
    const int result = inflate(&z, Z_FINISH);
    const bool ok = result == Z_STREAM_END && z.avail_out == 0;
    inflateEnd(&z);
    return ok;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) return {};
    return out;
}

uint32_t Crc(const std::vector<uint8_t>& bytes) {
    return uint32_t(crc32(crc32(0, nullptr, 0), bytes.data(), uInt(bytes.size())));
}

// The opened archives of this run, by the path their files read under.
std::map<std::string, std::map<std::string, std::vector<uint8_t>>>& OpenArchives() {
    static std::map<std::string, std::map<std::string, std::vector<uint8_t>>> archives;
    return archives;
}

std::string FolderPart(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? "" : name.substr(0, slash);
}

}  // namespace

bool LooksLikeZip(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 && (LoadU32(bytes.data()) == kLocalHeader ||
                                 (bytes.size() == kEndRecordBytes && LoadU32(bytes.data()) == kEndRecord));
}

bool ReadZip(const std::string& label, const uint8_t* data, size_t size, std::vector<ZipEntry>* entries,
             std::string* error) {
    entries->clear();
    auto fail = [&](const std::string& why) {
        *error = label + ": " + why;
        entries->clear();
        return false;
    };
    // The end record: 22 bytes and a comment of at most 64 KiB, at the very end.
    if (size < kEndRecordBytes) return fail("not a .zip archive (too short)");
    size_t end = size - kEndRecordBytes;
    const size_t lowest = size > kEndRecordBytes + 0xFFFF ? size - kEndRecordBytes - 0xFFFF : 0;
    for (;; --end) {
        if (LoadU32(data + end) == kEndRecord && end + kEndRecordBytes + LoadU16(data + end + 20) == size) break;
        if (end == lowest) return fail("not a .zip archive, or cut short (its end record is missing)");
    }
    const uint8_t* e = data + end;
    const uint32_t count = LoadU16(e + 10), directorySize = LoadU32(e + 12), directoryAt = LoadU32(e + 16);
    if (LoadU16(e + 4) != 0 || LoadU16(e + 6) != 0 || LoadU16(e + 8) != count)
        return fail("an archive split over several files; it must be one .zip file");
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF)
        return fail("a ZIP64 archive; a production's archive is a plain .zip");
    if (count > kMostEntries) return fail("holds " + std::to_string(count) + " entries, more than a production has");
    if (uint64_t(directoryAt) + directorySize > end) return fail("damaged: its directory lies outside the file");

    std::set<std::string> names;
    uint64_t unpacked = 0;
    size_t at = directoryAt;
    const size_t directoryEnd = directoryAt + size_t(directorySize);
    for (uint32_t i = 0; i < count; ++i) {
        if (at + kCentralBytes > directoryEnd || LoadU32(data + at) != kCentralHeader)
            return fail("damaged: its directory ends before entry " + std::to_string(i + 1));
        const uint8_t* c = data + at;
        const uint32_t madeBy = LoadU16(c + 4) >> 8, flags = LoadU16(c + 8), method = LoadU16(c + 10);
        const uint32_t crc = LoadU32(c + 16), packedSize = LoadU32(c + 20), plainSize = LoadU32(c + 24);
        const size_t nameBytes = LoadU16(c + 28), extraBytes = LoadU16(c + 30), commentBytes = LoadU16(c + 32);
        const uint32_t attributes = LoadU32(c + 38), localAt = LoadU32(c + 42);
        if (at + kCentralBytes + nameBytes + extraBytes + commentBytes > directoryEnd)
            return fail("damaged: entry " + std::to_string(i + 1) + " runs past its directory");
        const std::string rawName(reinterpret_cast<const char*>(c + kCentralBytes), nameBytes);
        at += kCentralBytes + nameBytes + extraBytes + commentBytes;

        const std::string name = CleanName(rawName);
        if (name.empty()) return fail("the entry '" + rawName + "' is named outside the archive (an absolute path or '..')");
        const bool folder = rawName.back() == '/' || rawName.back() == '\\';
        if (madeBy == 3 && (attributes >> 16 & 0170000) == 0120000)
            return fail(name + " is a symbolic link; an archive of a production holds files only");
        if (folder) continue;
        if (flags & 1) return fail(name + " is encrypted; a production's archive is not");
        if (method != 0 && method != 8)
            return fail(name + " is compressed by method " + std::to_string(method) + "; only stored and deflated entries are read");
        if (packedSize == 0xFFFFFFFF || plainSize == 0xFFFFFFFF) return fail("a ZIP64 archive; a production's archive is a plain .zip");
        if (method == 0 && packedSize != plainSize) return fail("damaged: " + name + " is stored with two different sizes");
        unpacked += plainSize;
        if (unpacked > kMostUnpacked)
            return fail("unpacks to more than 256 MiB, far more than a production holds; nothing was read");
        if (!names.insert(name).second) return fail(name + " is in it twice");
        // Deflate packs at most about 1,032 to 1: a larger stated size is damage, and is refused
        // before any memory is taken for it.
        if (method == 8 && plainSize > uint64_t(packedSize) * 1032 + 64)
            return fail("damaged: " + name + " states " + std::to_string(plainSize) + " bytes, more than its " +
                        std::to_string(packedSize) + " packed bytes can hold");

        if (uint64_t(localAt) + kLocalBytes > directoryAt || LoadU32(data + localAt) != kLocalHeader)
            return fail("damaged: the data of " + name + " is not where its directory says");
        const uint64_t dataAt = uint64_t(localAt) + kLocalBytes + LoadU16(data + localAt + 26) + LoadU16(data + localAt + 28);
        if (dataAt + packedSize > directoryAt) return fail("damaged or cut short: " + name + " runs past the archive's data");
        ZipEntry entry{name, std::vector<uint8_t>(plainSize)};
        if (method == 0) {
            if (plainSize != 0) std::memcpy(entry.bytes.data(), data + dataAt, plainSize);
        } else if (!Inflate(data + dataAt, packedSize, &entry.bytes)) {
            return fail("damaged: " + name + " does not unpack to its " + std::to_string(plainSize) + " bytes");
        }
        if (Crc(entry.bytes) != crc) return fail("damaged: " + name + " fails its CRC check");
        entries->push_back(std::move(entry));
    }
    return true;
}

std::vector<uint8_t> WriteZip(const std::vector<ZipEntry>& entries) {
    std::vector<uint8_t> out, directory;
    constexpr uint32_t kDate = 0x0021;  // 1980-01-01, the earliest a .zip can say: no time of this run
    constexpr uint32_t kUtf8Names = 0x0800;
    for (const ZipEntry& entry : entries) {
        std::vector<uint8_t> packed = Deflate(entry.bytes);
        const bool deflated = !packed.empty() && packed.size() < entry.bytes.size();
        const std::vector<uint8_t>& body = deflated ? packed : entry.bytes;
        const uint32_t crc = Crc(entry.bytes), offset = uint32_t(out.size());
        auto common = [&](std::vector<uint8_t>& v) {
            Put16(v, 20);  // version needed: 2.0, deflate
            Put16(v, kUtf8Names);
            Put16(v, deflated ? 8 : 0);
            Put16(v, 0);  // time
            Put16(v, kDate);
            Put32(v, crc);
            Put32(v, uint32_t(body.size()));
            Put32(v, uint32_t(entry.bytes.size()));
            Put16(v, uint32_t(entry.name.size()));
            Put16(v, 0);  // extra
        };
        Put32(out, kLocalHeader);
        common(out);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), body.begin(), body.end());

        Put32(directory, kCentralHeader);
        Put16(directory, 3 << 8 | 20);  // made on Unix, so the mode below is read as one
        common(directory);
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, 0100644u << 16);
        Put32(directory, offset);
        directory.insert(directory.end(), entry.name.begin(), entry.name.end());
    }
    const uint32_t directoryAt = uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    Put32(out, kEndRecord);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(entries.size()));
    Put16(out, uint32_t(entries.size()));
    Put32(out, uint32_t(directory.size()));
    Put32(out, directoryAt);
    Put16(out, 0);
    return out;
}

bool ZipProduction(const std::string& manifestPath, std::vector<uint8_t>* zip, std::string* error) {
    std::string text;
    if (!ReadManifestText(manifestPath, &text, error)) return false;
    const std::vector<std::string> named = ManifestNamedFiles(manifestPath);
    const std::string folder = ManifestFolder(manifestPath);
    const bool streamed = folder == "." && (manifestPath == "-" || manifestPath.rfind("/dev/", 0) == 0);
    const size_t slash = manifestPath.find_last_of('/');
    std::string manifestName = streamed ? "manifest.toml" : manifestPath.substr(slash == std::string::npos ? 0 : slash + 1);
    if (manifestName.empty()) manifestName = "manifest.toml";

    // The archive keeps the manifest's folder and every named file at the same places relative to
    // each other, so the manifest's own names ("../assets/font.png") still lead to them: the paths
    // are taken from the folder they all lie in.
    std::string base = std::filesystem::current_path().generic_string();
    auto absolute = [&](const std::string& path, std::string* out) {
        return FoldPath(!path.empty() && path[0] == '/' ? path : base + "/" + path, out);
    };
    std::string manifestFolder;
    if (!absolute(folder, &manifestFolder)) manifestFolder.clear();
    std::vector<std::string> files;  // each file's folded absolute path, as named
    std::string common = manifestFolder;
    for (size_t i = 1; i < named.size(); ++i) {
        std::string path;
        if (named[i].compare(0, folder.size() + 1, folder + "/") != 0 || !absolute(named[i], &path)) {
            *error = manifestPath + ": names " + named[i] + " by an absolute path, which an archive cannot keep; "
                     "name it relative to the manifest";
            return false;
        }
        files.push_back(path);
        // The folder both lie in: the longest run of whole leading parts they share.
        size_t same = 0;
        for (size_t k = 0; k < common.size() && k < path.size() && common[k] == path[k]; ++k)
            if (common[k] == '/') same = k;
        if (common.size() <= path.size() && path.compare(0, common.size(), common) == 0 &&
            (path.size() == common.size() || path[common.size()] == '/'))
            same = common.size();
        common.resize(same);
    }
    auto inArchive = [&](const std::string& path) {
        return common.empty() ? path : path.substr(common.size() + (path.size() > common.size() ? 1 : 0));
    };
    const std::string manifestAt = manifestFolder.size() > common.size() ? inArchive(manifestFolder) + "/" : "";
    std::vector<ZipEntry> entries{{manifestAt + manifestName, std::vector<uint8_t>(text.begin(), text.end())}};
    std::set<std::string> names{entries[0].name};
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = inArchive(files[i]);
        if (!names.insert(name).second) continue;  // one file named twice (a text and a payload)
        ZipEntry entry{name, {}};
        if (!ReadWholeFileBytes(named[i + 1], &entry.bytes, error)) return false;
        entries.push_back(std::move(entry));
    }
    *zip = WriteZip(entries);
    return true;
}

bool OpenProductionZip(const std::string& label, const std::vector<uint8_t>& zip, std::string* manifestPath,
                       std::string* error) {
    std::vector<ZipEntry> entries;
    if (!ReadZip(label, zip.data(), zip.size(), &entries, error)) return false;
    // The manifest: the .toml files nearest the top (tools that zip a folder put it in one of its
    // own, and some add folders of their own, such as __MACOSX/, that hold no manifest).
    std::vector<const ZipEntry*> manifests;
    size_t depth = SIZE_MAX;
    for (const ZipEntry& entry : entries) {
        if (entry.name.size() < 6 || entry.name.compare(entry.name.size() - 5, 5, ".toml") != 0 ||
            entry.name.rfind("__MACOSX/", 0) == 0)
            continue;
        const size_t d = size_t(std::count(entry.name.begin(), entry.name.end(), '/'));
        if (d < depth) manifests.clear(), depth = d;
        if (d == depth) manifests.push_back(&entry);
    }
    if (manifests.empty()) {
        *error = label + ": holds no manifest (a .toml file); an archive of a production holds its manifest and files";
        return false;
    }
    if (manifests.size() > 1) {
        const auto chosen = std::find_if(manifests.begin(), manifests.end(), [](const ZipEntry* m) {
            return m->name == "manifest.toml" || m->name.ends_with("/manifest.toml");
        });
        if (chosen == manifests.end()) {
            std::string list;
            for (const ZipEntry* m : manifests) list += (list.empty() ? "" : ", ") + m->name;
            *error = label + ": holds several manifests (" + list + "); keep one, or name the one to use manifest.toml";
            return false;
        }
        manifests = {*chosen};
    }
    std::map<std::string, std::vector<uint8_t>> files;
    for (ZipEntry& entry : entries) files[entry.name] = std::move(entry.bytes);
    OpenArchives()[label] = std::move(files);
    *manifestPath = label + "/" + manifests[0]->name;

    // Every file the manifest names must be in the archive: a name that leaves it (an absolute path,
    // "../") would read the disk of whoever builds it, so it is refused, never followed.
    const std::vector<std::string> named = ManifestNamedFiles(*manifestPath);
    for (size_t i = 1; i < named.size(); ++i) {
        std::vector<uint8_t> bytes;
        bool found = false;
        std::string why;
        if (!ReadArchivedInput(named[i], InputKind::Payload, &bytes, &why, &found) && !found) {
            *error = *manifestPath + ": names " + named[i] + ", which is outside the archive; a manifest in an "
                     "archive names only files in that archive";
            OpenArchives().erase(label);
            return false;
        }
    }
    return true;
}

bool ReadArchivedInput(const std::string& path, InputKind kind, std::vector<uint8_t>* out, std::string* error,
                       bool* found) {
    *found = false;
    for (const auto& [label, files] : OpenArchives()) {
        if (path.size() <= label.size() + 1 || path.compare(0, label.size(), label) != 0 || path[label.size()] != '/')
            continue;
        *found = true;
        std::string name;
        if (!FoldPath(path.substr(label.size() + 1), &name)) {
            *error = path + ": leaves the archive " + label;
            return false;
        }
        const auto file = files.find(name);
        if (file == files.end()) {
            const bool isFolder = std::any_of(files.begin(), files.end(), [&](const auto& f) {
                return FolderPart(f.first) == name || f.first.rfind(name + "/", 0) == 0;
            });
            *error = path + (isFolder ? ": is a directory, not a file" : ": is not in the archive " + label);
            return false;
        }
        if (file->second.size() > InputLimit(kind)) {
            *error = path + ": larger than the most introtool reads of " + std::string(InputKindName(kind)) +
                     "; nothing was read";
            return false;
        }
        *out = file->second;
        return true;
    }
    return false;
}
