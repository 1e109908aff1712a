// Headless rendering of a production: the same driver code as the player, frame by frame.
#include "production/preview.hpp"

#include "driver/driver.hpp"
#include "platform/headless/headless.hpp"

namespace {
void Forward(const Surface& frame, int index, void* user) {
    (*static_cast<const std::function<void(const Surface&, int)>*>(user))(frame, index);
}
}  // namespace

int RenderFrames(const std::vector<uint8_t>& container, int frames,
                 const std::function<void(const Surface& frame, int index)>& onFrame) {
    HeadlessReset();
    HeadlessPressButtonAfterFrames(frames);
    HeadlessSetFrameHook(&Forward, const_cast<void*>(static_cast<const void*>(&onFrame)));
    const int code = RunIntro(container.data(), container.size());
    HeadlessSetFrameHook(nullptr, nullptr);
    return code;
}
