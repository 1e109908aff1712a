// The player's one report about its own data blocks: when it is started from a terminal, one line
// on standard error for each block it uses but cannot use (a packed stream that does not decode in
// full, an image that does not decode, a module the sound library refused). The player's
// behaviour does not change: what cannot be used is left out, as always. Started any other way
// (a desktop launcher, a pipe) it stays silent.
//
// The images are looked at again here, through the same fetch and decoder as the set-up places,
// rather than each place reporting for itself: only a person at a terminal pays for the second
// look, and the set-up places stay as they are.
#include "driver/block_report.hpp"

#include <cstdio>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "payload/fetch.hpp"
#include "payload/music.hpp"
#include "platform/bytes.hpp"
#include "platform/platform.hpp"

namespace {

constexpr uint8_t kPackedMark[4] = {'K', 'L', 'U', 'V'};

void Say(BlockId block, const char* what, const char* problem) {
    std::fprintf(stderr, "intro: KLUV%s (%s): %s; left out\n", kBlockKinds[block], what, problem);
}

// One image payload at `payload` (slotBytes to the end of its slot), as the set-up places fetch it.
void CheckImage(BlockId block, uint32_t offset, uint32_t slotBytes, const char* what) {
    const uint8_t* contents = BlockContents(block);
    if (contents == nullptr || BlockSize(block) < offset || BlockSize(block) - offset < slotBytes) return;
    const uint8_t* payload = contents + offset;
    const bool packed = slotBytes >= 8 && payload[0] == kPackedMark[0] && payload[1] == kPackedMark[1] &&
                        payload[2] == kPackedMark[2] && payload[3] == kPackedMark[3];
    const FetchedPayload fetched = FetchPayload(payload, slotBytes);
    if (packed && (fetched.capacity == 0 || fetched.size < LoadU32(payload + 4))) {
        Say(block, what, "its packed stream is damaged");
        return;
    }
    DecodedImage decoded;
    bool empty = true;
    for (uint32_t i = 0; i < slotBytes && empty; ++i) empty = payload[i] == 0;
    if (empty) Say(block, what, "the slot is empty");
    else if (fetched.address == nullptr || !DecodeImage(fetched.address, fetched.capacity, &decoded))
        Say(block, what, "the image does not decode");
}

}  // namespace

void ReportUnusableBlocks() {
    if (!ErrorOutputIsTerminal()) return;
    if (FlagOn(Settings::FlagScroller16) || FlagOn(Settings::FlagBottomLine))
        CheckImage(BlockF16, 0, kFontSlotBytes, "16-pixel font");
    if (FlagOn(Settings::FlagScroller32) || FlagOn(Settings::FlagTopLine))
        CheckImage(BlockF32, 0, kFontSlotBytes, "32-pixel font");
    if (FlagOn(Settings::FlagLogo)) CheckImage(BlockLG0, Logo::Image, kLogoImageBytes, "logo");
    if (FlagOn(Settings::FlagBobs)) {
        static const char* const kBalls[kBallImages] = {"ball 0", "ball 1", "ball 2", "ball 3",
                                                        "ball 4", "ball 5", "ball 6", "ball 7"};
        for (uint32_t i = 0; i < kBallImages; ++i)
            CheckImage(Block3DO, Bobs::Balls + i * kBallImageBytes, kBallImageBytes, kBalls[i]);
    }
    if (FlagOn(Settings::FlagMusic) && musicState.song == nullptr)
        Say(BlockMUS, "music", "the module did not load; the intro runs without music");
}
