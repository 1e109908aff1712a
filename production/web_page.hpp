// Web pages written by `introtool web`: one HTML file holding the web player (wasm), its script and
// a production's container. The wasm and the container sit in two <script> data elements as
// base64 text of their zlib-compressed bytes, each with its unpacked size:
//
//   <script id="intro-data" type="application/octet-stream" data-encoding="deflate"
//           data-bytes="1318948">eJzt...</script>
//
// The container inside is byte for byte the one a native player carries, so every command that
// reads a player (info, extract, render, wav, set) reads and writes a page as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether the bytes are a page written by `introtool web` (or its template).
bool IsWebPage(const std::vector<uint8_t>& bytes);
// The container of a page, unpacked; false with a message naming the path when it is damaged.
bool ReadPageContainer(const std::vector<uint8_t>& page, const std::string& path, std::vector<uint8_t>* container,
                       std::string* error);
// Puts a container into a page in place of the one it holds.
bool ReplacePageContainer(std::vector<uint8_t>& page, const std::vector<uint8_t>& container, std::string* error);
// A page from the web player's template (intro-web-page.html), its wasm and a container.
bool MakeWebPage(const std::string& pageTemplate, const std::vector<uint8_t>& wasm,
                 const std::vector<uint8_t>& container, std::vector<uint8_t>* page, std::string* error);

// Base64 (RFC 4648, with padding) and zlib streams, as the page's script decodes them.
std::string EncodeBase64(const uint8_t* bytes, size_t size);
// False on a character outside the alphabet (whitespace is skipped) or a bad length.
bool DecodeBase64(const char* text, size_t size, std::vector<uint8_t>* out);
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes);
// False unless the stream unpacks to exactly `size` bytes.
bool Inflate(const std::vector<uint8_t>& stream, size_t size, std::vector<uint8_t>* out);
