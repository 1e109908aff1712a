// The preflight check. The validator (validate.cpp) holds every block against its slot; on top of
// that the check reads the texts as the player shows them, against the fonts that show them,
// loads the module through the built-in replayer, measures the fonts' grids and how full each
// slot is, and adds up the size budget. Each message names the source, the field or text, and the
// numbers. It changes nothing.
#include "production/check.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/bytes.hpp"
#include "platform/module_info.hpp"
#include "platform/platform.hpp"
#include "production/validate.hpp"

namespace {

constexpr int kFirstCode = 32;
constexpr int kLastCode = 91;
constexpr int kGlyphs = kLastCode - kFirstCode + 1;
constexpr int kFontWidth = 320;
constexpr int kShownPositions = 8;  // positions listed per character before "and N more"

// What one font image can show: the cells that lie inside it and the cells with ink.
struct FontGlyphs {
    bool present = false;
    bool decodes = false;
    int width = 0, height = 0;
    std::array<bool, kGlyphs> inside{};
    std::array<bool, kGlyphs> ink{};
};

struct TextUse {
    int k;
    uint32_t flag;
    const char* effect;
    int cell;
    const char* font;
};

constexpr TextUse kTextUses[] = {
    {1, Settings::FlagTopLine, "top text line", 32, "font32"},
    {2, Settings::FlagScroller16, "16-pixel scroller", 16, "font16"},
    {3, Settings::FlagScroller32, "32-pixel scroller", 32, "font32"},
    {4, Settings::FlagBottomLine, "bottom text line", 16, "font16"},
};

struct CheckState {
    const ContainerImage* image = nullptr;
    std::string source;
    CheckReport* report = nullptr;
    const std::map<std::string, std::string>* payloadFiles = nullptr;
};

// A payload in messages: its slot, and the file it was read from when a manifest named one.
std::string PayloadName(const CheckState& s, const std::string& slot) {
    const auto it = s.payloadFiles->find(slot);
    return it == s.payloadFiles->end() ? slot : slot + " (" + it->second + ")";
}

void Error(CheckState& s, const std::string& text) { s.report->messages.push_back({true, s.source + ": " + text}); }
void Warn(CheckState& s, const std::string& text) { s.report->messages.push_back({false, s.source + ": " + text}); }

bool FlagSet(const ContainerImage& image, uint32_t flag) { return GetInt32(image, BlockDAT, flag) != 0; }


std::string Hex2(unsigned c) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", c & 0xFFu);
    return text;
}

FontGlyphs ReadFontGlyphs(const std::vector<uint8_t>& data, int cell) {
    FontGlyphs f;
    f.present = !data.empty();
    DecodedImage decoded;
    if (!f.present || !DecodeImage(data.data(), data.size(), &decoded)) return f;
    f.decodes = true;
    f.width = decoded.width;
    f.height = decoded.height;
    const int columns = kFontWidth / cell;
    for (int n = 0; n < kGlyphs; ++n) {
        const int x0 = (n % columns) * cell, y0 = (n / columns) * cell;
        if (x0 + cell > decoded.width || y0 + cell > decoded.height) continue;
        f.inside[size_t(n)] = true;
        for (int y = y0; y < y0 + cell && !f.ink[size_t(n)]; ++y) {
            const uint8_t* row = decoded.rgb.data() + (size_t(y) * size_t(decoded.width) + size_t(x0)) * 3;
            for (int i = 0; i < cell * 3; ++i)
                if (row[i] != 0) {
                    f.ink[size_t(n)] = true;
                    break;
                }
        }
    }
    return f;
}

std::string CharacterName(unsigned c) {
    switch (c) {
    case '\t': return "tab (0x09)";
    case '\n': return "line feed (0x0A)";
    case '\r': return "carriage return (0x0D)";
    default: break;
    }
    if (c < 32 || c == 127) return "control byte " + Hex2(c);
    if (c >= 128) return "non-ASCII byte " + Hex2(c);
    return "'" + std::string(1, char(c)) + "' (code " + std::to_string(c) + ")";
}

std::string Positions(const std::vector<size_t>& at) {
    std::string out = at.size() == 1 ? "position " : "positions ";
    for (size_t i = 0; i < at.size() && i < size_t(kShownPositions); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(at[i]);
    }
    if (at.size() > size_t(kShownPositions)) out += " and " + std::to_string(at.size() - kShownPositions) + " more";
    return out;
}

