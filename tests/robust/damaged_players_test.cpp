// Damaged players against info, check, extract and the player itself: bits flipped in labels, fields,
// length words, packed streams, packed marks, checksum records and empty slots, and players cut
// short at several places. Each damage must be named by its block with the reason; extract refuses
// (exit 1) unless --force, which writes a manifest that builds again from what is sound; the
// player, run from a terminal, names the damaged payloads it uses. A flip that changes nothing the
// player uses (the zero bytes after a plain image) is no damage, and the image stays its own size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "driver/slot_checksum.hpp"
#include "tests/support/run_command.hpp"
#include "production/packer.hpp"
#include "production/production.hpp"
#include "production/validate.hpp"

namespace {

using Result = CommandResult;

Result Tool(const std::string& args) {
    return RunCommand(std::string(INTROTOOL_PATH) + " " + args);
}

// The player started from a terminal (script gives it one) on SDL's dummy drivers, ended by
// SIGTERM once it has had time to set up; its report comes straight after the set-up.
Result PlayFromTerminal(const std::string& path) {
    return RunCommand("script -qec \"SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout --preserve-status -s TERM 4 '" +
                      path + "'\" /dev/null");
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DamagedPlayers : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/introtool-damage-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string error;
        ASSERT_TRUE(ReadPlayerFile(INTRO_PLAYER_PATH, &player, &error)) << error;
        // Every payload in use: a plain logo and ball images, packed music, fonts and object.
        ASSERT_TRUE(ReadPlayerFile(EVERYTHING_PLAYER_PATH, &everything, &error)) << error;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // The file offset of a byte of a block's contents.
    size_t At(BlockId block, uint32_t offset) const { return At(player, block, offset); }
    static size_t At(const PlayerFile& p, BlockId block, uint32_t offset) {
        return p.containerOffset + p.container.layout.contentOffset[block] + offset;
    }
    std::string WriteVariant(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    std::string dir;
    PlayerFile player;
    PlayerFile everything;
};

TEST_F(DamagedPlayers, EachDamagedBlockIsNamedWithItsReason) {
    const auto& layout = player.container.layout;
    struct Case {
        const char* name;
        const PlayerFile* base;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string expected;    // "BLOCK: reason" as info and extract print it
        std::string playerSays;  // the player's line on a terminal; "" where the player is not run
    };
    const size_t font16 = At(BlockF16, 0);
    const size_t labelLG0 = player.containerOffset + layout.labelOffset[BlockLG0];
    const PlayerFile& all = everything;
    const size_t music = At(all, BlockMUS, Music::Module), object = At(all, Block3DO, Bobs::Object);
    const uint32_t musicStored = LoadU32(&all.bytes[At(all, BlockMUS, Music::Length)]);
    const uint32_t objectStored = LoadU32(&all.bytes[At(all, Block3DO, Bobs::ObjectLength)]);
    const uint32_t musicUnpacked = LoadU32(&all.bytes[music + 4]), objectUnpacked = LoadU32(&all.bytes[object + 4]);
    // A byte of the packed module whose flip still decodes to the full size: a literal that
    // changes the music without anything in the stream showing it.
    size_t musicLiteral = 0;
    for (size_t at = music + musicStored / 2; at < music + musicStored && musicLiteral == 0; ++at) {
        std::vector<uint8_t> stream(all.bytes.begin() + std::ptrdiff_t(music), all.bytes.begin() + std::ptrdiff_t(music + musicStored));
        stream[at - music] ^= 0x01;
        std::vector<uint8_t> out;
        if (UnpackPayload(stream.data(), stream.size(), &out) && out.size() == musicUnpacked) musicLiteral = at;
    }
    ASSERT_NE(musicLiteral, 0u);
    // A flip that lengthens the music's length word (one that shortens it cuts the stream short).
    uint32_t longer = 1;
    while (musicStored & longer) longer <<= 1;
    const std::string differ = " bytes differ from the checksum recorded when it was stored (CRC-32 ";
    const std::string playerDiffers = "its bytes differ from the checksum recorded when it was stored; used as it is";
    const Case cases[] = {
        {"label", &player, [&](auto& b) { b[labelLG0 + 4] ^= 0x04; }, "KLUVLG0: label damaged: reads \"KLUVHG0\\x00\"", ""},
        {"packed size", &player, [&](auto& b) { b[font16 + 6] ^= 0x04; }, "KLUVF16 (font16): packed stream decodes to", ""},
        {"packed stream", &player, [&](auto& b) { b[font16 + 100] ^= 0x10; }, "KLUVF16 (font16): not an image that decodes", ""},
        {"music length", &player, [&](auto& b) { b[At(BlockMUS, 2)] = 0x7F; }, "KLUVMUS (music): stated size 8,", ""},
        {"empty library slot", &player, [&](auto& b) { b[At(BlockDLL, 127000)] = 0x55; },
         "KLUVDLL (library): holds 127,001 bytes that are not a Windows library image", ""},
        {"empty ball slot", &player, [&](auto& b) { b[At(Block3DO, Bobs::Balls + 20)] = 1; }, "KLUV3DO (ball0): not an image that decodes", ""},
        {"width", &player, [&](auto& b) { b[At(BlockDAT, Settings::Width + 3)] = 0x40; }, "KLUVDAT: width is 1073743104, outside 1..16384", ""},
        {"title", &player, [&](auto& b) { b[At(BlockDAT, Settings::Title)] = 0xFF; }, "KLUVDAT: title is not UTF-8 text: \"\\xff", ""},
        // Damage the block format cannot show, found by the payload's checksum record.
        {"packed music literal", &all, [&](auto& b) { b[musicLiteral] ^= 0x01; },
         "KLUVMUS (music): its " + Thousands(musicStored) + differ, "intro: KLUVMUS (music): " + playerDiffers},
        {"packed music size", &all, [&](auto& b) { b[music + 6] ^= 0x01; },
         "KLUVMUS (music): packed stream decodes to " + Thousands(musicUnpacked) + " of its stated " +
             Thousands(musicUnpacked + 65536),
         "intro: KLUVMUS (music): its packed stream is damaged; used as far as it unpacks"},
        {"object packed mark", &all, [&](auto& b) { b[object] ^= 0x01; },
         "KLUV3DO (object): its " + Thousands(objectStored) + differ, "intro: KLUV3DO (object): " + playerDiffers},
        {"object packed size", &all, [&](auto& b) { b[object + 5] ^= 0x01; },
         "KLUV3DO (object): packed stream decodes to " + Thousands(objectUnpacked) + " of its stated " +
             Thousands(objectUnpacked + 256),
         "intro: KLUV3DO (object): its packed stream is damaged; used as far as it unpacks"},
        {"logo checksum record", &all, [&](auto& b) { b[At(all, BlockLG0, Logo::Image + kLogoImageBytes - 1)] ^= 0x80; },
         "KLUVLG0 (logo): its 2,906" + differ, "intro: KLUVLG0 (logo): " + playerDiffers},
        {"logo checksum record's count", &all,
         [&](auto& b) { b[At(all, BlockLG0, Logo::Image + kLogoImageBytes - kChecksumRecordBytes + 7)] ^= 0x40; },
         "KLUVLG0 (logo): its checksum record is damaged (it covers 1,073,744,730 bytes of a 262,144-byte slot)",
         "intro: KLUVLG0 (logo): its checksum record is damaged; used as it is"},
        {"music length word", &all, [&](auto& b) { StoreU32(&b[At(all, BlockMUS, Music::Length)], musicStored | longer); },
         "KLUVMUS (music): its length word states " + Thousands(musicStored | longer) + " bytes, but " +
             Thousands(musicStored) + " were stored",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.base->bytes;
        c.damage(bytes);
        const std::string path = WriteVariant("damaged", bytes);
        chmod(path.c_str(), 0755);
        const Result info = Tool("info " + path);
        EXPECT_EQ(info.code, 0) << info.output;
        EXPECT_NE(info.output.find("Damaged blocks:\n  " + c.expected), std::string::npos) << info.output;
        const Result check = Tool("check " + path);
        EXPECT_EQ(check.code, 1) << check.output;
        EXPECT_NE(check.output.find("error: " + path + ": " + c.expected), std::string::npos) << check.output;
        const Result extract = Tool("extract " + path + " " + dir + "/out");
        EXPECT_EQ(extract.code, 1) << extract.output;
        EXPECT_NE(extract.output.find(c.expected), std::string::npos) << extract.output;
        EXPECT_NE(access((dir + "/out/manifest.toml").c_str(), F_OK), 0) << "extract wrote a manifest";
        const Result forced = Tool("extract --force " + path + " " + dir + "/forced");
        EXPECT_EQ(forced.code, 0) << forced.output;
        EXPECT_NE(forced.output.find(c.expected), std::string::npos) << forced.output;
        const Result rebuilt = Tool("build " + dir + "/forced/manifest.toml -o " + dir + "/rebuilt --player " +
                                    std::string(INTRO_PLAYER_PATH));
        EXPECT_EQ(rebuilt.code, 0) << rebuilt.output;
        EXPECT_EQ(Tool("info " + dir + "/rebuilt").output.find("Damaged blocks"), std::string::npos);
        if (!c.playerSays.empty()) {
            const Result played = PlayFromTerminal(path);
            EXPECT_EQ(played.code, 0) << played.output;
            EXPECT_NE(played.output.find(c.playerSays + "\r\n"), std::string::npos) << played.output;
        }
        std::system(("rm -rf '" + dir + "/out' '" + dir + "/forced' '" + dir + "/rebuilt'").c_str());
    }
}

TEST_F(DamagedPlayers, FlipsInTheZerosAfterAPlainImageAreNoDamage) {
    struct Case {
        const char* name;
        const char* slot;
        uint32_t flipAt;  // inside the slot, after the image, before the checksum record
        const char* asset;
    };
    const Case cases[] = {
        {"logo", "logo", 100000, "logo.png"},
        {"ball3, next to the record", "ball3", kBallImageBytes - kChecksumRecordBytes - 1, "ball3.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PayloadSlot& slot = *FindPayloadSlot(c.slot);
        std::vector<uint8_t> bytes = everything.bytes;
        bytes[At(everything, slot.block, slot.offset + c.flipAt)] ^= 0x01;
        const std::string path = WriteVariant("flipped", bytes);
        const std::vector<uint8_t> asset = ReadBytes(std::string(EXAMPLE_ASSETS_DIR) + "/" + c.asset);
        const Result info = Tool("info " + path);
        EXPECT_EQ(info.code, 0) << info.output;
        char line[80];
        std::snprintf(line, sizeof line, "  %-8s %7zu bytes (slot", c.slot, asset.size());
        EXPECT_NE(info.output.find(line), std::string::npos) << info.output;
        EXPECT_EQ(info.output.find("Damaged blocks"), std::string::npos) << info.output;
        EXPECT_EQ(Tool("check " + path).code, 0);
        const Result extract = Tool("extract " + path + " " + dir + "/out");
        EXPECT_EQ(extract.code, 0) << extract.output;
        EXPECT_EQ(ReadBytes(dir + "/out/" + c.slot + ".png"), asset);
        std::system(("rm -rf '" + dir + "/out'").c_str());
    }
}

// libpng skips an ancillary chunk whose CRC fails, so a flip inside one leaves the picture as it
// was: only the chunk's own CRC shows it (in a player built before checksum records).
TEST_F(DamagedPlayers, AnAncillaryPngChunkThatFailsItsCrcIsNamed) {
    std::vector<uint8_t> png = ReadBytes(std::string(EXAMPLE_ASSETS_DIR) + "/logo.png");
    ASSERT_GT(png.size(), 33u);
    std::vector<uint8_t> chunk = {0, 0, 0, 9, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'};
    const uint32_t crc = Crc32(chunk.data() + 4, chunk.size() - 4);
    for (int i = 3; i >= 0; --i) chunk.push_back(uint8_t(crc >> (8 * i)));
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
    ContainerImage image = player.container;
    std::string error;
    ASSERT_TRUE(WritePayload(image, *FindPayloadSlot("logo"), png, PackMode::Plain, &error)) << error;
    uint8_t* logo = image.bytes.data() + image.layout.contentOffset[BlockLG0] + Logo::Image;
    std::memset(logo + kLogoImageBytes - kChecksumRecordBytes, 0, kChecksumRecordBytes);  // as built before records
    EXPECT_TRUE(ValidateContainer(image).empty()) << DescribeProblems(ValidateContainer(image));
    logo[33 + 16] ^= 0x01;  // the comment's last letter
    EXPECT_EQ(DescribeProblems(ValidateContainer(image)), "KLUVLG0 (logo): PNG chunk 'tEXt' at byte 33 fails its CRC\n");
}

TEST_F(DamagedPlayers, ASoundPlayerHasNoProblems) {
    EXPECT_TRUE(ValidateContainer(player.container).empty()) << DescribeProblems(ValidateContainer(player.container));
}

TEST_F(DamagedPlayers, ATruncatedPlayerSaysHowMuchIsLeft) {
    const size_t whole = player.bytes.size();
    for (size_t keep : {size_t(100), size_t(4096), At(BlockF16, 1000), whole / 2, whole - 1}) {
        SCOPED_TRACE(keep);
        const std::string path = WriteVariant("cut", std::vector<uint8_t>(player.bytes.begin(), player.bytes.begin() + std::ptrdiff_t(keep)));
        const std::string expected = "truncated: " + std::to_string(keep) + " bytes of " + std::to_string(whole);
        for (const char* verb : {"info", "extract"}) {
            const Result r = Tool(std::string(verb) + " " + path + (verb[0] == 'e' ? " " + dir + "/out" : ""));
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_NE(r.output.find(expected), std::string::npos) << verb << ": " << r.output;
        }
    }
}

}  // namespace
