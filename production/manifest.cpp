// Manifests: a production written as TOML. Top-level keys are field names (as `introtool set`
// knows them); [texts] holds text1..text4, inline or { file = "..." }; [payloads] holds font16,
// font32, logo, music, object, ball0..ball7 and library, each a file path or
// { file = "...", pack = true | false | "auto" }, and "" for an empty slot. Paths are relative to
// the manifest's folder. Every value is checked on a copy of the container; the caller's image
// changes only when all of it is good.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "platform/platform.hpp"
#include "production/files.hpp"
#include "production/manifest_font.hpp"
#include "production/production.hpp"
#include "production/validate.hpp"

namespace {

// Prefixes messages with the manifest and the node's line; a line of 0 means no known position, so
// only the manifest is named.
std::string Where(const std::string& manifest, const toml::node& node) {
    const auto& source = node.source();
    if (source.begin.line == 0) return manifest + ": ";
    return manifest + ":" + std::to_string(source.begin.line) + ": ";
}

// "a/b.toml" gives "a", "/b.toml" gives "/", and a bare "b.toml" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Absolute paths stand as written; others join the folder, e.g. "." and "logo.png" give
// "./logo.png".
std::string Resolve(const std::string& folder, const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : folder + "/" + path;
}

// A TOML scalar written as the text `introtool set` would take.
bool ScalarText(const toml::node& node, std::string* out) {
    // Booleans become "1" and "0", as `introtool set` takes flags; arrays and tables have no
    // single text and return false.
    if (auto b = node.as_boolean()) *out = b->get() ? "1" : "0";
    else if (auto i = node.as_integer()) *out = std::to_string(i->get());
    else if (auto f = node.as_floating_point()) {
        std::ostringstream s;
        // Nine significant digits keep a float such as 0.1 reading as "0.1", not a long binary
        // expansion.
        s.precision(9);
        s << f->get();
        *out = s.str();
    } else if (auto s = node.as_string()) *out = s->get();
    else return false;
    return true;
}

// Removes every trailing CR and LF, so "Title\r\n\n" becomes "Title"; other trailing whitespace
// stays.
std::string TrimLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// An empty payload passes, being an empty slot; slots other than images, music and library
// (object) are not checked.
bool CheckPayloadContents(const PayloadSlot& slot, const std::vector<uint8_t>& data, std::string* why) {
    if (data.empty()) return true;
    const std::string name = slot.name;
    // Any slot name beginning with "ball" counts as an image.
    const bool image = name == "font16" || name == "font32" || name == "logo" || name.rfind("ball", 0) == 0;
    if (image) {
        DecodedImage decoded;
        if (!DecodeImage(data.data(), data.size(), &decoded)) {
            *why = "is " + ImageProblem(data);
            return false;
        }
        if ((name == "font16" || name == "font32") && decoded.width != 320) {
            *why = "is " + std::to_string(decoded.width) + " pixels wide; a font image is 320 pixels wide";
            return false;
        }
    }
    if (name == "music") {
        // The length compared is sizeof kHeader - 1, leaving out the terminating NUL.
        static const char kHeader[] = "Extended Module: ";
        if (data.size() < sizeof kHeader - 1 || std::memcmp(data.data(), kHeader, sizeof kHeader - 1) != 0) {
            *why = "is not an XM module (no \"Extended Module: \" header)";
            return false;
        }
    }
    if (name == "library") {
        const bool mz = data.size() >= 0x40 && data[0] == 'M' && data[1] == 'Z';
        // A little-endian 32-bit offset at 0x3C; the size of at least 0x40 guarantees those four
        // bytes exist.
        uint32_t pe = mz ? (data[0x3C] | data[0x3D] << 8 | data[0x3E] << 16 | uint32_t(data[0x3F]) << 24) : 0;
        // The size of at least 0x40 keeps data.size() - 4 from wrapping, and pe within it keeps
        // the four-byte compare inside the data.
        if (!mz || pe > data.size() - 4 || std::memcmp(&data[pe], "PE\0\0", 4) != 0) {
            *why = "is not a Windows dynamic library (PE file)";
            return false;
        }
    }
    return true;
}

// Accepts a font spec table, a path string or { file, pack }; an empty string leaves file and data
// empty, so the slot is written with no bytes.
bool ApplyPayload(const std::string& manifest, const std::string& folder, const std::string& key,
                  const toml::node& value, ContainerImage& image, std::string* error,
                  std::map<std::string, std::string>* payloadFiles) {
    const PayloadSlot* slot = FindPayloadSlot(key);
    if (slot == nullptr) {
        *error = Where(manifest, value) + "unknown payload '" + key + "' (font16, font32, logo, music, object, ball0..ball7, library)";
        return false;
    }
    std::string file;
    // Packable slots default to auto; the rest are stored plain.
    PackMode mode = slot->packable ? PackMode::Auto : PackMode::Plain;
    std::vector<uint8_t> data;
    // Font specs are tried before the generic table, whose loop refuses every key but file and
    // pack.
    if (value.is_table() && IsFontSpec(*value.as_table())) {
        if (!FontPayloadFromManifest(manifest, folder, key, *value.as_table(), &data, &mode, error)) return false;
    } else if (auto s = value.as_string()) {
        file = s->get();
    } else if (auto t = value.as_table()) {
        for (const auto& [k, v] : *t) {
            const std::string subkey(k.str());
            if (subkey == "file" && v.is_string()) {
                file = v.as_string()->get();
            } else if (subkey == "pack") {
                // true means packed and false plain; "auto" is the one string taken.
                if (auto b = v.as_boolean()) mode = b->get() ? PackMode::Packed : PackMode::Plain;
                else if (v.is_string() && v.as_string()->get() == "auto") mode = PackMode::Auto;
                else {
                    *error = Where(manifest, v) + key + ".pack takes true, false or \"auto\"";
                    return false;
                }
            } else {
                *error = Where(manifest, v) + "unknown key '" + subkey + "' in payload " + key + " (file, pack)";
                return false;
            }
        }
        if (file.empty()) {
            *error = Where(manifest, value) + "payload " + key + " names no file";
            return false;
        }
    } else {
        *error = Where(manifest, value) + "payload " + key + " takes a file path or { file = ..., pack = ... }";
        return false;
    }
    // Also catches a packed mode chosen by a font spec for a slot that is never packed.
    if (!slot->packable && mode == PackMode::Packed) {
        *error = Where(manifest, value) + key + " is never stored packed";
        return false;
    }
    // Font-spec data was made in memory, so only file-backed payloads are read and checked here.
    if (!file.empty()) {
        std::string why;
        if (!ReadInputFile(Resolve(folder, file), PayloadInputKind(key), &data, &why)) {
            *error = Where(manifest, value) + key + ": " + why;
            return false;
        }
        if (!CheckPayloadContents(*slot, data, &why)) {
            *error = Where(manifest, value) + key + ": " + Resolve(folder, file) + " " + why;
            return false;
        }
    }
    std::string why;
    if (!WritePayload(image, *slot, data, mode, &why)) {
        *error = Where(manifest, value) + why;
        return false;
    }
    // Only file-backed payloads are recorded, under the resolved path; font specs and empty slots
    // are not.
    if (payloadFiles != nullptr && !file.empty()) (*payloadFiles)[key] = Resolve(folder, file);
    return true;
}

bool ApplyText(const std::string& manifest, const std::string& folder, const std::string& key,
               const toml::node& value, ContainerImage& image, std::string* error) {
    int k = 0;
    // Only the five-character keys text1..text4 pass; "text3" gives 3, while "text0", "text5" and
    // "text10" stay 0.
    if (key.size() == 5 && key.rfind("text", 0) == 0 && key[4] >= '1' && key[4] <= '4') k = key[4] - '0';
    if (k == 0) {
        *error = Where(manifest, value) + "unknown text '" + key + "' (text1..text4)";
        return false;
    }
    std::string text;
    if (auto s = value.as_string()) {
        text = s->get();
    } else if (auto t = value.as_table()) {
        // raw = true keeps the file's bytes exactly (extract writes texts that TOML cannot hold so).
        const toml::node* file = t->get("file");
        const toml::node* raw = t->get("raw");
        const bool keepBytes = raw != nullptr && raw->is_boolean() && raw->as_boolean()->get();
        // The table must hold a string file and at most a boolean raw: size 1 without raw, 2 with
        // it. { file = "a", pack = true } has size 2 but no raw, so it is refused.
        if (file == nullptr || !file->is_string() || t->size() != (raw != nullptr ? 2u : 1u) ||
            (raw != nullptr && !raw->is_boolean())) {
            *error = Where(manifest, value) + key + " takes a string or { file = \"...\" }";
            return false;
        }
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadInputFile(Resolve(folder, file->as_string()->get()), InputKind::Text, &bytes, &why)) {
            *error = Where(manifest, value) + key + ": " + why;
            return false;
        }
        text = std::string(bytes.begin(), bytes.end());
        // Without raw, a text file saved with a final newline yields the same text as the inline
        // string.
        if (!keepBytes) text = TrimLineEnd(text);
    } else {
        *error = Where(manifest, value) + key + " takes a string or { file = \"...\" }";
        return false;
    }
    std::string why;
    if (!SetTextSlot(image, k, text, &why)) {
        *error = Where(manifest, value) + why;
        return false;
    }
    return true;
}