void CheckText(CheckState& s, const TextUse& use, const FontGlyphs& font) {
    const std::string text = GetTextSlot(*s.image, use.k);
    const std::string name = "text" + std::to_string(use.k) + " (" + use.effect + ", " + use.font + ")";
    if (text.empty()) {
        Warn(s, name + " is empty: the " + use.effect + " shows nothing");
        return;
    }
    if (!font.decodes) {
        Warn(s, name + ": " + use.font + (font.present ? " does not decode" : " is empty") +
                    ", so the text draws nothing");
        return;
    }
    // Positions by byte, in the order the bytes first occur.
    std::map<unsigned, std::vector<size_t>> at;
    std::vector<unsigned> order;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned c = uint8_t(text[i]);
        if (at[c].empty()) order.push_back(c);
        at[c].push_back(i + 1);
    }
    bool nonAscii = false;
    std::vector<size_t> lower;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] >= 'a' && text[i] <= 'z') lower.push_back(i + 1);
    if (!lower.empty())
        Warn(s, name + ": " + std::to_string(lower.size()) + " lower-case letter" + (lower.size() == 1 ? "" : "s") +
                    " at " + Positions(lower) + ": the fonts hold capitals only and the player shows capitals " +
                    "(write capitals, or build with --upper)");
    // Every byte but NUL plays: a code whose cell lies outside the font (below 32, above 91, or
    // past the image's edge) takes its place in the line and draws nothing. Worth a warning, not
    // a refusal.
    for (unsigned c : order) {
        const std::string where = CharacterName(c) + " at " + Positions(at[c]);
        if (c >= 'a' && c <= 'z') continue;
        if (c < 32 || c == 127 || c >= 128) {
            nonAscii = nonAscii || c >= 128;
            Warn(s, name + ": " + where + " draws nothing: the fonts hold codes 32 to 91");
            continue;
        }
        if (c > unsigned(kLastCode)) {
            Warn(s, name + ": " + where + " is outside the codes 32 to 91 that the fonts hold; it draws nothing");
            continue;
        }
        const size_t n = c - kFirstCode;
        if (!font.inside[n]) {
            Warn(s, name + ": " + where + ": its cell lies outside " + use.font + " (" + std::to_string(font.width) +
                        " x " + std::to_string(font.height) + " pixels); it draws nothing");
        } else if (c != ' ' && !font.ink[n]) {
            Warn(s, name + ": " + where + ": " + use.font + " has no glyph for it (its cell is empty)");
        }
    }
    if (nonAscii)
        Warn(s, name + ": texts are single bytes; a letter written in UTF-8 takes two or more bytes, none of them in 32 to 91");
}

void CheckFontImage(CheckState& s, const char* slotName, int cell, const FontGlyphs& font) {
    if (!font.present || !font.decodes) return;  // an image that does not decode: the validator says so
    if (font.width != kFontWidth) {
        Error(s, std::string(slotName) + ": the image is " + std::to_string(font.width) + " pixels wide; a font image is " +
                     std::to_string(kFontWidth) + " pixels wide");
        return;
    }
    const int rows = (kGlyphs + kFontWidth / cell - 1) / (kFontWidth / cell);
    if (font.height < rows * cell) {
        int first = kLastCode + 1;
        for (int n = 0; n < kGlyphs; ++n)
            if (!font.inside[size_t(n)]) {
                first = kFirstCode + n;
                break;
            }
        Warn(s, std::string(slotName) + ": the image is " + std::to_string(font.height) + " pixels tall, less than the " +
                    std::to_string(rows * cell) + " of " + std::to_string(rows) + " rows of " + std::to_string(cell) +
                    "-pixel cells: codes " + std::to_string(first) + " to 91 draw nothing");
    }
}

// An XM module walked by its own sizes (header, patterns, instruments with their sample headers
// and sample data): where a file that stops short stops, and how many bytes of sample data it
// holds. The replayer loads a cut module and plays what is there, so neither shows otherwise.
struct XmWalk {
    std::string cutIn;  // "" when the whole structure lies inside the file
    uint64_t sampleBytes = 0;
};

