// The player's one report about its own data blocks: when it is started from a terminal, one line
// on standard error for each block it uses but cannot use as it was stored (a packed stream that
// does not decode in full, an image that does not decode, a module the sound library refused, a
// payload whose bytes differ from the checksum recorded beside it). The player's behaviour does
// not change: what cannot be used is left out and what still decodes is used as it is, as always.
// Started any other way (a desktop launcher, a pipe) it stays silent.
//
// The payloads are looked at again here, through the same fetch and decoder as the set-up places,
// rather than each place reporting for itself: only a person at a terminal pays for the second
// look, and the set-up places stay as they are.
#include "driver/block_report.hpp"

#include <cstdio>

#include "driver/data_blocks.hpp"
#include "driver/driver.hpp"
#include "driver/slot_checksum.hpp"
#include "payload/fetch.hpp"
#include "payload/music.hpp"
#include "platform/bytes.hpp"
#include "platform/platform.hpp"

namespace {

constexpr uint8_t kPackedMark[4] = {'K', 'L', 'U', 'V'};

void Say(BlockId block, const char* what, const char* problem) {
    std::fprintf(stderr, "intro: KLUV%s (%s): %s\n", kBlockKinds[block], what, problem);
}

enum class PayloadKind { Image, Music, Object };

// One payload at `offset` in its block (slotBytes to the end of its slot), as the set-up places
// fetch it; lengthOffset is the block's length word for it, or -1. At most one line per payload,
// the most telling cause first.
void CheckPayload(BlockId block, uint32_t offset, uint32_t slotBytes, int64_t lengthOffset, PayloadKind kind,
                  const char* what) {
    const uint8_t* contents = BlockContents(block);
    if (contents == nullptr || BlockSize(block) < offset || BlockSize(block) - offset < slotBytes) return;
    const uint8_t* payload = contents + offset;
    const bool packed = slotBytes >= 8 && payload[0] == kPackedMark[0] && payload[1] == kPackedMark[1] &&
                        payload[2] == kPackedMark[2] && payload[3] == kPackedMark[3];
    const uint32_t lengthWord = lengthOffset >= 0 ? uint32_t(ReadInt32(block, uint32_t(lengthOffset))) : 0;
    const SlotChecksum sum = ReadSlotChecksum(payload, slotBytes);
    // A packed stream whose end is known (its length word, or what the checksum record covers) is
    // decoded up to there only: past it, the slot's zero bytes decode as literals and would fill a
    // stream that was cut short with zeros, which is how damaged music comes to play silence.
    uint32_t streamBytes = slotBytes;
    if (lengthOffset >= 0 && lengthWord >= 8 && lengthWord <= slotBytes) streamBytes = lengthWord;
    else if (sum.state == ChecksumState::Matches || sum.state == ChecksumState::Differs) streamBytes = sum.covered;
    const FetchedPayload fetched = FetchPayload(payload, packed ? streamBytes : slotBytes, lengthWord);
    const bool image = kind == PayloadKind::Image;
    if (packed && (fetched.capacity == 0 || fetched.size < LoadU32(payload + 4))) {
        Say(block, what, image ? "its packed stream is damaged; left out"
                               : "its packed stream is damaged; used as far as it unpacks");
        return;
    }
    if (image) {
        DecodedImage decoded;
        bool empty = true;
        for (uint32_t i = 0; i < slotBytes && empty; ++i) empty = payload[i] == 0;
        if (empty) {
            Say(block, what, "the slot is empty; left out");
            return;
        }
        if (fetched.address == nullptr || !DecodeImage(fetched.address, fetched.capacity, &decoded)) {
            Say(block, what, "the image does not decode; left out");
            return;
        }
    }
    if (sum.state == ChecksumState::Differs)
        Say(block, what, "its bytes differ from the checksum recorded when it was stored; used as it is");
    else if (sum.state == ChecksumState::RecordDamaged)
        Say(block, what, "its checksum record is damaged; used as it is");
    else if (sum.state == ChecksumState::Matches && lengthOffset >= 0 && lengthWord != sum.covered)
        Say(block, what, "its length word differs from the length recorded when it was stored; used as it is");
}

}  // namespace

void ReportUnusableBlocks() {
    if (!ErrorOutputIsTerminal()) return;
    if (FlagOn(Settings::FlagScroller16) || FlagOn(Settings::FlagBottomLine))
        CheckPayload(BlockF16, 0, kFontSlotBytes, -1, PayloadKind::Image, "16-pixel font");
    if (FlagOn(Settings::FlagScroller32) || FlagOn(Settings::FlagTopLine))
        CheckPayload(BlockF32, 0, kFontSlotBytes, -1, PayloadKind::Image, "32-pixel font");
    if (FlagOn(Settings::FlagLogo))
        CheckPayload(BlockLG0, Logo::Image, kLogoImageBytes, -1, PayloadKind::Image, "logo");
    if (FlagOn(Settings::FlagBobs)) {
        CheckPayload(Block3DO, Bobs::Object, kBobObjectBytes, Bobs::ObjectLength, PayloadKind::Object, "object");
        static const char* const kBalls[kBallImages] = {"ball 0", "ball 1", "ball 2", "ball 3",
                                                        "ball 4", "ball 5", "ball 6", "ball 7"};
        for (uint32_t i = 0; i < kBallImages; ++i)
            CheckPayload(Block3DO, Bobs::Balls + i * kBallImageBytes, kBallImageBytes, -1, PayloadKind::Image,
                         kBalls[i]);
    }
    if (FlagOn(Settings::FlagMusic)) {
        if (musicState.song == nullptr)
            Say(BlockMUS, "music", "the module did not load; the intro runs without music");
        else if (BlockSize(BlockMUS) > Music::Module)
            CheckPayload(BlockMUS, Music::Module, BlockSize(BlockMUS) - Music::Module, Music::Length,
                         PayloadKind::Music, "music");
    }
}
