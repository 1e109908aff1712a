// The studio page written by `introtool studio`: the studio's page template (its markup, script
// and engine glue, built beside the web player) with the files it works from put in as data
// elements before its scripts, each the base64 text of the file's zlib-compressed bytes (the
// browser's DecompressionStream('deflate') unpacks them):
//
//   <script class="studio-part" type="application/octet-stream" data-name="intro.exe"
//           data-encoding="deflate" data-bytes="1318948">eJzt...</script>
//
// The parts are the studio's engine (intro-studio.wasm), the template players `introtool build
// --target` copies (intro, intro.exe, intro32.exe) and the web player's page template and wasm
// that `introtool web` fills.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StudioPart {
    std::string name;  // the file's name (letters, digits, '.', '-' and '_' only)
    std::vector<uint8_t> bytes;
};

// What each piece takes of the page: its own bytes and the bytes of its element in the page.
struct StudioShare {
    std::string name;  // a part's name, or "page" for the markup, script and glue
    uint64_t bytes = 0;
    uint64_t stored = 0;
};

// False, with a message, when the template has no parts marker or a part cannot be compressed.
bool MakeStudioPage(const std::string& pageTemplate, const std::vector<StudioPart>& parts, std::vector<uint8_t>* page,
                    std::vector<StudioShare>* shares, std::string* error);
