// A stand-in web player for the tests that run `introtool web` as a user does: the page template
// with the markers introtool fills, and a few bytes of wasm, in a folder of their own. The real one
// needs the emscripten build; introtool only reads and fills these two files.
#pragma once

#include <fstream>
#include <string>

inline void WriteStandInWebPlayer(const std::string& folder) {
    std::ofstream(folder + "/intro-web-page.html")
        << "<!DOCTYPE html>\n<html><head><meta name=\"generator\" content=\"introtool web\"></head><body>\n"
           "<script id=\"intro-wasm\" type=\"application/octet-stream\" data-encoding=\"deflate\" "
           "data-bytes=\"@INTRO_WASM_BYTES@\">@INTRO_WASM@</script>\n"
           "<script id=\"intro-data\" type=\"application/octet-stream\" data-encoding=\"deflate\" "
           "data-bytes=\"@INTRO_DATA_BYTES@\">@INTRO_DATA@</script>\n</body></html>\n";
    std::ofstream(folder + "/intro-web.wasm") << std::string("\0asm\1\0\0\0", 8) << "stand-in";
}