XmWalk WalkXm(const std::vector<uint8_t>& m) {
    XmWalk walk;
    const ByteSpan span{m.data(), m.size()};
    const auto headerSize = ReadU32(span, 60);
    const auto patterns = ReadU16(span, 70), instruments = ReadU16(span, 72);
    if (!headerSize || !patterns || !instruments || !span.Has(60, *headerSize)) {
        walk.cutIn = "its header";
        return walk;
    }
    uint64_t at = 60 + uint64_t(*headerSize);
    for (unsigned p = 0; p < *patterns; ++p) {
        const auto length = ReadU32(span, at);
        const auto packedSize = ReadU16(span, at + 7);
        if (!length || !packedSize || !span.Has(at, uint64_t(*length) + *packedSize)) {
            walk.cutIn = "pattern " + std::to_string(p) + " of " + std::to_string(*patterns);
            return walk;
        }
        at += uint64_t(*length) + *packedSize;
    }
    for (unsigned i = 0; i < *instruments; ++i) {
        const std::string name = "instrument " + std::to_string(i + 1) + " of " + std::to_string(*instruments);
        const auto size = ReadU32(span, at);
        const auto samples = ReadU16(span, at + 27);
        const auto stated = samples && *samples > 0 ? ReadU32(span, at + 29) : std::optional<uint32_t>(40);
        if (!size || !samples || !stated || !span.Has(at, *size)) {
            walk.cutIn = name;
            return walk;
        }
        const uint64_t headerBytes = *stated == 0 ? 40 : *stated;  // 0 stands for the usual 40
        at += *size;
        uint64_t data = 0;
        for (unsigned k = 0; k < *samples; ++k) {
            const auto length = ReadU32(span, at + k * headerBytes);
            if (!length) {
                walk.cutIn = name + "'s sample headers";
                return walk;
            }
            data += *length;
        }
        at += *samples * headerBytes;
        if (!span.Has(at, data)) {
            walk.cutIn = name + "'s sample data";
            return walk;
        }
        at += data;
        walk.sampleBytes += data;
    }
    return walk;
}

void CheckModule(CheckState& s, const std::vector<uint8_t>& module, bool packed) {
    const bool musicOn = FlagSet(*s.image, Settings::FlagMusic);
    if (module.empty()) {
        if (musicOn) Warn(s, "music: the music flag is on but the slot is empty: the intro plays no music");
        return;
    }
    ModuleInfo info;
    if (!DescribeModule(module.data(), module.size(), &info)) {
        Error(s, "music: the module (" + Thousands(module.size()) + " bytes" + (packed ? " unpacked" : "") +
                     ") does not load in the built-in sound library");
        return;
    }
    char line[200];
    std::snprintf(line, sizeof line, "music: %.16s module, %d orders, %d patterns, %d instruments, %d samples, %d channels, %.1f s",
                  info.format.c_str(), info.orders, info.patterns, info.instruments, info.samples, info.channels,
                  info.seconds);
    s.report->notes.push_back(line);
    if (info.format != "xm") Warn(s, "music: the replayer reads it as '" + std::string(info.format.c_str()) + "', not as an XM module");
    const XmWalk walk = WalkXm(module);
    if (!walk.cutIn.empty())
        Warn(s, PayloadName(s, "music") + ": the module is cut short: its " + Thousands(module.size()) + " bytes end inside " +
                    walk.cutIn + "; what is missing plays as silence");
    else if (walk.sampleBytes == 0)
        Warn(s, PayloadName(s, "music") + ": the module holds no sample data: it plays silence");
    if (info.orders <= 0 || info.seconds <= 0.0) Warn(s, "music: the module has no song to play (0 orders or 0 seconds)");
    if (!musicOn) Warn(s, "music: a module is stored but the music flag is off");
}

// Line numbers as a list: "line 3", "lines 3, 7 and 2 more".
std::string Lines(const std::vector<size_t>& lines) {
    std::string out = lines.size() == 1 ? "line " : "lines ";
    for (size_t i = 0; i < lines.size() && i < size_t(kShownPositions); ++i) out += (i > 0 ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > size_t(kShownPositions)) out += " and " + std::to_string(lines.size() - kShownPositions) + " more";
    return out;
}

// One field of a bob line as the player reads it: leading spaces, a sign, then digits; false when
// there are no digits (the player reads 0).
bool ReadBobField(const std::string& field, long long* value) {
    size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    if (i >= field.size() || field[i] < '0' || field[i] > '9') return false;
    long long v = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) v = std::min(v * 10 + (field[i] - '0'), 1LL << 40);
    *value = negative ? -v : v;
    return true;
}

