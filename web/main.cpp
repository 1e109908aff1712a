// Entry points of the web player: the page checks the container it carries, reads the production's
// title for its start screen, and runs the intro over the container once the viewer has clicked.
//
// The container comes from the page (decoded into the module's memory by the page's script), not
// from a section of the program: one build of the player serves every production.
#include <emscripten.h>

#include <cstring>
#include <string>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"

namespace {

struct EntryState {
    std::string title;
};
EntryState entry;

}  // namespace

// 0 when the bytes are a container (a size some music area gives, every label at its place);
// 1 when the size fits no layout; 2 when a label is missing.
extern "C" EMSCRIPTEN_KEEPALIVE int IntroWebCheck(const uint8_t* container, size_t size) {
    ContainerLayout layout;
    if (container == nullptr || !LayoutFromSize(size, &layout)) return 1;
    for (int b = 0; b < BlockCount; ++b) {
        const uint8_t* label = container + layout.labelOffset[b];
        if (std::memcmp(label, kLabelPrefix, sizeof kLabelPrefix) != 0 ||
            std::memcmp(label + 4, kBlockKinds[b], 3) != 0 || label[7] != 0)
            return 2;
    }
    return 0;
}

// The settings record's title, as the player shows it in its caption ("" for a damaged container).
extern "C" EMSCRIPTEN_KEEPALIVE const char* IntroWebTitle(const uint8_t* container, size_t size) {
    entry.title.clear();
    if (IntroWebCheck(container, size) == 0 && SetContainer(container, size))
        entry.title = ReadText(BlockDAT, Settings::Title, Settings::TitleBytes);
    return entry.title.c_str();
}

// Runs the whole intro; the page calls it asynchronously, as the frame loop yields every frame.
extern "C" EMSCRIPTEN_KEEPALIVE int IntroWebRun(const uint8_t* container, size_t size) {
    return RunIntro(container, size);
}
