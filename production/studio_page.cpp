// The studio page: the template with its parts put in at its one marker.
#include "production/studio_page.hpp"

#include <cctype>

#include "production/web_page.hpp"

namespace {
// The one marker the template must hold; its length without the closing NUL is sizeof minus 1.
constexpr char kPartsMarker[] = "@STUDIO_PARTS@";
}  // namespace

bool MakeStudioPage(const std::string& pageTemplate, const std::vector<StudioPart>& parts, std::vector<uint8_t>* page,
                    std::vector<StudioShare>* shares, std::string* error) {
    const size_t at = pageTemplate.find(kPartsMarker);
    // Searching again from one past the first match refuses a template with two markers as well as
    // one with none.
    if (at == std::string::npos || pageTemplate.find(kPartsMarker, at + 1) != std::string::npos) {
        *error = "is not the studio's page template (it needs one @STUDIO_PARTS@ marker)";
        return false;
    }
    std::string elements;
    shares->clear();
    for (const StudioPart& part : parts) {
        // Each name goes into a double-quoted attribute, so only letters, digits, '.', '-' and '_'
        // pass; a name holding a space or quote is refused.
        for (char c : part.name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') {
                *error = "the part name '" + part.name + "' is not a plain file name";
                return false;
            }
        // An empty result from Deflate is taken as a failure to compress.
        const std::vector<uint8_t> packed = Deflate(part.bytes);
        if (packed.empty()) {
            *error = part.name + " cannot be compressed";
            return false;
        }
        // data-bytes holds the part's size before compression, which its share reports as bytes;
        // stored is the whole element's length.
        const std::string element = "<script class=\"studio-part\" type=\"application/octet-stream\" data-name=\"" +
                                    part.name + "\" data-encoding=\"deflate\" data-bytes=\"" +
                                    std::to_string(part.bytes.size()) + "\">" +
                                    EncodeBase64(packed.data(), packed.size()) + "</script>\n";
        elements += element;
        shares->push_back({part.name, part.bytes.size(), element.size()});
    }
    // The marker's text is dropped and the elements stand in its place.
    const std::string out = pageTemplate.substr(0, at) + elements + pageTemplate.substr(at + sizeof kPartsMarker - 1);
    // The page's own share goes first: a 1,000-byte template gives 986 for both bytes and stored.
    shares->insert(shares->begin(), {"page", pageTemplate.size() - (sizeof kPartsMarker - 1),
                                     pageTemplate.size() - (sizeof kPartsMarker - 1)});
    page->assign(out.begin(), out.end());
    return true;
}
