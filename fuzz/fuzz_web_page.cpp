// Feeds arbitrary bytes to the web page reader as a page, and to the base64 decoder as text. A page
// that reads must read back the same after its container is replaced; text that decodes must
// encode to bytes that decode to the same again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "production/web_page.hpp"

namespace {

// A page around the input, so that the fuzzer spends its time in the element's size and text:
// the first input byte chooses between the input as a whole page and the input as the text of a
// data element (then the next two bytes give its stated size).
std::vector<uint8_t> PageOf(const uint8_t* data, size_t size) {
    if (size < 3 || data[0] % 2 == 0) return std::vector<uint8_t>(data, data + size);
    const std::string head =
        "<!DOCTYPE html><meta name=\"generator\" content=\"introtool web\"><script id=\"intro-data\" "
        "type=\"application/octet-stream\" data-encoding=\"deflate\" data-bytes=\"" +
        std::to_string(data[1] | data[2] << 8) + "\">";
    std::string text = head + std::string(reinterpret_cast<const char*>(data + 3), size - 3) + "</script>";
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A buffer of exactly the page's size: a read past the page is a heap overflow.
    std::vector<uint8_t> page = PageOf(data, size);
    std::vector<uint8_t> container;
    std::string error;
    if (IsWebPage(page) && ReadPageContainer(page, "fuzz.html", &container, &error)) {
        container.push_back(0x5A);
        // A page whose data is stored uncompressed reads, but is refused for writing; any other
        // refusal of a page that read is a fault.
        if (ReplacePageContainer(page, container, &error)) {
            std::vector<uint8_t> back;
            if (!ReadPageContainer(page, "fuzz.html", &back, &error) || back != container) std::abort();
        } else if (error.find("not compressed") == std::string::npos) {
            std::abort();
        }
    }
    std::vector<uint8_t> decoded;
    if (DecodeBase64(reinterpret_cast<const char*>(data), size, &decoded)) {
        const std::string text = EncodeBase64(decoded.data(), decoded.size());
        std::vector<uint8_t> again;
        if (!DecodeBase64(text.data(), text.size(), &again) || again != decoded) std::abort();
    }
    return 0;
}