// The object text read line by line as the player reads it: lines that begin with DATA are bobs
// of six comma-separated integer fields; everything else is skipped, and a field without digits
// ("NaN", a word, a missing one) is 0. Text that holds no bob line, or bob lines with fields the
// player reads as 0 or balls it never draws, plays, but not as its author meant.
void CheckObject(CheckState& s, const std::vector<uint8_t>& data) {
    const std::string name = PayloadName(s, "object");
    const std::string text(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), data.size()));
    size_t bobs = 0, lineNumber = 0;
    std::vector<size_t> noNumber, offBall;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        const size_t first = line.find_first_not_of(' ');
        line = first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(' ') - first + 1);
        std::string head = line.substr(0, 4);
        for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (head != "DATA") continue;
        ++bobs;
        const std::string rest = line.substr(4);
        bool allNumbers = true;
        long long ball = 0;
        size_t at = 0;
        for (int f = 0; f < 6; ++f) {
            const size_t comma = at == std::string::npos ? std::string::npos : rest.find(',', at);
            const std::string field = at == std::string::npos ? "" : rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            at = comma == std::string::npos ? std::string::npos : comma + 1;
            long long value = 0;
            if (!ReadBobField(field, &value)) allNumbers = false;
            if (f == 3) ball = value;
        }
        if (!allNumbers) noNumber.push_back(lineNumber);
        if (ball < 0 || ball > 99) offBall.push_back(lineNumber);
    }
    if (bobs == 0) {
        Warn(s, name + ": none of its " + std::to_string(lineNumber) + " lines is a bob line (\"Data x, y, z, ball, scale, fade\"): no bobs are drawn");
        return;
    }
    if (!noNumber.empty())
        Warn(s, name + ": " + Lines(noNumber) + ": bob fields without a number (\"NaN\", a word, a missing field) are read as 0");
    if (!offBall.empty()) Warn(s, name + ": " + Lines(offBall) + ": ball numbers outside 0..99 draw nothing");
}

// A ball is drawn as a square quad, its bob's size on a side: an image that is not square is
// squeezed into one.
void CheckBall(CheckState& s, const std::string& slot, const std::vector<uint8_t>& data) {
    DecodedImage decoded;
    if (!DecodeImage(data.data(), data.size(), &decoded) || decoded.width == decoded.height) return;
    Warn(s, PayloadName(s, slot) + ": the image is " + std::to_string(decoded.width) + " x " + std::to_string(decoded.height) +
                " pixels; each bob is drawn as a square of its size, so this ball is squeezed into one");
}

// The library block: what it holds, and whether the Windows player it is in can call it (one
// that cannot plays through its built-in library instead, which is worth a warning). An image that
// is no library at all is the validator's error.
void CheckLibrary(CheckState& s, const std::vector<uint8_t>& data, PlayerKind player) {
    if (data.empty()) {
        s.report->notes.push_back("library: empty: a Windows player plays through its built-in library (or fmod.dll beside it)");
        return;
    }
    const LibraryImageFacts facts = DescribeLibraryImage(data);
    if (!facts.pe) return;
    s.report->notes.push_back("library: " + facts.Summary(data.size()));
    if (!facts.missing.empty())
        Warn(s, "library: it lacks " + facts.missing.front() + (facts.missing.size() > 1 ? " and more" : "") +
                    ": the player cannot call it and plays through its built-in library");
    const bool windows = player == PlayerKind::Windows64 || player == PlayerKind::Windows32;
    if (windows && facts.kind != player)
        Warn(s, std::string("library: it is not for the ") + PlayerKindName(player) +
                    " player it is in: the player cannot call it and plays through its built-in library");
}

// Each block against its slot (labels, stated sizes, packed streams, images, the module's header,
// field ranges) is the validator's work; the check reports what it finds and adds how full each
// slot is.
void CheckSlots(CheckState& s, bool valueChecks) {
    const ContainerImage& image = *s.image;
    for (const BlockProblem& p : ValidateContainer(image)) Error(s, p.block + ": " + p.problem);
    if (valueChecks) {
        for (const std::string& w : ProductionWarnings(image)) Warn(s, w);
    }
    for (const PayloadSlot& slot : AllPayloadSlots()) {
        const uint32_t capacity = SlotCapacity(image, slot);
        const uint64_t stored = StoredPayloadBytes(image, slot);
        if (stored > 0 && stored <= capacity && stored * 10 > uint64_t(capacity) * 9)
            Warn(s, std::string(slot.name) + ": " + Thousands(stored) + " of the slot's " + Thousands(capacity) +
                        " bytes in use (" + std::to_string(stored * 100 / capacity) + " %)");
    }
}

