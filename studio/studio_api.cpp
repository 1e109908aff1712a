// The studio's engine: the production layer and the player's driver on the headless back end,
// called by the studio page (studio/studio.js) through these C functions.
//
// The page keeps its files in emscripten's in-memory file system: the templates under
// /templates, the work (manifest.toml and the files it names) under a folder of its choosing. Every
// function takes paths there and answers with JSON text (valid until the next call of the same
// function); user data in it (titles, texts, file names, messages naming them) is escaped, bytes
// from 0x80 as \u0080..\u00FF, so the page gets back each byte as one character.
//
// The preview runs the driver as `introtool render` does (headless clock at the production's
// frame-rate cap) and stops it at the frame the page asks for: the frame hook waits there
// (studio_wait, unwound by ASYNCIFY) until the page asks for a later frame or ends the run.
#include <emscripten.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "platform/headless/headless.hpp"
#include "production/check.hpp"
#include "production/preview.hpp"
#include "production/production.hpp"
#include "production/validate.hpp"
#include "production/web_page.hpp"
#include "production/zip.hpp"

extern "C" void studio_wait();

namespace {

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string Json(int64_t n) { return std::to_string(n); }

const char* GroupOf(BlockId block) {
    switch (block) {
    case BlockDAT: return "Screen and effects";
    case BlockSTA: return "Starfield";
    case BlockRAS: return "Border bar";
    case BlockCOP: return "Bars and background";
    case BlockTGI: return "Text lines";
    case BlockMUS: return "Music";
    case BlockLG0: return "Logo";
    case Block3DO: return "Vector bobs";
    default: return "Other";
    }
}

const char* TypeName(FieldType type) {
    switch (type) {
    case FieldType::Flag: return "flag";
    case FieldType::Int: return "int";
    case FieldType::Float: return "float";
    case FieldType::Colour: return "colour";
    case FieldType::Text: return "text";
    }
    return "int";
}

struct ApiState {
    std::string answer;        // the last JSON answer of a function other than the preview's
    std::string previewAnswer;
    // The preview: the container it runs, the frame it stops at, the frame last shown as RGBA.
    std::vector<uint8_t> container;
    std::vector<uint8_t> nextContainer;
    int target = 0;
    int shown = -1;
    bool running = false;
    bool stopping = false;
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    std::vector<int16_t> audio;
};
ApiState api;

// emscripten's runtime starts with a umask that clears every permission bit, so the files the
// production layer writes (extract's manifest, exports) could not be read back; the usual one.
const mode_t kStartMask = umask(022);

const char* Answer(std::string text) {
    api.answer = std::move(text);
    return api.answer.c_str();
}

std::string Fail(const std::string& error) { return "{\"ok\":false,\"error\":" + Json(error) + "}"; }

// The template's container with the manifest applied, as `introtool check` and `build` make it.
bool Production(const std::string& manifest, const std::string& templatePath, PlayerFile* player,
                CheckOptions* options, std::string* error) {
    if (!ReadPlayerFile(templatePath, player, error)) return false;
    return ApplyManifest(manifest, player->container, error, options != nullptr ? &options->payloadFiles : nullptr);
}

std::string CheckJson(const CheckReport& report, uint64_t budget) {
    std::string messages, notes, rows;
    for (const CheckMessage& m : report.messages)
        messages += std::string(messages.empty() ? "" : ",") + "{\"error\":" + (m.error ? "true" : "false") +
                    ",\"text\":" + Json(m.text) + "}";
    for (const std::string& n : report.notes) notes += (notes.empty() ? "" : ",") + Json(n);
    for (const BudgetRow& r : report.rows)
        rows += std::string(rows.empty() ? "" : ",") + "{\"name\":" + Json(r.name) + ",\"used\":" + Json(int64_t(r.used)) +
                ",\"stored\":" + Json(int64_t(r.stored)) + ",\"capacity\":" + Json(int64_t(r.capacity)) + "}";
    // The table as `introtool check` prints it.
    std::string table;
    char* buffer = nullptr;
    size_t size = 0;
    if (std::FILE* out = open_memstream(&buffer, &size)) {
        PrintBudgetTable(out, report, budget);
        std::fclose(out);
        table.assign(buffer, size);
        std::free(buffer);
    }
    return "\"errors\":" + Json(report.Errors()) + ",\"warnings\":" + Json(report.Warnings()) + ",\"messages\":[" +
           messages + "],\"notes\":[" + notes + "],\"rows\":[" + rows + "],\"table\":" + Json(table);
}

void OnFrame(const Surface& frame, int index, void*) {
    api.shown = index;
    if (api.stopping || index < api.target) return;
    const std::vector<uint8_t> rgb = SurfaceToRgb(frame);
    api.width = frame.width;
    api.height = frame.height;
    api.rgba.resize(size_t(frame.width) * size_t(frame.height) * 4);
    for (size_t i = 0, n = size_t(frame.width) * size_t(frame.height); i < n; ++i) {
        api.rgba[i * 4] = rgb[i * 3];
        api.rgba[i * 4 + 1] = rgb[i * 3 + 1];
        api.rgba[i * 4 + 2] = rgb[i * 3 + 2];
        api.rgba[i * 4 + 3] = 255;
    }
    studio_wait();  // until the page asks for a later frame, or ends the run
    if (api.stopping) HeadlessPressButtonAfterFrames(index + 1);
}

}  // namespace

