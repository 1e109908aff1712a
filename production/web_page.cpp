// Web pages: making one from the web player's template, and finding, reading and replacing the
// production's container inside one. The page is treated as outside bytes: every search stays
// inside it, sizes are checked before anything is allocated, and a damaged element is reported
// with what is wrong, never guessed at.
#include "production/web_page.hpp"

#include "production/production.hpp"

#include <zlib.h>

#include <cstring>
#include <string_view>

namespace {

// IsWebPage looks for this tag only in a page's first 4096 bytes, and MakeWebPage refuses a
// template without it, so the template must keep it near its top.
constexpr std::string_view kGeneratorMeta = "<meta name=\"generator\" content=\"introtool web\">";
// FindDataElement matches `<script id="` followed by this id, so a template that moves the id
// behind another attribute is no longer found.
constexpr std::string_view kDataId = "intro-data";
constexpr std::string_view kWasmId = "intro-wasm";
// No production comes near this; a larger size in a page is damage, not a reason to allocate.
constexpr uint64_t kMaxUnpackedBytes = uint64_t(512) << 20;
// Deflate expands a stream by at most 1032 : 1 (258-byte matches in codes of two bits); a size
// beyond that is damage too, found before the output is allocated.
constexpr uint64_t kMaxInflateRatio = 1032;

// Each character's index is its 6-bit value; DecodeBase64 builds its reverse table from this
// string.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A view over the vector's bytes with no copy, so it holds only while the vector lives unchanged.
std::string_view AsText(const std::vector<uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Where a data element's attribute value and text lie in the page.
struct DataElement {
    // Absolute offsets into the page, as a half-open range; ReplacePageContainer overwrites
    // exactly this range with the new size.
    size_t bytesBegin = 0, bytesEnd = 0;  // the digits of data-bytes
    // From just after the tag's '>' up to the start of the closing "</script>".
    size_t textBegin = 0, textEnd = 0;    // the base64 text
    uint64_t bytes = 0;
    bool deflate = false;
};

// Finds the first element whose opening tag starts with exactly this prefix, so the id must be its
// first attribute. For `<script id="intro-data" data-bytes="42">QUJD</script>` at offset 0, the
// digits lie at 36..38, the text at 40..44, bytes is 42 and deflate is false.
bool FindDataElement(std::string_view page, std::string_view id, DataElement* out, std::string* why) {
    const std::string open = "<script id=\"" + std::string(id) + "\"";
    const size_t start = page.find(open);
    if (start == std::string_view::npos) {
        *why = "its <script id=\"" + std::string(id) + "\"> element is missing";
        return false;
    }
    const size_t tagEnd = page.find('>', start);
    if (tagEnd == std::string_view::npos) {
        *why = "its " + std::string(id) + " element is cut short";
        return false;
    }
    const std::string_view tag = page.substr(start, tagEnd - start);
    const size_t attribute = tag.find("data-bytes=\"");
    if (attribute == std::string_view::npos) {
        *why = "its " + std::string(id) + " element has no data-bytes size";
        return false;
    }
    DataElement e;
    e.bytesBegin = start + attribute + 12;
    e.bytesEnd = e.bytesBegin;
    // At most 12 digits are read, which keeps the value far below uint64 overflow; a thirteenth
    // digit leaves the scan on a digit rather than a quote, which the next test refuses.
    while (e.bytesEnd < tagEnd && page[e.bytesEnd] >= '0' && page[e.bytesEnd] <= '9' && e.bytesEnd - e.bytesBegin < 12) {
        e.bytes = e.bytes * 10 + uint64_t(page[e.bytesEnd] - '0');
        ++e.bytesEnd;
    }
    // Refuses no digits, a size not closed by a quote inside the tag, or one above 512 MiB, before
    // anything is sized by it.
    if (e.bytesEnd == e.bytesBegin || e.bytesEnd >= tagEnd || page[e.bytesEnd] != '"' || e.bytes > kMaxUnpackedBytes) {
        *why = "the data-bytes size of its " + std::string(id) + " element is not a size";
        return false;
    }
    // Searched anywhere in the tag, so the exact attribute text matters; any other spelling reads
    // as uncompressed.
    e.deflate = tag.find("data-encoding=\"deflate\"") != std::string_view::npos;
    e.textBegin = tagEnd + 1;
    // The first "</script>" after the text closes it; base64 text cannot hold '<', so the search
    // cannot stop inside the data.
    e.textEnd = page.find("</script>", e.textBegin);
    if (e.textEnd == std::string_view::npos) {
        *why = "its " + std::string(id) + " element is not closed";
        return false;
    }
    *out = e;
    return true;
}

// Splits `text` at `marker`, searching from `from`; false when the marker is not there.
bool TakeUpTo(std::string_view text, std::string_view marker, size_t* from, std::string* piece) {
    // On a miss, *from and *piece are left as they were; on a hit, *from moves just past the
    // marker, so the next search starts behind it.
    const size_t at = text.find(marker, *from);
    if (at == std::string_view::npos) return false;
    piece->assign(text.substr(*from, at - *from));
    *from = at + marker.size();
    return true;
}

}  // namespace

// Packs each 3 bytes into 24 bits and emits four 6-bit characters. A tail of "AB" (0x41 0x42)
// gives v = 0x414200, that is indexes 16, 20 and 8, so "QUI=".
std::string EncodeBase64(const uint8_t* bytes, size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < size) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | (i + 1 < size ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Whitespace anywhere is skipped, and padding is optional: "QUI" and "QUI=" both decode to "AB".
bool DecodeBase64(const char* text, size_t size, std::vector<uint8_t>* out) {
    int8_t value[256];
    std::memset(value, -1, sizeof value);
    for (int i = 0; i < 64; ++i) value[uint8_t(kAlphabet[i])] = int8_t(i);
    out->clear();
    out->reserve(size / 4 * 3);
    uint32_t bits = 0;
    int count = 0, padding = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        // Once an '=' has been seen, any later alphabet character fails the decode, as does any
        // byte outside the alphabet.
        if (padding > 0 || value[c] < 0) return false;  // nothing but padding may follow padding
        bits = bits << 6 | uint32_t(value[c]);
        if (++count == 4) {
            out->push_back(uint8_t(bits >> 16));
            out->push_back(uint8_t(bits >> 8));
            out->push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // One leftover character holds only 6 bits, which is not a byte, and padding must complete the
    // group of four. For "QUI" the 18 bits are 66824: bits >> 10 is 0x41, and the low byte of bits
    // >> 2 is 0x42.
    if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4)) return false;
    if (count == 2) out->push_back(uint8_t(bits >> 4));
    if (count == 3) {
        out->push_back(uint8_t(bits >> 10));
        out->push_back(uint8_t(bits >> 2));
    }
    return true;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), Z_BEST_COMPRESSION) != Z_OK) return {};
    out.resize(size);
    return out;
}

