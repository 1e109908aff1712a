// Fonts named in a manifest by their font file rather than a finished image:
//   font16 = { ttf = "x.ttf", size = 16, style = { gradient = ["#FFE040", "#E04000"],
//              outline = "#202020", shadow = "#000040", pixel = false }, pack = true }
// built by the code of `introtool font` (results cached by the font's bytes and the style).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "production/production.hpp"

// True when a payload table names a font file (has a `ttf` key).
bool IsFontSpec(const toml::table& spec);
// Renders the font image for slot font16 or font32. Messages start with "manifest:line: ".
bool FontPayloadFromManifest(const std::string& manifest, const std::string& folder, const std::string& key,
                             const toml::table& spec, std::vector<uint8_t>* png, PackMode* mode, std::string* error);
