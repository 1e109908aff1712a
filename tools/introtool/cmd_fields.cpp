// The commands that read and patch fields: container (assemble data blocks from a manifest, used
// by the build), info and set.
#include <cstdint>
#include <cstdio>

#include "tools/introtool/commands.hpp"
#include "production/check.hpp"
#include "production/files.hpp"
#include "production/production.hpp"
#include "production/validate.hpp"
#include "production/web_page.hpp"

namespace {

// Builds the help footer for set from AllFields: one line per field with its name padded to 20
// columns, its help, a range note, the usual-range notes and a read-only mark, then a closing
// paragraph.
std::string FieldList() {
    std::string out = "Fields:\n";
    for (const FieldInfo& f : AllFields()) {
        // The range build and set hold the value to, where the help does not give it already.
        std::string range;
        const std::string help = f.help;
        // Only flags and writable integer fields get a range note. An integer field gets one only
        // when a bound is tighter than the int32 limits and its help does not already contain
        // "..". For example, minimum 0 and maximum 255 give " (0..255)"; read-only and text fields
        // get none.
        if (f.type == FieldType::Flag) range = " (0 or 1)";
        else if (f.type == FieldType::Int && f.writable && (f.minimum > INT32_MIN || f.maximum < INT32_MAX) &&
                 help.find("..") == std::string::npos)
            range = " (" + std::to_string(f.minimum) + ".." + std::to_string(f.maximum) + ")";
        // What the player does with the values it plays in a way of its own.
        if (f.below != nullptr) range += "; below " + std::to_string(f.usualMinimum) + ": " + f.below;
        if (f.above != nullptr) range += "; above " + std::to_string(f.usualMaximum) + ": " + f.above;
        // The warning note is added once after both notes, so a field with both reads "; below A:
        // ...; above B: ... (accepted with a warning)".
        if (f.below != nullptr || f.above != nullptr) range += " (accepted with a warning)";
        // snprintf cuts a longer line at 399 characters rather than writing past the buffer.
        char line[400];
        std::snprintf(line, sizeof line, "  %-20s %s%s%s\n", f.name, f.help, range.c_str(), f.writable ? "" : " (read-only)");
        out += line;
    }
    out += "\nValues outside a field's range are refused by set and build alike. Values the player plays in\n"
           "a way of its own (below or above a field's usual range, as listed) and moving bars that would\n"
           "take much memory are accepted with a warning that says what they do.\n";
    return out;
}

// Splits at the first '=', so the value may hold more '=': "title=a=b" gives name "title" and
// value "a=b". A missing '=' or an empty name is refused. An empty value, as in "speed=", passes
// here and is left to SetFieldFromText.
bool ParseAssignment(const std::string& text, std::string* name, std::string* value) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    *name = text.substr(0, eq);
    *value = text.substr(eq + 1);
    return true;
}

// Applies the assignments one by one, in the order given, to the same image. A malformed
// assignment or unknown name is a usage error; a value the field refuses is reported with
// SetFieldFromText's own message.
void ApplyAssignments(ContainerImage& image, const std::vector<std::string>& assignments) {
    for (const std::string& a : assignments) {
        std::string name, value, error;
        if (!ParseAssignment(a, &name, &value)) UsageFail("'" + a + "' is not FIELD=VALUE");
        const FieldInfo* field = FindField(name);
        if (field == nullptr) UsageFail("unknown field '" + name + "' (introtool set --help lists them)");
        if (!SetFieldFromText(image, *field, value, &error)) Fail(error);
    }
}

}  // namespace

// Only prints, one stderr line per warning; it refuses nothing, as the set footer promises for
// values outside the usual range.
void CheckProductionValues(const ContainerImage& image) {
    for (const std::string& w : ProductionWarnings(image)) std::fprintf(stderr, "introtool: warning: %s\n", w.c_str());
}

// The CLI11 options write into function-level statics because the callback lambda captures nothing
// and runs after parsing, long after this function returns.
void RegisterContainerCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("container", "Assemble the data blocks of a manifest into a raw container file");
    // In CLI11 an empty group name keeps the subcommand out of the help listing while it can still
    // be run.
    cmd->group("");  // used by the build, not by authors
    static std::string manifest, out;
    static uint32_t musicArea = kDefaultMusicArea;
    static std::vector<std::string> sets;
    cmd->add_option("manifest", manifest, "production manifest (TOML)")->required();
    cmd->add_option("-o,--output", out, "container file to write")->required();
    cmd->add_option("--music-area", musicArea, "capacity of the music area, bytes");
    cmd->add_option("--set", sets, "FIELD=VALUE applied after the manifest");
    // The order matters. Outputs are checked against the manifest's files before any work. The
    // manifest is applied before --set, so command-line values override it. Warnings come after
    // both, so they judge the final values. Then the file is written atomically with mode 0644.
    cmd->callback([] {
        ContainerImage image = NewContainer(musicArea);
        std::string error;
        if (!CheckOutputs(ManifestNamedFiles(manifest), {out}, &error)) Fail(error);
        if (!ApplyManifest(manifest, image, &error)) Fail(error);
        ApplyAssignments(image, sets);
        CheckProductionValues(image);
        if (!WriteFileAtomically(out, image.bytes, 0644, &error)) Fail(error);
    });
}