// Collects the files an entry names: a non-empty string path, or the file and ttf keys of a table.
void AddNamed(const toml::node& value, const std::string& folder, std::vector<std::string>* out) {
    if (auto s = value.as_string()) {
        if (!s->get().empty()) out->push_back(Resolve(folder, s->get()));
        return;
    }
    if (auto t = value.as_table()) {
        for (const char* key : {"file", "ttf"})
            if (const toml::node* n = t->get(key); n != nullptr && n->is_string() && !n->as_string()->get().empty())
                out->push_back(Resolve(folder, n->as_string()->get()));
    }
}

}  // namespace

std::string ManifestFolder(const std::string& path) {
    // Standard input, a pipe or a device has no folder of its own: its paths are the current folder's.
    struct stat st;
    // Besides "-" and device paths, a stat-able non-regular file, such as a FIFO, also resolves
    // against the current folder; a path stat cannot reach falls through to FolderOf.
    if (path == "-" || path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0 ||
        (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
        return ".";
    return FolderOf(path);
}

bool ReadManifestText(const std::string& path, std::string* text, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadInputFile(path, InputKind::Manifest, &bytes, error)) return false;
    // Empty input and NUL bytes are refused before TOML parsing, with messages plainer than a
    // parser's.
    if (bytes.empty()) {
        *error = path + ": is empty: not a manifest (a manifest sets at least one field, text or payload)";
        return false;
    }
    if (std::find(bytes.begin(), bytes.end(), uint8_t(0)) != bytes.end()) {
        *error = path + ": holds NUL bytes: not a manifest (TOML text)";
        return false;
    }
    text->assign(bytes.begin(), bytes.end());
    return true;
}

std::vector<std::string> ManifestNamedFiles(const std::string& manifestPath) {
    // The manifest itself comes first; when it cannot be read or parsed only it is returned, and
    // errors are not reported here.
    std::vector<std::string> files = {manifestPath};
    toml::table root;
    std::string source, error;
    if (!ReadManifestText(manifestPath, &source, &error)) return files;
    try {
        root = toml::parse(source, manifestPath);
    } catch (const std::exception&) {
        return files;
    }
    const std::string folder = ManifestFolder(manifestPath);
    if (const toml::table* texts = root["texts"].as_table())
        for (const auto& [k, v] : *texts)
            if (v.is_table()) AddNamed(v, folder, &files);
    if (const toml::table* payloads = root["payloads"].as_table())
        for (const auto& [k, v] : *payloads) AddNamed(v, folder, &files);
    return files;
}

bool LooksLikeManifest(const std::vector<uint8_t>& bytes) {
    try {
        (void)toml::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return true;
    } catch (const toml::parse_error&) {
        return false;
    }
}

bool ApplyManifest(const std::string& manifestPath, ContainerImage& image, std::string* error,
                   std::map<std::string, std::string>* payloadFiles) {
    std::string source;
    if (!ReadManifestText(manifestPath, &source, error)) return false;
    toml::table root;
    try {
        root = toml::parse(source, manifestPath);
    } catch (const toml::parse_error& e) {
        *error = manifestPath + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    const std::string folder = ManifestFolder(manifestPath);
    // All changes go to this copy; any early return leaves the caller's image untouched.
    ContainerImage work = image;
    for (const auto& [k, v] : root) {
        const std::string key(k.str());
        if (key == "texts" || key == "payloads") {
            const toml::table* table = v.as_table();
            if (table == nullptr) {
                *error = Where(manifestPath, v) + key + " must be a table ([" + key + "])";
                return false;
            }
            for (const auto& [k2, v2] : *table) {
                const std::string key2(k2.str());
                const bool ok = key == "texts" ? ApplyText(manifestPath, folder, key2, v2, work, error)
                                               : ApplyPayload(manifestPath, folder, key2, v2, work, error, payloadFiles);
                if (!ok) return false;
            }
            continue;
        }
        // music_area describes the player and is not a field, so manifests from extract build
        // again.
        if (key == "music_area") continue;  // the player's capacity, written by extract for reference
        const FieldInfo* field = FindField(key);
        if (field == nullptr) {
            *error = Where(manifestPath, v) + "unknown key '" + key + "' (see `introtool set --help` for the field names)";
            return false;
        }
        std::string text, why;
        if (!ScalarText(v, &text)) {
            *error = Where(manifestPath, v) + key + " takes a single value";
            return false;
        }
        // Text fields need a quoted string; for example, a bare number is refused even though
        // ScalarText could turn it into text.
        if (field->type == FieldType::Text && !v.is_string()) {
            *error = Where(manifestPath, v) + key + " takes a string in quotes";
            return false;
        }
        // Numeric fields refuse strings, e.g. count = "3", while Colour and Flag fields take
        // either form.
        if (field->type != FieldType::Text && field->type != FieldType::Colour && v.is_string() &&
            field->type != FieldType::Flag) {
            *error = Where(manifestPath, v) + key + " takes a number, not a string";
            return false;
        }
        if (!SetFieldFromText(work, *field, text, &why)) {
            *error = Where(manifestPath, v) + why;
            return false;
        }
    }
    // Reached only when every key applied, so the image changes all at once.
    image = std::move(work);
    return true;
}

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            // Control bytes as TOML escapes, so a title with a newline still reads back the same.
            char escape[8];
            // Eight bytes fit the six characters of the escape plus the NUL.
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Content decides first; the name counts only for object, and anything unrecognised is .bin.
std::string Extension(const std::string& name, const std::vector<uint8_t>& d) {
    if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG", 4) == 0) return ".png";
    if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return ".bmp";
    if (d.size() >= 17 && std::memcmp(d.data(), "Extended Module: ", 17) == 0) return ".xm";
    if (d.size() >= 2 && d[0] == 'M' && d[1] == 'Z') return ".dll";
    if (name == "object") return ".txt";
    return ".bin";
}

}  // namespace

bool ExtractProduction(const ContainerImage& image, const std::string& folder, std::string* error,
                       const std::vector<std::string>& leaveOut, bool ourLibrary) {
    auto left = [&](const std::string& name) {
        for (const std::string& n : leaveOut)
            if (n == name) return true;
        return false;
    };
    struct stat st;
    bool madeFolder = false;
    // A folder that does not exist is made and remembered, so a failure later can take it away
    // again.
    if (stat(folder.c_str(), &st) != 0) {
        if (!MakeFolder(folder)) {
            *error = folder + ": cannot create the folder (" + std::strerror(errno) + ")";
            return false;
        }
        madeFolder = true;
    } else if (!S_ISDIR(st.st_mode)) {
        *error = folder + ": exists and is not a folder";
        return false;
    }
    // Every file is made in memory first and all are written together, after every name was
    // checked: a refusal or failure leaves the folder as it was.
    std::vector<OutputFile> files;
    std::ostringstream m;
    m << "# A production extracted by introtool; `introtool build` makes it again.\n";
    // Written for reference only; ApplyManifest skips this key.
    m << "music_area = " << image.layout.musicArea << "  # capacity of the player's music area, for reference\n";
    for (const FieldInfo& f : AllFields()) {
        if (!f.writable) continue;
        const std::string value = FieldValueText(image, f);
        // A left-out field appears only as a comment, so a build leaves that field as its base
        // container holds it.
        if (left(f.name)) {
            m << "# " << f.name << ": left out, damaged in the player\n";
            continue;
        }
        // Text and colour values are quoted; every other field is written as its bare text.
        if (f.type == FieldType::Text || f.type == FieldType::Colour) m << f.name << " = " << Quoted(value) << "\n";
        else m << f.name << " = " << value << "\n";
    }
    m << "\n[texts]\n";
    for (int k = 1; k <= 4; ++k) {
        const std::string text = GetTextSlot(image, k);
        bool printable = true;
        // Only bytes 0x20 to 0x7E count as printable; a text holding 0xE9 goes to textN.bin with
        // raw = true.
        for (unsigned char c : text) printable = printable && c >= 0x20 && c < 0x7F;
        if (printable) {
            m << "text" << k << " = " << Quoted(text) << "\n";
            continue;
        }
        // Bytes TOML strings cannot carry (control codes, bytes from 0x80) go to a file as they are.
        const std::string file = "text" + std::to_string(k) + ".bin";
        files.push_back({folder + "/" + file, std::vector<uint8_t>(text.begin(), text.end())});
        m << "text" << k << " = { file = " << Quoted(file) << ", raw = true }\n";
    }
    m << "\n[payloads]  # \"\" is an empty slot\n";
    for (const PayloadSlot& slot : AllPayloadSlots()) {
        bool packed = false;
        const std::vector<uint8_t> data = ReadPayload(image, slot, &packed);
        if (left(slot.name)) {
            m << slot.name << " = \"\"  # left out, damaged in the player\n";
            continue;
        }
        if (data.empty()) {
            m << slot.name << " = \"\"\n";
            continue;
        }
        // Our own library gets only a comment line, so the rebuilt manifest names no library file.
        if (ourLibrary && std::string(slot.name) == "library") {
            m << "# library: our sound DLL; build puts the one for its target back (--sound-library own)\n";
            continue;
        }
        const std::string file = std::string(slot.name) + Extension(slot.name, data);
        files.push_back({folder + "/" + file, data});
        // The pack setting records how the payload was stored, so a build stores it the same way.
        m << slot.name << " = { file = " << Quoted(file) << ", pack = " << (packed ? "true" : "false") << " }\n";
    }
    const std::string text = m.str();
    files.push_back({folder + "/manifest.toml", std::vector<uint8_t>(text.begin(), text.end())});
    std::vector<std::string> names;
    for (const OutputFile& f : files) names.push_back(f.path);
    // All names are checked before any file is written; on failure only a folder this call made is
    // removed, and std::filesystem::remove deletes a folder only when it is empty.
    if (CheckOutputs({}, names, error) && WriteFilesTogether(files, error)) return true;
    std::error_code ignored;
    if (madeFolder) std::filesystem::remove(folder, ignored);
    return false;
}