extern "C" {

// The settings fields as `introtool set --help` lists them, grouped by the block (effect) they
// belong to.
EMSCRIPTEN_KEEPALIVE const char* StudioFields() {
    std::string out = "[";
    for (const FieldInfo& f : AllFields()) {
        if (out.size() > 1) out += ",";
        out += "{\"name\":" + Json(f.name) + ",\"group\":" + Json(GroupOf(f.block)) + ",\"type\":" +
               Json(TypeName(f.type)) + ",\"minimum\":" + Json(f.minimum) + ",\"maximum\":" + Json(f.maximum) +
               ",\"writable\":" + (f.writable ? "true" : "false") + ",\"help\":" + Json(f.help);
        if (f.below != nullptr || f.above != nullptr)
            out += ",\"usualMinimum\":" + Json(f.usualMinimum) + ",\"usualMaximum\":" + Json(f.usualMaximum) +
                   ",\"below\":" + Json(f.below ? f.below : "") + ",\"above\":" + Json(f.above ? f.above : "");
        out += "}";
    }
    return Answer(out + "]");
}

// `introtool check MANIFEST --player TEMPLATE`: the manifest's error, or the check's messages,
// notes and budget table.
EMSCRIPTEN_KEEPALIVE const char* StudioCheck(const char* manifest, const char* templatePath, double budget) {
    PlayerFile player;
    CheckOptions options;
    std::string error;
    options.source = manifest;
    options.budgetBytes = budget > 0 ? uint64_t(budget) : 0;
    if (!Production(manifest, templatePath, &player, &options, &error)) return Answer(Fail(error));
    options.codeBytes = PlayerCodeBytes(player);
    const CheckReport report = CheckProduction(player.container, options);
    std::string warnings;
    for (const std::string& w : ProductionWarnings(player.container)) warnings += (warnings.empty() ? "" : ",") + Json(w);
    return Answer("{\"ok\":true," + CheckJson(report, options.budgetBytes) + ",\"valueWarnings\":[" + warnings + "]}");
}

// What each text can show with the manifest's fonts, for marking missing glyphs as one types.
EMSCRIPTEN_KEEPALIVE const char* StudioTexts(const char* manifest, const char* templatePath) {
    PlayerFile player;
    std::string error;
    if (!Production(manifest, templatePath, &player, nullptr, &error)) return Answer(Fail(error));
    std::string out;
    for (const TextGlyphs& t : TextGlyphCoverage(player.container)) {
        std::string shown;
        for (bool s : t.shown) shown += s ? '1' : '0';
        out += std::string(out.empty() ? "" : ",") + "{\"k\":" + Json(t.k) + ",\"effect\":" + Json(t.effect) +
               ",\"font\":" + Json(t.font) + ",\"fontDecodes\":" + (t.fontDecodes ? "true" : "false") +
               ",\"shown\":" + Json(shown) + "}";
    }
    return Answer("{\"ok\":true,\"texts\":[" + out + "]}");
}

// `introtool build MANIFEST --player TEMPLATE -o OUT` (target linux, windows-x64, windows-x86;
// soundLibrary is our sound DLL for a Windows target, "" for Linux), or `introtool web MANIFEST --player TEMPLATE -o OUT` (target web: pageTemplate and wasm are the
// web player's files). The same production code writes the same bytes.
EMSCRIPTEN_KEEPALIVE const char* StudioBuild(const char* manifest, const char* target, const char* templatePath,
                                             const char* soundLibrary, const char* pageTemplate, const char* wasmPath,
                                             const char* out) {
    PlayerFile player;
    CheckOptions options;
    std::string error;
    const std::string targetName = target;
    if (!Production(manifest, templatePath, &player, &options, &error)) return Answer(Fail(error));
    if (targetName == "web") {
        std::vector<uint8_t> page, templateBytes, wasm;
        if (!ReadInputFile(pageTemplate, InputKind::Page, &templateBytes, &error) ||
            !ReadInputFile(wasmPath, InputKind::Player, &wasm, &error))
            return Answer(Fail(error));
        if (!MakeWebPage(std::string(templateBytes.begin(), templateBytes.end()), wasm, player.container.bytes, &page,
                         &error) ||
            !WriteFileAtomically(out, page, 0644, &error))
            return Answer(Fail(error));
        return Answer("{\"ok\":true,\"bytes\":" + Json(int64_t(page.size())) + "}");
    }
    if (player.kind != PlayerKind::Other && targetName != PlayerKindName(player.kind))
        return Answer(Fail(std::string(templatePath) + ": is a " + PlayerKindName(player.kind) + " player, not a " +
                           targetName + " one"));
    // A Windows player's library block gets our sound DLL for its machine unless the manifest names
    // a library of its own, as `introtool build` does by default (--sound-library own).
    if (soundLibrary[0] != '\0' && options.payloadFiles.count("library") == 0 &&
        !PutSoundLibrary(player.container, player.kind, soundLibrary, &error))
        return Answer(Fail(error));
    options.playerKind = player.kind;
    options.source = manifest;
    options.codeBytes = PlayerCodeBytes(player);
    options.valueChecks = false;
    const CheckReport report = CheckProduction(player.container, options);
    if (report.Errors() > 0)
        return Answer("{\"ok\":false,\"error\":" + Json("not written: the check found errors") + "," +
                      CheckJson(report, 0) + "}");
    if (!WritePlayerFile(out, player, &error)) return Answer(Fail(error));
    return Answer("{\"ok\":true,\"bytes\":" + Json(int64_t(player.bytes.size())) + "}");
}

// `introtool extract FILE FOLDER --force`: a player or a page taken apart into manifest.toml and
// its files, damaged blocks named and left out.
namespace {
const char* Opened(const PlayerFile& player, const char* folder) {
    std::string error;
    const std::vector<BlockProblem> problems = ValidateContainer(player.container);
    std::vector<std::string> leaveOut;
    std::string list;
    for (const BlockProblem& p : problems) {
        if (!p.item.empty()) leaveOut.push_back(p.item);
        list += std::string(list.empty() ? "" : ",") + Json(p.block + ": " + p.problem + (p.item.empty() ? "" : " (left out)"));
    }
    if (!ExtractProduction(player.container, folder, &error, leaveOut)) return Answer(Fail(error));
    // The production as the page keeps it: field values, texts, and the file of each payload.
    std::string fields, texts, payloads;
    for (const FieldInfo& f : AllFields()) {
        if (!f.writable) continue;
        fields += std::string(fields.empty() ? "" : ",") + Json(f.name) + ":" + Json(FieldValueText(player.container, f));
    }
    for (int k = 1; k <= 4; ++k) texts += std::string(k == 1 ? "" : ",") + Json(GetTextSlot(player.container, k));
    for (const PayloadSlot& slot : AllPayloadSlots()) {
        bool packed = false;
        const std::vector<uint8_t> data = ReadPayload(player.container, slot, &packed);
        bool left = false;
        for (const std::string& l : leaveOut) left = left || l == slot.name;
        if (data.empty() || left) continue;
        payloads += std::string(payloads.empty() ? "" : ",") + Json(slot.name) + ":{\"packed\":" +
                    (packed ? "true" : "false") + "}";
    }
    return Answer("{\"ok\":true,\"kind\":" + Json(IsWebPage(player.bytes) ? "page" : PlayerKindName(player.kind)) +
                  ",\"musicArea\":" + Json(int64_t(player.container.layout.musicArea)) + ",\"problems\":[" + list +
                  "],\"fields\":{" + fields + "},\"texts\":[" + texts + "],\"payloads\":{" + payloads + "}}");
}
}  // namespace

EMSCRIPTEN_KEEPALIVE const char* StudioOpen(const char* path, const char* folder) {
    PlayerFile player;
    std::string error;
    if (!ReadPlayerFile(path, &player, &error)) return Answer(Fail(error));
    return Opened(player, folder);
}

// A manifest with its files opened as the production it makes on the template: the same record
// as StudioOpen's, so the page keeps every production the same way.
EMSCRIPTEN_KEEPALIVE const char* StudioOpenManifest(const char* manifest, const char* templatePath, const char* folder) {
    PlayerFile player;
    std::string error;
    if (!Production(manifest, templatePath, &player, nullptr, &error)) return Answer(Fail(error));
    return Opened(player, folder);
}

// `introtool zip MANIFEST -o OUT`: the production as one .zip of the manifest and its files.
EMSCRIPTEN_KEEPALIVE const char* StudioZip(const char* manifest, const char* out) {
    std::vector<uint8_t> zip;
    std::string error;
    if (!ZipProduction(manifest, &zip, &error) || !WriteFileAtomically(out, zip, 0644, &error)) return Answer(Fail(error));
    return Answer("{\"ok\":true,\"bytes\":" + Json(int64_t(zip.size())) + "}");
}

// A production .zip opened as introtool reads one (its files read inside the archive, named by
// it in messages), made on the template and answered as StudioOpen answers.
EMSCRIPTEN_KEEPALIVE const char* StudioOpenZip(const char* path, const char* templatePath, const char* folder) {
    std::vector<uint8_t> bytes;
    std::string manifest, error;
    if (!ReadInputFile(path, InputKind::Payload, &bytes, &error) || !OpenProductionZip(path, bytes, &manifest, &error))
        return Answer(Fail(error));
    PlayerFile player;
    if (!Production(manifest, templatePath, &player, nullptr, &error)) return Answer(Fail(error));
    return Opened(player, folder);
}

// ---- The preview ---------------------------------------------------------------------------------

// Makes the production the preview shows next: the manifest on the template. The page stops a
// running preview (StudioPreviewStop) and starts it again (StudioPreviewRun) to show it.
EMSCRIPTEN_KEEPALIVE const char* StudioPreviewLoad(const char* manifest, const char* templatePath) {
    PlayerFile player;
    std::string error;
    if (!Production(manifest, templatePath, &player, nullptr, &error)) {
        api.previewAnswer = Fail(error);
        return api.previewAnswer.c_str();
    }
    api.nextContainer = std::move(player.container.bytes);
    api.previewAnswer = "{\"ok\":true}";
    return api.previewAnswer.c_str();
}

// Runs the loaded production from frame 0 until it ends or is stopped, stopping at `target`
// (called asynchronously: it returns when the run is over, with the driver's exit code).
EMSCRIPTEN_KEEPALIVE int StudioPreviewRun(int target) {
    if (api.running || api.nextContainer.empty()) return -1;
    api.container = api.nextContainer;
    api.target = target;
    api.shown = -1;
    api.running = true;
    api.stopping = false;
    HeadlessReset();
    HeadlessPressButtonAfterFrames(INT_MAX);
    HeadlessSetFrameHook(&OnFrame, nullptr);
    const int code = RunIntro(api.container.data(), api.container.size());
    HeadlessSetFrameHook(nullptr, nullptr);
    api.running = false;
    return code;
}

// The frame to stop at next (later than the one shown; the page restarts the run to go back).
EMSCRIPTEN_KEEPALIVE void StudioPreviewSeek(int target) { api.target = target; }

// The run ends at the next frame without stopping again (the page wakes it after this).
EMSCRIPTEN_KEEPALIVE void StudioPreviewStop() { api.stopping = true; }

// The frame shown: its index, size and RGBA pixels (heap offset), as a small record of 4 ints.
EMSCRIPTEN_KEEPALIVE const int* StudioPreviewFrame() {
    static int record[4];
    record[0] = api.shown;
    record[1] = api.width;
    record[2] = api.height;
    record[3] = int(reinterpret_cast<uintptr_t>(api.rgba.data()));
    return record;
}

// Interleaved stereo 16-bit audio of the running production (the headless back end's sink):
// `frames` sample frames, at the heap offset returned; 0 when the production plays no music.
EMSCRIPTEN_KEEPALIVE const int16_t* StudioPreviewAudio(int frames) {
    api.audio.assign(size_t(frames > 0 ? frames : 0) * 2, 0);
    if (HeadlessRenderAudio(api.audio.data(), frames) == 0) return nullptr;
    return api.audio.data();
}

}  // extern "C"