bool Inflate(const std::vector<uint8_t>& stream, size_t size, std::vector<uint8_t>* out) {
    // One spare byte tells a stream that unpacks to more than `size` from one that fits exactly.
    out->assign(size + 1, 0);
    uLongf got = uLongf(out->size());
    const int result = uncompress(out->data(), &got, stream.data(), uLong(stream.size()));
    // A stream longer than `size` either fills the spare byte, making got equal size + 1, or runs
    // out of room and makes uncompress fail; both cases are refused here.
    if (result != Z_OK || got != size) return false;
    out->resize(size);
    return true;
}

// Only the head is searched, so a large native player that holds the tag deeper in its bytes is
// not taken for a page.
bool IsWebPage(const std::vector<uint8_t>& bytes) {
    const std::string_view text = AsText(bytes);
    const size_t head = std::min<size_t>(text.size(), 4096);
    return text.substr(0, head).find(kGeneratorMeta) != std::string_view::npos;
}

bool ReadPageContainer(const std::vector<uint8_t>& page, const std::string& path, std::vector<uint8_t>* container,
                       std::string* error) {
    DataElement e;
    std::string why;
    if (!FindDataElement(AsText(page), kDataId, &e, &why)) {
        *error = path + ": a web page whose production is damaged: " + why;
        return false;
    }
    std::vector<uint8_t> raw;
    if (!DecodeBase64(reinterpret_cast<const char*>(page.data()) + e.textBegin, e.textEnd - e.textBegin, &raw)) {
        *error = path + ": a web page whose production is damaged: its data blocks are not base64 text";
        return false;
    }
    if (!e.deflate) {
        // Without deflate, the decoded bytes are the container itself, and their count must equal
        // data-bytes exactly.
        if (raw.size() != e.bytes) {
            *error = path + ": a web page whose production is damaged: " + std::to_string(raw.size()) +
                     " bytes of data blocks where " + std::to_string(e.bytes) + " were written";
            return false;
        }
        *container = std::move(raw);
        return true;
    }
    // The ratio test runs before Inflate allocates size + 1 bytes. With 1000 raw bytes, up to 1001
    // × 1032 = 1,033,032 stated bytes pass this test.
    if (e.bytes > (uint64_t(raw.size()) + 1) * kMaxInflateRatio || !Inflate(raw, size_t(e.bytes), container)) {
        *error = path + ": a web page whose production is damaged: its data blocks do not unpack to the " +
                 std::to_string(e.bytes) + " bytes written beside them";
        return false;
    }
    return true;
}