void AddRows(CheckState& s) {
    const ContainerImage& image = *s.image;
    CheckReport& r = *s.report;
    std::array<BudgetRow, BlockCount> rows{};
    // What each block holds, then its label (the label does not open the line: scripts that look
    // for a block's line in `info` by its label find the block list's line alone).
    static const char* const kHolds[BlockCount] = {"settings", "starfield", "border bar", "bars", "text lines",
                                                   "music", "font16", "font32", "logo", "texts",
                                                   "vector bobs", "library", "end mark"};
    for (int b = 0; b < BlockCount; ++b) {
        rows[size_t(b)].name = std::string(kHolds[b]) + " (KLUV" + kBlockKinds[b] + ")";
        rows[size_t(b)].capacity = image.layout.contentSize[b];
    }
    // Blocks of fields are used whole.
    for (BlockId b : {BlockDAT, BlockSTA, BlockRAS, BlockCOP, BlockTGI})
        rows[b].used = rows[b].stored = image.layout.contentSize[b];
    rows[BlockMUS].used = rows[BlockMUS].stored = 4;
    rows[BlockLG0].used = rows[BlockLG0].stored = 4;
    rows[Block3DO].used = rows[Block3DO].stored = 28;
    for (int k = 1; k <= int(kTextSlots); ++k) {
        const uint64_t n = GetTextSlot(image, k).size();
        rows[BlockTXT].used += n == 0 ? 0 : n + 1;
    }
    rows[BlockTXT].stored = rows[BlockTXT].used;
    for (const PayloadSlot& slot : AllPayloadSlots()) {
        bool packed = false;
        rows[slot.block].used += ReadPayload(image, slot, &packed).size();
        rows[slot.block].stored += StoredPayloadBytes(image, slot);
    }
    r.rows.assign(rows.begin(), rows.end() - 1);  // the end mark holds nothing
    r.storedBytes = 0;
    for (const BudgetRow& row : r.rows) r.storedBytes += row.stored;
    r.storedBytes += uint64_t(BlockCount) * kLabelBytes;
    r.containerBytes = image.layout.totalSize;
}

}  // namespace

int CheckReport::Errors() const {
    return int(std::count_if(messages.begin(), messages.end(), [](const CheckMessage& m) { return m.error; }));
}

int CheckReport::Warnings() const { return int(messages.size()) - Errors(); }

CheckReport CheckProduction(const ContainerImage& image, const CheckOptions& options) {
    CheckReport report;
    CheckState s{&image, options.source, &report, &options.payloadFiles};
    CheckSlots(s, options.valueChecks);

    std::array<FontGlyphs, 2> fonts;
    for (int i = 0; i < 2; ++i) {
        const char* name = i == 0 ? "font16" : "font32";
        const int cell = i == 0 ? 16 : 32;
        bool packed = false;
        fonts[size_t(i)] = ReadFontGlyphs(ReadPayload(image, *FindPayloadSlot(name), &packed), cell);
        CheckFontImage(s, name, cell, fonts[size_t(i)]);
    }
    for (const TextUse& use : kTextUses)
        if (FlagSet(image, use.flag)) CheckText(s, use, fonts[use.cell == 16 ? 0 : 1]);

    for (const PayloadSlot& slot : AllPayloadSlots()) {
        const std::string name = slot.name;
        bool packed = false;
        const std::vector<uint8_t> data = ReadPayload(image, slot, &packed);
        if (name == "music") CheckModule(s, data, packed);
        if (name == "library") CheckLibrary(s, data, options.playerKind);
        if (name == "logo" && data.empty() && FlagSet(image, Settings::FlagLogo))
            Warn(s, "logo: the logo flag is on but the slot is empty: no logo is drawn");
        if (name == "object" && data.empty() && FlagSet(image, Settings::FlagBobs))
            Warn(s, "object: the vector-bob flag is on but the object slot is empty: no bobs are drawn");
        if (name == "object" && !data.empty()) CheckObject(s, data);
        if (name.rfind("ball", 0) == 0 && !data.empty()) CheckBall(s, name, data);
    }

    AddRows(s);
    report.codeBytes = options.codeBytes;
    if (options.budgetBytes > 0) {
        const uint64_t total = report.codeBytes + report.storedBytes;
        if (total > options.budgetBytes)
            Error(s, "the player takes " + Thousands(total) + " bytes (code " + Thousands(report.codeBytes) + " + data " +
                         Thousands(report.storedBytes) + "), " + Thousands(total - options.budgetBytes) +
                         " over the budget of " + Thousands(options.budgetBytes));
    }
    return report;
}

