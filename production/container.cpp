// Container bytes and the named fields in them. The field table is the one place that gives every
// settings and parameter field a readable name, a type and a range; info, set, build and extract
// all go through it.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.hpp"
#include "production/production.hpp"
#include "production/validate.hpp"

namespace {

// Signed 32-bit bounds widened to int64_t so they can sit in the field table's range columns. A
// field whose minimum is kI32Min also takes unsigned bit patterns in SetFieldFromText.
constexpr int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX;

// Each entry gives the name, the block, the offset within that block's contents, the type, the
// minimum and maximum, whether it may be set by hand, and a description. Some Int entries add a
// usual range and the texts FieldValueEffect shows when a value falls below or above it. Flag,
// Float and Colour entries carry 0, 0 as their range, which their parsers never read. For the Text
// entry the maximum is its byte limit.
const std::vector<FieldInfo> kFields = {
    {"flag_starfield", BlockDAT, Settings::FlagStarfield, FieldType::Flag, 0, 0, true, "starfield on"},
    {"flag_scroller16", BlockDAT, Settings::FlagScroller16, FieldType::Flag, 0, 0, true, "16-pixel main scroller on (text 2)"},
    {"flag_scroller32", BlockDAT, Settings::FlagScroller32, FieldType::Flag, 0, 0, true, "32-pixel main scroller on (text 3)"},
    {"flag_border_bars", BlockDAT, Settings::FlagBorderBars, FieldType::Flag, 0, 0, true, "border bars on"},
    {"flag_moving_bars", BlockDAT, Settings::FlagMovingBars, FieldType::Flag, 0, 0, true, "moving bars on"},
    {"flag_colour_cycle", BlockDAT, Settings::FlagColourCycle, FieldType::Flag, 0, 0, true, "colour-cycling background on"},
    {"flag_music", BlockDAT, Settings::FlagMusic, FieldType::Flag, 0, 0, true, "music on"},
    {"flag_logo", BlockDAT, Settings::FlagLogo, FieldType::Flag, 0, 0, true, "logo on"},
    {"flag_top_line", BlockDAT, Settings::FlagTopLine, FieldType::Flag, 0, 0, true, "top text line on (text 1, 32-pixel font)"},
    {"flag_bottom_line", BlockDAT, Settings::FlagBottomLine, FieldType::Flag, 0, 0, true, "bottom text line on (text 4, 16-pixel font)"},
    {"flag_bobs", BlockDAT, Settings::FlagBobs, FieldType::Flag, 0, 0, true, "vector bobs on"},
    {"screen_mode", BlockDAT, Settings::ScreenMode, FieldType::Int, kI32Min, kI32Max, true, "0 or 1: a window (the picture is 640 x 480, stretched), 2: full screen", 0, 2,
     "the player takes it as a window (0)", "the player takes it as full screen (2)"},
    {"width", BlockDAT, Settings::Width, FieldType::Int, 1, 16384, true, "screen or window client width, pixels"},
    {"height", BlockDAT, Settings::Height, FieldType::Int, 1, 16384, true, "screen or window client height, pixels"},
    {"border_percent", BlockDAT, Settings::BorderPercent, FieldType::Int, 0, 100, true, "border size, percent of the display height"},
    {"window_style", BlockDAT, Settings::WindowStyle, FieldType::Int, kI32Min, kI32Max, true, "window bits: 0x40000 the window can be resized, 0x80000000 no title bar or border, 0x2 centre on the active window; other bits do nothing"},
    {"title", BlockDAT, Settings::Title, FieldType::Text, 0, 31, true, "window caption, UTF-8, at most 31 bytes"},
    {"star_count", BlockSTA, Starfield::Count, FieldType::Int, 0, 1000000, true, "number of stars"},
    {"star_layers", BlockSTA, Starfield::LayersOrSpeed, FieldType::Int, kI32Min, kI32Max, true, "2D (star_kind 0, 1): speed layers, 1..10; 3D (star_kind 2): speed / 10, any value", 1, 10,
     "a 2D starfield counts it as 1 layer", "a 2D starfield counts it as 10 layers"},
    {"star_kind", BlockSTA, Starfield::Kind, FieldType::Int, kI32Min, kI32Max, true, "0 2D, 1 2D turning, 2 3D", 0, 2,
     "the player takes it as 1 (a turning 2D starfield)", "the player takes it as 2 (a 3D starfield)"},
    {"star_per_frame", BlockSTA, Starfield::PerFrame, FieldType::Float, 0, 0, true, "turn per frame (kind 1) or rotation speed (3D)"},
    {"star_rotate_x", BlockSTA, Starfield::RotateX, FieldType::Flag, 0, 0, true, "3D: rotate about X"},
    {"star_rotate_y", BlockSTA, Starfield::RotateY, FieldType::Flag, 0, 0, true, "3D: rotate about Y"},
    {"star_rotate_z", BlockSTA, Starfield::RotateZ, FieldType::Flag, 0, 0, true, "3D: rotate about Z"},
    {"border_bar_colour", BlockRAS, 0, FieldType::Colour, 0, 0, true, "border bar colour, 0x00BBGGRR"},
    {"bar_count", BlockCOP, Copper::BarCount, FieldType::Int, 0, 99, true, "number of moving bars, 0..99 (each bar is a picture of its height x the display width; very many tall bars warn with the memory they take)"},
    {"bar_speed", BlockCOP, Copper::BarSpeed, FieldType::Int, kI32Min, kI32Max, true, "moving bar speed, phase units per frame"},
    {"bar_height", BlockCOP, Copper::BarHeight, FieldType::Int, kI32Min, 4096, true, "moving bar height, pixels, 1..4096", 1, 4096,
     "the bars are drawn 2 pixels high", nullptr},
    {"bar_colour", BlockCOP, Copper::BarColour, FieldType::Colour, 0, 0, true, "colour of the last moving bar, 0x00BBGGRR"},
    {"background_colour", BlockCOP, Copper::BackgroundColour, FieldType::Colour, 0, 0, true, "colour-cycle base colour, 0x00BBGGRR; 0xFFFFFFFF random"},
    {"top_line_scrolls", BlockTGI, TextLines::TopScrolls, FieldType::Flag, 0, 0, true, "top line scrolls (else still and centred)"},
    {"top_line_speed", BlockTGI, TextLines::TopSpeed, FieldType::Int, kI32Min, kI32Max, true, "top line speed, pixels per frame"},
    {"bottom_line_scrolls", BlockTGI, TextLines::BottomScrolls, FieldType::Flag, 0, 0, true, "bottom line scrolls (else still and centred)"},
    {"bottom_line_speed", BlockTGI, TextLines::BottomSpeed, FieldType::Int, kI32Min, kI32Max, true, "bottom line speed, pixels per frame"},
    {"wave16_amplitude", BlockTGI, TextLines::Wave16Amplitude, FieldType::Int, kI32Min, kI32Max, true, "16-pixel scroller wave amplitude, pixels"},
    {"wave16_speed", BlockTGI, TextLines::Wave16Speed, FieldType::Int, kI32Min, kI32Max, true, "16-pixel scroller wave speed (passed negated)"},
    {"wave32_amplitude", BlockTGI, TextLines::Wave32Amplitude, FieldType::Int, kI32Min, kI32Max, true, "32-pixel scroller wave amplitude, pixels"},
    {"wave32_speed", BlockTGI, TextLines::Wave32Speed, FieldType::Int, kI32Min, kI32Max, true, "32-pixel scroller wave speed"},
    {"music_length", BlockMUS, Music::Length, FieldType::Int, kI32Min, kI32Max, false, "bytes of the module as stored (written with the music payload)"},
    {"logo_mode", BlockLG0, Logo::Mode, FieldType::Int, kI32Min, kI32Max, true, "logo wobble mode: 0 still, 1..4 wobbles", 0, 4,
     "no logo is drawn, while its phase runs on", "no logo is drawn, while its phase runs on"},
    {"bob_offset_x", Block3DO, Bobs::OffsetX, FieldType::Int, kI32Min, kI32Max, true, "bob object X offset (windowed mode only)"},
    {"bob_offset_y", Block3DO, Bobs::OffsetY, FieldType::Int, kI32Min, kI32Max, true, "bob object Y offset (windowed mode only)"},
    {"bob_offset_z", Block3DO, Bobs::OffsetZ, FieldType::Int, kI32Min, kI32Max, true, "bob object Z offset"},
    {"bob_spin_z", Block3DO, Bobs::SpinZ, FieldType::Float, 0, 0, true, "rotation speed about Z, hundredths of a radian per frame"},
    {"bob_spin_y", Block3DO, Bobs::SpinY, FieldType::Float, 0, 0, true, "rotation speed about Y"},
    {"bob_spin_x", Block3DO, Bobs::SpinX, FieldType::Float, 0, 0, true, "rotation speed about X"},
    {"bob_object_length", Block3DO, Bobs::ObjectLength, FieldType::Int, kI32Min, kI32Max, false, "bytes of the object text as stored (written with the object payload)"},
};

// Takes an optional sign, then a magnitude that strtoull reads with base 0, so "0x1F" is hex, a
// leading 0 means octal, and anything else is decimal. Magnitudes above 0xFFFFFFFF are refused, so
// the result lies in -4294967295..4294967295 and callers narrow it to 32 bits themselves.
bool ParseInteger(std::string_view text, int64_t* out) {
    std::string s(text);
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const bool negative = s[0] == '-';
    const char* digits = s.c_str() + (negative || s[0] == '+' ? 1 : 0);
    // strtoull accepts a sign of its own and wraps negative input, so a second sign after the
    // first, as in "--5" or "+-5", is refused here, as is a bare sign.
    if (*digits == '\0' || *digits == '-' || *digits == '+') return false;
    const unsigned long long magnitude = std::strtoull(digits, &end, 0);
    // errno catches a magnitude beyond unsigned long long, and a non-NUL end catches trailing
    // characters such as "12px". For example, "0x80000000" passes as 2147483648.
    if (errno != 0 || *end != '\0' || magnitude > 0xFFFFFFFFull) return false;
    *out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace

// Builds the label as the first four prefix bytes, then the block kind, then an explicit NUL. The
// NUL is part of the bytes that NewContainer writes and LabelsIntact compares, kLabelBytes of
// them.
std::string BlockLabel(BlockId block) {
    std::string label(kLabelPrefix, 4);
    label += kBlockKinds[block];
    label.push_back('\0');
    return label;
}

// The layout follows from the music area size alone. Every byte starts at zero, so every field and
// slot begins as 0 or empty text, and only the block labels are written.
ContainerImage NewContainer(uint32_t musicArea) {
    ContainerImage image;
    image.layout = MakeLayout(musicArea);
    image.bytes.assign(image.layout.totalSize, 0);
    for (int b = 0; b < BlockCount; ++b) {
        const std::string label = BlockLabel(static_cast<BlockId>(b));
        std::memcpy(image.bytes.data() + image.layout.labelOffset[b], label.data(), kLabelBytes);
    }
    return image;
}

// Compares every block's label at the offset the layout expects. A single mismatch fails the whole
// container.
bool LabelsIntact(const uint8_t* bytes, const ContainerLayout& layout) {
    for (int b = 0; b < BlockCount; ++b) {
        const std::string label = BlockLabel(static_cast<BlockId>(b));
        if (std::memcmp(bytes + layout.labelOffset[b], label.data(), kLabelBytes) != 0) return false;
    }
    return true;
}

// The layout is recovered from the byte count alone, so a size with no matching layout is refused
// before any label is read. On failure *out is left as it was.
bool ContainerFromBytes(const uint8_t* bytes, size_t size, ContainerImage* out, std::string* error) {
    ContainerLayout layout;
    if (!LayoutFromSize(size, &layout) || !LabelsIntact(bytes, layout)) {
        *error = "the data blocks are damaged: a block label is missing or out of place";
        return false;
    }
    out->layout = layout;
    out->bytes.assign(bytes, bytes + size);
    return true;
}

const std::vector<FieldInfo>& AllFields() { return kFields; }

// Linear search by exact, case-sensitive name. An unknown name gives nullptr.
const FieldInfo* FindField(std::string_view name) {
    for (const FieldInfo& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

// Writes little-endian, with negative values stored as their two's-complement bits through the
// uint32_t cast. The offset is relative to the block's contents, not to the image.
void SetInt32(ContainerImage& image, BlockId block, uint32_t offset, int32_t value) {
    uint8_t* p = image.bytes.data() + image.layout.contentOffset[block] + offset;
    const uint32_t v = static_cast<uint32_t>(value);
    p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF, p[2] = (v >> 16) & 0xFF, p[3] = v >> 24;
}

// Reads through a span bounded by the block's content size. When ReadU32 has no value at that
// offset, 0 is returned instead.
int32_t GetInt32(const ContainerImage& image, BlockId block, uint32_t offset) {
    const ByteSpan contents{image.bytes.data() + image.layout.contentOffset[block], image.layout.contentSize[block]};
    return static_cast<int32_t>(ReadU32(contents, offset).value_or(0));
}

// The float's IEEE bits are copied unchanged into the same four little-endian bytes that an int
// field uses.
void SetFloat32(ContainerImage& image, BlockId block, uint32_t offset, float value) {
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    SetInt32(image, block, offset, bits);
}

// The reverse of SetFloat32: the stored bits are read as an int, then reinterpreted without
// conversion.
float GetFloat32(const ContainerImage& image, BlockId block, uint32_t offset) {
    const int32_t bits = GetInt32(image, block, offset);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The length is capped at fieldBytes - 1, so a field whose bytes hold no NUL still yields at most
// that many characters. The last byte is treated as the terminator's place.
std::string GetText(const ContainerImage& image, BlockId block, uint32_t offset, uint32_t fieldBytes) {
    const char* p = reinterpret_cast<const char*>(image.bytes.data() + image.layout.contentOffset[block] + offset);
    return std::string(p, strnlen(p, fieldBytes - 1));
}

std::string FieldValueEffect(const ContainerImage& image, const FieldInfo& field) {
    // The player tests a flag for zero only, so any other value switches its feature on; the colour
    // background, logo and bob flags are also added together to decide whether textured quads are set
    // up, which is why the value itself is shown rather than folded to 1.
    if (field.type == FieldType::Flag) {
        // An empty string means the value needs no remark.
        const int32_t v = GetInt32(image, field.block, field.offset);
        return v == 0 || v == 1 ? "" : "any value other than 0 counts as on";
    }
    // Only Int fields that carry a below or above text can have an effect to report. Every other
    // type reports nothing.
    if (field.type != FieldType::Int || (field.below == nullptr && field.above == nullptr)) return "";
    // A 3D starfield takes the layer field as its speed, where every value has its plain meaning.
    if (field.block == BlockSTA && field.offset == Starfield::LayersOrSpeed &&
        GetInt32(image, BlockSTA, Starfield::Kind) >= 2)
        return "";
    // For example, screen_mode 5 is above its usual maximum of 2 and yields "the player takes it
    // as full screen (2)". bar_height has no above text, so a value over 4096 yields nothing here.
    const int32_t v = GetInt32(image, field.block, field.offset);
    if (v < field.usualMinimum && field.below != nullptr) return field.below;
    if (v > field.usualMaximum && field.above != nullptr) return field.above;
    return "";
}

std::string FieldValueText(const ContainerImage& image, const FieldInfo& field) {
    char buffer[64];
    switch (field.type) {
    case FieldType::Text:
        // Title is the only Text field in the table, so its field width serves as the width here.
        return GetText(image, field.block, field.offset, Settings::TitleBytes);
    case FieldType::Float:
        // %.9g prints enough significant digits for a float to read back to the same bits.
        std::snprintf(buffer, sizeof buffer, "%.9g", GetFloat32(image, field.block, field.offset));
        return buffer;
    case FieldType::Colour:
        // The cast to uint32_t prints negative bit patterns as eight hex digits, so -1 shows as
        // 0xFFFFFFFF.
        std::snprintf(buffer, sizeof buffer, "0x%08X",
                      static_cast<uint32_t>(GetInt32(image, field.block, field.offset)));
        return buffer;
    case FieldType::Flag:
    case FieldType::Int:
        break;
    }
    return std::to_string(GetInt32(image, field.block, field.offset));
}

bool SetFieldFromText(ContainerImage& image, const FieldInfo& field, std::string_view text, std::string* error) {
    const std::string name = field.name;
    // Length fields are refused before any parsing, because their values are written together with
    // their payloads.
    if (!field.writable) {
        *error = name + " is written with its payload and cannot be set by hand";
        return false;
    }
    switch (field.type) {
    case FieldType::Text: {
        // The check counts bytes, not characters, so a multi-byte UTF-8 caption reaches the limit
        // sooner.
        if (text.size() > static_cast<size_t>(field.maximum)) {
            *error = name + " has " + std::to_string(text.size()) + " bytes; at most " +
                     std::to_string(field.maximum) + " fit";
            return false;
        }
        if (!IsUtf8(std::string(text))) {
            *error = name + " is not UTF-8 text (the window caption is shown as UTF-8)";
            return false;
        }
        if (text.find('\0') != std::string_view::npos) {
            *error = name + " may not contain a NUL character";
            return false;
        }
        uint8_t* p = image.bytes.data() + image.layout.contentOffset[field.block] + field.offset;
        // The whole field is cleared first, so a shorter new title leaves none of the old bytes
        // behind, and the zero after it terminates the text.
        std::memset(p, 0, Settings::TitleBytes);
        std::memcpy(p, text.data(), text.size());
        return true;
    }
    case FieldType::Float: {
        std::string s(text);
        char* end = nullptr;
        errno = 0;
        const float value = std::strtof(s.c_str(), &end);
        // On "", strtof leaves end pointing at the terminating NUL, so the end test alone would
        // accept an empty value. isfinite refuses "inf" and "nan", which strtof parses.
        if (s.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) {
            *error = name + " takes a finite number, not '" + s + "'";
            return false;
        }
        SetFloat32(image, field.block, field.offset, value);
        return true;
    }
    case FieldType::Flag: {
        // The word aliases are matched case-sensitively and replaced by digits before the numeric
        // parse.
        if (text == "true" || text == "on" || text == "yes") text = "1";
        if (text == "false" || text == "off" || text == "no") text = "0";
        int64_t value;
        // 0 or 1 as a rule; another whole number is kept (a warning says it counts as on), since a
        // production made elsewhere may hold one and the player defines what it does.
        if (!ParseInteger(text, &value) || value < INT32_MIN || value > INT32_MAX) {
            *error = name + " takes 0 or 1 (or on/off), not '" + std::string(text) + "'";
            return false;
        }
        SetInt32(image, field.block, field.offset, static_cast<int32_t>(value));
        return true;
    }
    case FieldType::Colour: {
        std::string s(text);
        // A leading '#' becomes "0x", so "#0000FF" is read as hex rather than refused.
        if (!s.empty() && s[0] == '#') s = "0x" + s.substr(1);
        int64_t value;
        // Both the signed and the unsigned spelling of a pattern are accepted. For example, -1 and
        // 0xFFFFFFFF store the same bits.
        if (!ParseInteger(s, &value) || value < kI32Min || value > 0xFFFFFFFFll) {
            *error = name + " takes a colour such as 0x00BBGGRR, not '" + std::string(text) + "'";
            return false;
        }
        SetInt32(image, field.block, field.offset, static_cast<int32_t>(static_cast<uint32_t>(value)));
        return true;
    }
    case FieldType::Int: {
        int64_t value;
        if (!ParseInteger(text, &value)) {
            *error = name + " takes a whole number, not '" + std::string(text) + "'";
            return false;
        }
        // Only fields whose minimum is kI32Min fold values in 2147483648..4294967295 to their
        // signed pattern. For example, 0x80000000 becomes INT32_MIN and passes the range test. For
        // width, whose minimum is 1, no fold happens and 0x80000000 fails the range test.
        if (value > kI32Max && field.minimum == kI32Min && value <= 0xFFFFFFFFll)
            value = static_cast<int32_t>(static_cast<uint32_t>(value));  // bit patterns such as 0x80000000
        if (value < field.minimum || value > field.maximum) {
            *error = name + " must lie in " + std::to_string(field.minimum) + ".." +
                     std::to_string(field.maximum) + ", not " + std::string(text);
            return false;
        }
        SetInt32(image, field.block, field.offset, static_cast<int32_t>(value));
        return true;
    }
    }
    // Reached only when the type matches no case above. It returns false and leaves *error unset.
    return false;
}

bool SetTextSlot(ContainerImage& image, int k, std::string_view text, std::string* error) {
    // kTextSlots bounds k. Slots are numbered from 1 at this interface.
    if (k < 1 || k > static_cast<int>(kTextSlots)) {
        *error = "there are text slots 1 to 4 only";
        return false;
    }
    // One byte of each slot is kept back so that the stored text always ends with a NUL.
    if (text.size() > kTextSlotBytes - 1) {
        *error = "text " + std::to_string(k) + " has " + std::to_string(text.size()) +
                 " bytes; at most 1023 fit";
        return false;
    }
    if (text.find('\0') != std::string_view::npos) {
        *error = "text " + std::to_string(k) + " may not contain a NUL character";
        return false;
    }
    // Slot k starts (k - 1) slot widths into the TXT contents. For example, k = 3 starts at 2 *
    // kTextSlotBytes.
    uint8_t* p = image.bytes.data() + image.layout.contentOffset[BlockTXT] + (k - 1) * kTextSlotBytes;
    // Clearing the whole slot removes any tail left by a longer earlier text.
    std::memset(p, 0, kTextSlotBytes);
    std::memcpy(p, text.data(), text.size());
    return true;
}

std::string GetTextSlot(const ContainerImage& image, int k) {
    // Expects k in 1..kTextSlots, the same numbering that SetTextSlot enforces.
    return GetText(image, BlockTXT, (k - 1) * kTextSlotBytes, kTextSlotBytes);
}
