// The preflight check of a production: texts against what the fonts can show, payloads against
// their slots, the module through the built-in replayer, images, and the size budget of the
// player. `introtool check` prints its report, `build` runs it (errors stop the build), `info`
// prints the budget table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "production/production.hpp"

struct CheckMessage {
    bool error = false;  // false: a warning
    std::string text;
};

// One block of the container: bytes in use (payloads unpacked), bytes stored (payloads as they
// lie in the block, packed where packed), and the block's capacity.
struct BudgetRow {
    std::string name;
    uint64_t used = 0;
    uint64_t stored = 0;
    uint64_t capacity = 0;
};

struct CheckOptions {
    std::string source;        // the manifest or player named in messages
    uint64_t codeBytes = 0;    // the player's bytes outside the container (0: not known)
    uint64_t budgetBytes = 0;  // 0: no budget
    bool valueChecks = true;   // field values that only fail together, and the player's own readings
                               // of values (build reports these itself before the check)
    std::map<std::string, std::string> payloadFiles;  // slot name -> the file it came from, for messages
    PlayerKind playerKind = PlayerKind::Other;  // the player it goes into, when known (for the library)
};

struct CheckReport {
    std::vector<CheckMessage> messages;
    std::vector<std::string> notes;  // facts worth showing that are neither (the module's counts)
    std::vector<BudgetRow> rows;
    uint64_t codeBytes = 0;
    uint64_t storedBytes = 0;     // sum of the rows' stored bytes
    uint64_t containerBytes = 0;  // the container with every slot at full capacity
    int Errors() const;
    int Warnings() const;
};

CheckReport CheckProduction(const ContainerImage& image, const CheckOptions& options);
// The budget table: one line per block, then the totals and the budget when one was asked for.
void PrintBudgetTable(std::FILE* out, const CheckReport& report, uint64_t budgetBytes);
// "65536", "64k", "1.44M" (k = 1024, M = 1024 * 1024, with an optional trailing B or iB).
bool ParseByteSize(std::string_view text, uint64_t* bytes);
// Upper-cases a..z in every text slot (build --upper).
void UpperCaseTexts(ContainerImage& image);

// What each text can show: for text k (1..4), the effect and font that draw it, and per code
// 32..91 whether the font's cell has ink. Codes outside that range have no glyph in any font.
struct TextGlyphs {
    int k = 0;
    std::string effect;
    std::string font;
    bool fontDecodes = false;
    std::vector<bool> shown;  // index code - 32
};
std::vector<TextGlyphs> TextGlyphCoverage(const ContainerImage& image);
