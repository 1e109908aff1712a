// Productions on the authoring side: the container bytes, the named fields in them, the payload
// slots, manifests, and player executables that carry a container.
//
// A production is held as the container's own bytes (ContainerImage); every field and payload is
// read and written at its place in those bytes, so what introtool writes is exactly what the
// player reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "driver/layout.hpp"

// ---- Containers ------------------------------------------------------------------------------

struct ContainerImage {
    std::vector<uint8_t> bytes;
    ContainerLayout layout;
};

// An empty container: every label in place, every other byte zero.
ContainerImage NewContainer(uint32_t musicArea);
// The 8 label bytes of a block ("KLUV" + kind + NUL).
std::string BlockLabel(BlockId block);
// True when every label stands at its place for this layout.
bool LabelsIntact(const uint8_t* bytes, const ContainerLayout& layout);
// Wraps container bytes (taken from a file or a build) after checking their labels.
bool ContainerFromBytes(const uint8_t* bytes, size_t size, ContainerImage* out, std::string* error);

// ---- Fields --------------------------------------------------------------------------------------

enum class FieldType { Flag, Int, Float, Colour, Text };

struct FieldInfo {
    const char* name;     // lower-case words, as in `introtool set` and manifests
    BlockId block;
    uint32_t offset;
    FieldType type;
    int64_t minimum;      // for Int fields (Text: maximum bytes in `maximum`)
    int64_t maximum;
    bool writable;        // length words are written by their payload, not by hand
    const char* help;
    // Int fields the player plays in a way of its own outside usualMinimum..usualMaximum (but
    // inside minimum..maximum): build and set accept such a value with a warning, info and check
    // say what it does. `below` and `above` say it; both null where the field has no such range.
    int64_t usualMinimum = 0;
    int64_t usualMaximum = 0;
    const char* below = nullptr;
    const char* above = nullptr;
};

const std::vector<FieldInfo>& AllFields();
const FieldInfo* FindField(std::string_view name);
// What the player does with the field's value when it lies outside the field's usual range ("" when
// it does not, or the field has none): "modes above 4 draw no logo while its phase runs on".
std::string FieldValueEffect(const ContainerImage& image, const FieldInfo& field);
// The field's value as text (flags 0/1 or the stored number, colours 0x00BBGGRR hex).
std::string FieldValueText(const ContainerImage& image, const FieldInfo& field);
// Parses and stores a value; false with a message naming the field when it is refused.
bool SetFieldFromText(ContainerImage& image, const FieldInfo& field, std::string_view text, std::string* error);
void SetInt32(ContainerImage& image, BlockId block, uint32_t offset, int32_t value);
int32_t GetInt32(const ContainerImage& image, BlockId block, uint32_t offset);
void SetFloat32(ContainerImage& image, BlockId block, uint32_t offset, float value);
float GetFloat32(const ContainerImage& image, BlockId block, uint32_t offset);
std::string GetText(const ContainerImage& image, BlockId block, uint32_t offset, uint32_t fieldBytes);

// ---- Texts and payload slots --------------------------------------------------------------------

// Text slot k (1..4); a text of at most 1,023 bytes.
bool SetTextSlot(ContainerImage& image, int k, std::string_view text, std::string* error);
std::string GetTextSlot(const ContainerImage& image, int k);

enum class PackMode { Plain, Packed, Auto };

struct PayloadSlot {
    const char* name;          // font16, font32, logo, music, object, ball0..ball7, library
    BlockId block;
    uint32_t offset;           // first byte of the payload inside the block
    int64_t lengthOffset;      // the block's length word for this payload, or -1
    bool packable;
};

const std::vector<PayloadSlot>& AllPayloadSlots();
const PayloadSlot* FindPayloadSlot(std::string_view name);
uint32_t SlotCapacity(const ContainerImage& image, const PayloadSlot& slot);
// Writes a payload (packing it as asked), zeroing the rest of the slot and setting its length
// word. False, with both sizes in the message, when it does not fit.
bool WritePayload(ContainerImage& image, const PayloadSlot& slot, const std::vector<uint8_t>& data,
                  PackMode mode, std::string* error);
// The payload as stored, unpacked when packed. packed tells which it was. A plain payload's bytes
// are StoredPayloadBytes long.
std::vector<uint8_t> ReadPayload(const ContainerImage& image, const PayloadSlot& slot, bool* packed);
// Bytes the payload takes where it lies: its length word where the slot has one; else a plain
// image's own extent (MeasureImageFile); else what its checksum record covers; else the slot up to
// its last non-zero byte (a packed stream's length is not stored).
uint32_t StoredPayloadBytes(const ContainerImage& image, const PayloadSlot& slot);

// Where an image file at p (n bytes readable) ends by its own structure: a PNG after its IEND
// chunk, a bitmap at the file size its header states; end 0 when it is neither or does not end
// inside n. crcProblem names the first PNG chunk whose CRC fails, "" when all hold.
struct ImageExtent {
    size_t end = 0;
    std::string crcProblem;
};
ImageExtent MeasureImageFile(const uint8_t* p, size_t n);

// ---- Player files --------------------------------------------------------------------------------

// What a player file runs on: an ELF x86-64 Linux player, a Windows PE32+ (x86-64) or PE32
// (i686) player, or another file that merely holds a container (found by its labels).
enum class PlayerKind { Linux, Windows64, Windows32, Other };
// "linux", "windows-x64", "windows-x86" (as `introtool build --target` names them), "other".
const char* PlayerKindName(PlayerKind kind);