// Reads a player and prints, in turn, its blocks, fields, text slots, payloads, budget table and
// any damaged blocks.
void RegisterInfoCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("info", "Show the data blocks, fields, texts and payloads of a player");
    static std::string file;
    cmd->add_option("file", file, "player executable")->required();
    cmd->callback([] {
        PlayerFile player;
        std::string error;
        if (!ReadPlayerFile(file, &player, &error)) Fail(error);
        const ContainerImage& c = player.container;
        // The two headers differ because a web page stores the container compressed. Its block
        // offsets are within the container, while an executable's are offsets in the file.
        if (IsWebPage(player.bytes))  // the container is stored compressed; offsets below are its own
            std::printf("%s: web page, container of %u bytes stored compressed, music area %u bytes\n\nBlocks:\n",
                        file.c_str(), c.layout.totalSize, c.layout.musicArea);
        else
            std::printf("%s: %s player, container at file offset %zu, %u bytes, music area %u bytes\n\nBlocks:\n",
                        file.c_str(), PlayerKindName(player.kind), player.containerOffset, c.layout.totalSize,
                        c.layout.musicArea);
        // Each block offset is the container offset plus the label offset: a container at 4096
        // with a label at 16 prints 4112.
        for (int b = 0; b < BlockCount; ++b)
            std::printf("  KLUV%-3s  offset %9zu  size %7u\n", kBlockKinds[b],
                        player.containerOffset + c.layout.labelOffset[b], c.layout.contentSize[b]);
        std::printf("\nFields:\n");
        for (const FieldInfo& f : AllFields()) {
            // Text fields are quoted and escaped. Other fields show their effect in parentheses
            // only when FieldValueEffect is non-empty.
            const std::string v = FieldValueText(c, f), effect = FieldValueEffect(c, f);
            if (f.type == FieldType::Text) std::printf("  %-20s \"%s\"\n", f.name, EscapeForDisplay(v).c_str());
            else if (!effect.empty()) std::printf("  %-20s %s  (%s)\n", f.name, v.c_str(), effect.c_str());
            else std::printf("  %-20s %s\n", f.name, v.c_str());
        }
        std::printf("\nTexts:\n");
        // Text slots are numbered 1 to 4. The byte count is the full size, but only the first 60
        // bytes are shown, with "..." when there are more.
        for (int k = 1; k <= 4; ++k) {
            const std::string t = GetTextSlot(c, k);
            std::printf("  text%d  %4zu bytes  \"%s%s\"\n", k, t.size(), EscapeForDisplay(t.substr(0, 60)).c_str(),
                        t.size() > 60 ? "..." : "");
        }
        std::printf("\nPayloads:\n");
        for (const PayloadSlot& slot : AllPayloadSlots()) {
            // A damaged payload shows only its first problem and is not read; the loop moves on to
            // the next slot.
            const std::vector<BlockProblem> damage = ValidatePayload(c, slot);
            if (!damage.empty()) {
                std::printf("  %-8s damaged: %s (slot %u bytes)\n", slot.name, damage.front().problem.c_str(),
                            SlotCapacity(c, slot));
                continue;
            }
            bool packed = false;
            const std::vector<uint8_t> data = ReadPayload(c, slot, &packed);
            // An empty payload and a present one both show the slot capacity, so the free room can
            // be seen.
            if (data.empty()) std::printf("  %-8s empty (slot %u bytes)\n", slot.name, SlotCapacity(c, slot));
            else if (slot.block == BlockDLL)  // what the library is, not only how big
                std::printf("  %-8s %s (slot %u bytes)\n", slot.name,
                            DescribeLibraryImage(data).Summary(data.size()).c_str(), SlotCapacity(c, slot));
            else std::printf("  %-8s %7zu bytes%s (slot %u bytes)\n", slot.name, data.size(),
                             packed ? ", stored packed" : "", SlotCapacity(c, slot));
        }
        // The budget table needs the player's code size and kind besides the container, so they
        // are passed in the options.
        CheckOptions options;
        options.source = file;
        options.codeBytes = PlayerCodeBytes(player);
        options.playerKind = player.kind;
        std::printf("\n");
        PrintBudgetTable(stdout, CheckProduction(c, options), 0);
        // Damage is listed on stdout with the rest of the report, and a one-line count follows on
        // stderr.
        const std::vector<BlockProblem> problems = ValidateContainer(c);
        if (!problems.empty()) {
            std::printf("\nDamaged blocks:\n");
            for (const BlockProblem& p : problems) std::printf("  %s: %s\n", p.block.c_str(), p.problem.c_str());
            std::fflush(stdout);  // the list first, whole, where both streams share one terminal or pipe
            std::fprintf(stderr, "introtool: %s: %zu problem%s in its data blocks (listed under \"Damaged blocks\")\n",
                         file.c_str(), problems.size(), problems.size() == 1 ? "" : "s");
        }
    });
}

// Reads the player, applies the assignments to its container, prints warnings and writes the
// player back to the same path.
void RegisterSetCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand("set", "Patch fields of a built player in place");
    static std::string file;
    static std::vector<std::string> assignments;
    cmd->add_option("file", file, "player executable")->required();
    cmd->add_option("assignments", assignments, "FIELD=VALUE ...")->required();
    // The footer is built once, when the command is registered, from the field table.
    cmd->footer(FieldList());
    cmd->callback([] {
        if (file == "-") Fail("set patches a player file in place; standard input cannot be patched");
        PlayerFile player;
        std::string error;
        if (!ReadPlayerFile(file, &player, &error)) Fail(error);
        ApplyAssignments(player.container, assignments);
        CheckProductionValues(player.container);
        // This is called only after the assignments and warnings, just before the write to the
        // file that was read.
        AllowWritingInput(file);  // set patches its own input
        if (!WritePlayerFile(file, player, &error)) Fail(error);
    });
}