// Rebuilds the page from five runs: the text before the digits, the new size, the rest of the tag,
// the new base64 and everything from "</script>" on. The page is left untouched on any failure.
bool ReplacePageContainer(std::vector<uint8_t>& page, const std::vector<uint8_t>& container, std::string* error) {
    DataElement e;
    std::string why;
    if (!FindDataElement(AsText(page), kDataId, &e, &why)) {
        *error = "the web page's " + why;
        return false;
    }
    if (!e.deflate) {
        // Pages of this tool always say deflate; a page that does not is not one to patch blindly.
        *error = "the web page's data element is not compressed as this tool writes it";
        return false;
    }
    const std::vector<uint8_t> packed = Deflate(container);
    if (packed.empty()) {
        *error = "the data blocks could not be compressed";
        return false;
    }
    const std::string text = EncodeBase64(packed.data(), packed.size());
    const std::string size = std::to_string(container.size());
    std::vector<uint8_t> out;
    // Reserves about the right room; the old text's length is counted twice, so this only
    // over-reserves.
    out.reserve(page.size() + text.size());
    out.insert(out.end(), page.begin(), page.begin() + std::ptrdiff_t(e.bytesBegin));
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), page.begin() + std::ptrdiff_t(e.bytesEnd), page.begin() + std::ptrdiff_t(e.textBegin));
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), page.begin() + std::ptrdiff_t(e.textEnd), page.end());
    page = std::move(out);
    return true;
}

bool MakeWebPage(const std::string& pageTemplate, const std::vector<uint8_t>& wasm,
                 const std::vector<uint8_t>& container, std::vector<uint8_t>* page, std::string* error) {
    if (pageTemplate.find(kGeneratorMeta) == std::string::npos) {
        *error = "is not the web player's page template";
        return false;
    }
    if (wasm.size() < 8 || std::memcmp(wasm.data(), "\0asm", 4) != 0) {
        *error = "holds no WebAssembly module";
        return false;
    }
    // Both payloads are compressed at the highest level; an empty result means zlib failed.
    const std::vector<uint8_t> packedWasm = Deflate(wasm), packedData = Deflate(container);
    if (packedWasm.empty() || packedData.empty()) {
        *error = "cannot be compressed";
        return false;
    }
    // The markers are taken in order, and all of them stand in the markup before the scripts.
    std::string out, piece;
    size_t from = 0;
    // Each marker is filled once, in this order, because each search starts after the previous
    // marker. A later copy of a marker stays in the page as text.
    const std::pair<const char*, std::string> fills[] = {
        {"@INTRO_WASM_BYTES@", std::to_string(wasm.size())},
        {"@INTRO_WASM@", EncodeBase64(packedWasm.data(), packedWasm.size())},
        {"@INTRO_DATA_BYTES@", std::to_string(container.size())},
        {"@INTRO_DATA@", EncodeBase64(packedData.data(), packedData.size())},
    };
    for (const auto& [marker, value] : fills) {
        if (!TakeUpTo(pageTemplate, marker, &from, &piece)) {
            *error = std::string("has no ") + marker + " marker (not a page template of this version)";
            return false;
        }
        out += piece;
        out += value;
    }
    // Copies the template's tail after the last marker, including the scripts.
    out.append(pageTemplate, from, std::string::npos);
    page->assign(out.begin(), out.end());
    // The page must read back as written; anything else is a fault of the template.
    std::vector<uint8_t> back;
    std::string why;
    DataElement w;
    // Reads the page back through the same path that commands use: the container must match byte
    // for byte, while only the wasm's stated size is compared.
    if (!ReadPageContainer(*page, "page", &back, &why) || back != container ||
        !FindDataElement(AsText(*page), kWasmId, &w, &why) || w.bytes != wasm.size()) {
        *error = "gives a page that does not read back (" + why + ")";
        return false;
    }
    return true;
}

// Counts the file's bytes beyond the container's total size. A 2,000,000-byte file with a
// 1,318,948-byte container gives 681,052; a web page, or a file shorter than its container, gives
// 0.
uint64_t PlayerCodeBytes(const PlayerFile& player) {
    const uint64_t total = player.container.layout.totalSize;
    if (IsWebPage(player.bytes) || player.bytes.size() < total) return 0;
    return player.bytes.size() - total;
}