struct PlayerFile {
    std::vector<uint8_t> bytes;
    size_t containerOffset = 0;
    ContainerImage container;
    uint32_t mode = 0755;  // permission bits of the file
    PlayerKind kind = PlayerKind::Other;
};

// Bytes of the player that are not its data blocks (its code), for the size budget; 0 for a web
// page, whose container is stored compressed beside the player's code.
uint64_t PlayerCodeBytes(const PlayerFile& player);

// The .kluv section of a Windows executable (pe_file.cpp). ok is false with error set when the
// file is not a sound PE of a machine this project builds for, or has no such section.
struct PeKluv {
    bool ok = false;
    PlayerKind kind = PlayerKind::Other;
    size_t offset = 0;
    size_t size = 0;
    std::string error;
};
bool LooksLikePe(const std::vector<uint8_t>& bytes);  // starts with "MZ"
PeKluv FindPeKluvSection(const std::vector<uint8_t>& bytes);

// A sound library's image as the library block holds it (pe_file.cpp): the machine it is
// for (Windows64, Windows32, else Other), the name in its export table, and the music entry
// points it lacks of the six the player looks up. problem says what could not be read.
struct LibraryImageFacts {
    bool pe = false;
    PlayerKind kind = PlayerKind::Other;
    std::string name;
    std::vector<std::string> missing;
    std::string problem;
    // One line for info and check: "x86-64 library sound.dll, 35,840 bytes, the six music entry points".
    std::string Summary(size_t bytes) const;
};
LibraryImageFacts DescribeLibraryImage(const std::vector<uint8_t>& bytes);
// Puts our sound library (the file at `path`) into the library block of a player of `kind`. False,
// with a message naming the file, when it cannot be read or is not a library for that machine with
// the six music entry points.
bool PutSoundLibrary(ContainerImage& container, PlayerKind kind, const std::string& path, std::string* error);

// Reads a player and finds its container: the .kluv section of an ELF or PE player, else (any other
// file) the first settings label. A Windows executable that is damaged is refused.
bool ReadPlayerFile(const std::string& path, PlayerFile* out, std::string* error);
// True for bytes that are a player by their look: an ELF or PE file, a page written by
// `introtool web`, or any file holding the settings block's label.
bool LooksLikePlayer(const std::vector<uint8_t>& bytes);
bool ReadPlayerContainer(const std::string& path, std::vector<uint8_t>* container, std::string* error);
// Copies the container back into the player's bytes and writes the file through a new file that is
// renamed into place, keeping the permission bits.
bool WritePlayerFile(const std::string& path, PlayerFile& player, std::string* error);
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t mode,
                         std::string* error);
// What an input is, for the largest size that is read of it: a file past its kind's bound is
// refused by name and bound before it is read (a regular file by its size, anything else, such as
// a pipe or /dev/zero, after reading one byte past the bound), so no input can exhaust memory.
enum class InputKind { Player, Page, Font, Image, Module, Manifest, Text, Payload, PackInput, Archive };
uint64_t InputLimit(InputKind kind);
const char* InputKindName(InputKind kind);  // "a player", "a font", ...
// "-" is standard input.
bool ReadInputFile(const std::string& path, InputKind kind, std::vector<uint8_t>* out, std::string* error);
// ReadInputFile for a file of no particular kind (bounded as a payload).
bool ReadWholeFileBytes(const std::string& path, std::vector<uint8_t>* out, std::string* error);
// The bound for a payload slot's file: an image, a module, a text (the object) or a payload.
InputKind PayloadInputKind(const std::string& slotName);
// Renames from onto to, replacing a file that is there (Windows' rename would refuse).
bool RenameOver(const std::string& from, const std::string& to);
// Creates one folder (its parent exists); false with errno set on failure.
bool MakeFolder(const std::string& path);

// ---- Manifests -----------------------------------------------------------------------------------

// A manifest's text, bounded as a manifest; "-" is standard input. A manifest read from standard
// input, a pipe or a device names its files relative to the current folder (ManifestFolder).
bool ReadManifestText(const std::string& path, std::string* text, std::string* error);
std::string ManifestFolder(const std::string& path);
// True for text that parses as TOML (whether its values are good is ApplyManifest's to say).
bool LooksLikeManifest(const std::vector<uint8_t>& bytes);
// The manifest's own path and every file it names (texts, payloads, fonts), as paths relative to
// the current folder: the inputs of a run that reads it. A manifest that does not parse gives its
// own path alone.
std::vector<std::string> ManifestNamedFiles(const std::string& manifestPath);

// Applies a TOML manifest to a container: fields by name, texts, payload files (paths relative to
// the manifest's folder). Everything is checked before anything is changed; on failure the image
// is untouched and error says what is wrong, with the manifest's line where there is one.
// payloadFiles, when given, receives the file each payload slot was read from ("music" ->
// "dir/song.xm"), so later messages can name the file.
bool ApplyManifest(const std::string& manifestPath, ContainerImage& image, std::string* error,
                   std::map<std::string, std::string>* payloadFiles = nullptr);
// Writes the production as a manifest and payload files into a folder (payloads unpacked).
// leaveOut names fields and payload slots that are damaged: they are written as comments (a field)
// or as an empty slot with a comment (a payload), so the manifest builds from what is sound.
// ourLibrary: the library block holds our own sound DLL, which `build` puts in by default: the
// manifest leaves the slot out (with a comment), so a build for either Windows machine gets its own.
bool ExtractProduction(const ContainerImage& image, const std::string& folder, std::string* error,
                       const std::vector<std::string>& leaveOut = {}, bool ourLibrary = false);