void PrintBudgetTable(std::FILE* out, const CheckReport& r, uint64_t budgetBytes) {
    std::fprintf(out, "Budget (bytes; used: payloads unpacked, stored: as they lie in the player):\n");
    std::fprintf(out, "  %-22s %11s %11s %11s %7s\n", "block", "used", "stored", "capacity", "full");
    for (const BudgetRow& row : r.rows)
        std::fprintf(out, "  %-22s %11s %11s %11s %6.1f%%\n", row.name.c_str(), Thousands(row.used).c_str(),
                     Thousands(row.stored).c_str(), Thousands(row.capacity).c_str(),
                     row.capacity == 0 ? 0.0 : 100.0 * double(row.stored) / double(row.capacity));
    const uint64_t total = r.codeBytes + r.storedBytes;
    std::fprintf(out, "  data stored %s bytes (labels included) of a %s-byte container\n", Thousands(r.storedBytes).c_str(),
                 Thousands(r.containerBytes).c_str());
    if (r.codeBytes > 0)
        std::fprintf(out, "  player: code %s + data %s = %s bytes (the file, with every slot at full size: %s)\n",
                     Thousands(r.codeBytes).c_str(), Thousands(r.storedBytes).c_str(), Thousands(total).c_str(),
                     Thousands(r.codeBytes + r.containerBytes).c_str());
    if (budgetBytes > 0)
        std::fprintf(out, "  budget %s bytes: %s %s\n", Thousands(budgetBytes).c_str(),
                     total <= budgetBytes ? "fits with" : "over by",
                     Thousands(total <= budgetBytes ? budgetBytes - total : total - budgetBytes).c_str());
}

bool ParseByteSize(std::string_view text, uint64_t* bytes) {
    std::string t(text);
    while (!t.empty() && (t.back() == 'B' || t.back() == 'b')) t.pop_back();
    if (!t.empty() && (t.back() == 'i' || t.back() == 'I')) t.pop_back();
    double unit = 1;
    if (!t.empty()) {
        const char u = t.back();
        if (u == 'k' || u == 'K') unit = 1024;
        else if (u == 'm' || u == 'M') unit = 1024.0 * 1024.0;
        else if (u == 'g' || u == 'G') unit = 1024.0 * 1024.0 * 1024.0;
        if (unit > 1) t.pop_back();
    }
    if (t.empty()) return false;
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(t, &used);
    } catch (...) {
        return false;
    }
    if (used != t.size() || !(value > 0) || value * unit > 1e15) return false;
    *bytes = uint64_t(value * unit);
    return *bytes > 0;
}

void UpperCaseTexts(ContainerImage& image) {
    for (int k = 1; k <= int(kTextSlots); ++k) {
        std::string text = GetTextSlot(image, k);
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        std::string error;
        SetTextSlot(image, k, text, &error);  // same length: cannot fail
    }
}

std::vector<TextGlyphs> TextGlyphCoverage(const ContainerImage& image) {
    std::vector<TextGlyphs> out;
    for (const TextUse& use : kTextUses) {
        bool packed = false;
        const FontGlyphs font = ReadFontGlyphs(ReadPayload(image, *FindPayloadSlot(use.font), &packed), use.cell);
        TextGlyphs t;
        t.k = use.k;
        t.effect = use.effect;
        t.font = use.font;
        t.fontDecodes = font.decodes;
        for (int n = 0; n < kGlyphs; ++n) t.shown.push_back(font.inside[size_t(n)] && font.ink[size_t(n)]);
        out.push_back(std::move(t));
    }
    return out;
}
