// Manifest font entries: the keys of a `ttf` payload table checked one by one (each message names
// the manifest's line and the key), then the font rendered and encoded. The rendered image is
// cached under the font file's bytes, the cell and the style, so a preview rebuild after an edit
// elsewhere does not render the font again.
#include "production/manifest_font.hpp"

#include "production/build_cache.hpp"
#include "production/font.hpp"

namespace {

std::string Where(const std::string& manifest, const toml::node& node) {
    const auto& source = node.source();
    if (source.begin.line == 0) return manifest + ": ";
    return manifest + ":" + std::to_string(source.begin.line) + ": ";
}

bool ColourValue(const std::string& manifest, const std::string& what, const toml::node& node, uint32_t* colour,
                 std::string* error) {
    // A node that is not a string and a string that ParseFontColour rejects both reach the same
    // message, so either mistake reads the same to the user.
    if (node.is_string() && ParseFontColour(node.as_string()->get(), colour)) return true;
    *error = Where(manifest, node) + what + " takes a colour as \"#RRGGBB\" or \"0x00BBGGRR\"";
    return false;
}

// Fills style key by key and stops at the first bad key, leaving its message in error. By then
// style may already be partly filled.
bool ReadStyle(const std::string& manifest, const std::string& key, const toml::node& node, FontStyle* style,
               std::string* error) {
    const toml::table* t = node.as_table();
    if (t == nullptr) {
        *error = Where(manifest, node) + key + ".style takes a table { gradient = [...], outline = ..., shadow = ..., pixel = ... }";
        return false;
    }
    for (const auto& [k, v] : *t) {
        const std::string name(k.str()), what = key + ".style." + name;
        if (name == "gradient") {
            const toml::array* a = v.as_array();
            // The gradient needs at least two colours: ["#FFE040"] fails here before any colour is
            // parsed. The colours are appended in array order.
            if (a == nullptr || a->size() < 2) {
                *error = Where(manifest, v) + what + " takes two or more colours, top to bottom";
                return false;
            }
            for (const toml::node& c : *a) {
                uint32_t colour = 0;
                if (!ColourValue(manifest, what, c, &colour, error)) return false;
                style->gradient.push_back(colour);
            }
        } else if (name == "outline" || name == "shadow") {
            // Outline and shadow share one parse. The key's name picks which colour field takes
            // the value and which flag turns on, so naming the key alone enables that effect.
            uint32_t colour = 0;
            if (!ColourValue(manifest, what, v, &colour, error)) return false;
            (name == "outline" ? style->outlineColour : style->shadowColour) = colour;
            (name == "outline" ? style->outline : style->shadow) = true;
        } else if (name == "pixel") {
            if (!v.is_boolean()) {
                *error = Where(manifest, v) + what + " takes true or false";
                return false;
            }
            style->pixel = v.as_boolean()->get();
        } else {
            *error = Where(manifest, v) + "unknown key '" + name + "' in " + key + ".style (gradient, outline, shadow, pixel)";
            return false;
        }
    }
    return true;
}

// Writes the cell and every style field as text between colons. For example, cell 16, gradient {1,
// 2}, no outline, no shadow and pixel off give "font:16:1,2,:00:00:0:".
std::string StyleKey(const FontStyle& s, int cell) {
    std::string key = "font:" + std::to_string(cell) + ":";
    for (uint32_t c : s.gradient) key += std::to_string(c) + ",";
    key += ":" + std::to_string(s.outline) + std::to_string(s.outlineColour) + ":" + std::to_string(s.shadow) +
           std::to_string(s.shadowColour) + ":" + std::to_string(s.pixel) + ":";
    return key;
}

}  // namespace

bool IsFontSpec(const toml::table& spec) { return spec.contains("ttf"); }

bool FontPayloadFromManifest(const std::string& manifest, const std::string& folder, const std::string& key,
                             const toml::table& spec, std::vector<uint8_t>* png, PackMode* mode, std::string* error) {
    // Only font16 and font32 map to a cell size. Any other key gives 0 and is refused.
    const int cell = key == "font16" ? 16 : key == "font32" ? 32 : 0;
    if (cell == 0) {
        *error = Where(manifest, spec) + key + " cannot be made from a font file (only font16 and font32)";
        return false;
    }
    std::string fontFile;
    FontStyle style;
    for (const auto& [k, v] : spec) {
        const std::string name(k.str());
        if (name == "ttf") {
            if (!v.is_string() || v.as_string()->get().empty()) {
                *error = Where(manifest, v) + key + ".ttf takes the path of a font file";
                return false;
            }
            fontFile = v.as_string()->get();
        } else if (name == "size") {
            // Size only confirms the cell. It must equal it, so size = 24 under font16 fails,
            // while a missing size is accepted.
            if (!v.is_integer() || v.as_integer()->get() != cell) {
                *error = Where(manifest, v) + key + ".size: " + key + " holds " + std::to_string(cell) +
                         "-pixel cells; size must be " + std::to_string(cell) + " (or left out)";
                return false;
            }
        } else if (name == "style") {
            if (!ReadStyle(manifest, key, v, &style, error)) return false;
        } else if (name == "pack") {
            // *mode is written only when pack is present. Otherwise it keeps whatever the caller
            // set.
            if (auto b = v.as_boolean()) *mode = b->get() ? PackMode::Packed : PackMode::Plain;
            else if (v.is_string() && v.as_string()->get() == "auto") *mode = PackMode::Auto;
            else {
                *error = Where(manifest, v) + key + ".pack takes true, false or \"auto\"";
                return false;
            }
        } else {
            *error = Where(manifest, v) + "unknown key '" + name + "' in font " + key + " (ttf, size, style, pack)";
            return false;
        }
    }
    // A path starting with '/' is used as it is. Any other path is joined to folder, so "x.ttf" in
    // folder "fonts" becomes "fonts/x.ttf".
    const std::string path = !fontFile.empty() && fontFile[0] == '/' ? fontFile : folder + "/" + fontFile;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadInputFile(path, InputKind::Font, &bytes, &why)) {
        *error = Where(manifest, spec) + key + ": " + why;
        return false;
    }
    // The cache key is the style text followed by the font file's raw bytes. The same file read
    // from another path finds the same entry, while any change to the file, the cell or the style
    // misses.
    std::string cacheKey = StyleKey(style, cell);
    cacheKey.append(bytes.begin(), bytes.end());
    // On a hit, png is filled from the cache and nothing is rendered.
    if (CacheLookup(cacheKey, png)) return true;
    FontGrid grid;
    // Rendering and encoding share why. The || short-circuits, so encoding runs only after
    // rendering succeeds, and either failure is reported under the key.
    if (!RenderFontGridFromBytes(bytes, path, cell, style, &grid, &why) || !EncodeFontImage(grid, style, png, &why)) {
        *error = Where(manifest, spec) + key + ": " + why;
        return false;
    }
    // Only a successful render is stored, so a font that failed is tried again on the next build.
    CacheStore(cacheKey, *png);
    return true;
}
