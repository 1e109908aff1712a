// The data-block container: which blocks exist, in which order, how large each is, and where every
// field of the small parameter blocks lies. Shared by the player (which reads fields at these
// places at run time) and by introtool (which writes them).
//
// Each block is an 8-byte label ("KLUV", three capitals or digits, NUL) followed directly by its
// contents; blocks follow each other without gaps. Only the music area's capacity varies between
// builds; it is recovered from the container's total size. The full labels are never spelled out
// here: a tool that finds blocks by searching for their labels must find only the container.
#pragma once

#include <cstddef>
#include <cstdint>

enum BlockId : int {
    BlockDAT, BlockSTA, BlockRAS, BlockCOP, BlockTGI, BlockMUS, BlockF16,
    BlockF32, BlockLG0, BlockTXT, Block3DO, BlockDLL, BlockFIN, BlockCount
};

constexpr uint32_t kLabelBytes = 8;
constexpr char kLabelPrefix[] = {'K', 'L', 'U', 'V'};
// The three letters that follow the prefix, per block.
constexpr const char* kBlockKinds[BlockCount] = {"DAT", "STA", "RAS", "COP", "TGI", "MUS", "F16",
                                                 "F32", "LG0", "TXT", "3DO", "DLL", "FIN"};

constexpr uint32_t kDefaultMusicArea = 262144;
constexpr uint32_t kFontSlotBytes = 262144;
constexpr uint32_t kLogoImageBytes = 262144;
constexpr uint32_t kTextSlotBytes = 1024;
constexpr uint32_t kTextSlots = 4;
constexpr uint32_t kBobObjectBytes = 10240;
constexpr uint32_t kBallImageBytes = 10240;
constexpr uint32_t kBallImages = 8;
constexpr uint32_t kLibraryBytes = 147968;

// Contents size of every block except the music block, whose size is 4 + the music area.
constexpr uint32_t kFixedBlockSizes[BlockCount] = {
    96, 28, 4, 20, 32, 0 /* 4 + music area */, kFontSlotBytes, kFontSlotBytes, 4 + kLogoImageBytes,
    kTextSlots * kTextSlotBytes, 28 + kBobObjectBytes + kBallImages * kBallImageBytes, kLibraryBytes, 0};

struct ContainerLayout {
    uint32_t musicArea = 0;
    uint32_t labelOffset[BlockCount] = {};    // from the container's first byte
    uint32_t contentOffset[BlockCount] = {};  // labelOffset + 8
    uint32_t contentSize[BlockCount] = {};
    uint32_t totalSize = 0;
};

constexpr ContainerLayout MakeLayout(uint32_t musicArea) {
    ContainerLayout layout;
    layout.musicArea = musicArea;
    uint32_t at = 0;
    for (int b = 0; b < BlockCount; ++b) {
        layout.labelOffset[b] = at;
        layout.contentOffset[b] = at + kLabelBytes;
        layout.contentSize[b] = b == BlockMUS ? 4 + musicArea : kFixedBlockSizes[b];
        at += kLabelBytes + layout.contentSize[b];
    }
    layout.totalSize = at;
    return layout;
}

// The layout of a container of totalBytes bytes; false when no music area fits that size.
constexpr bool LayoutFromSize(size_t totalBytes, ContainerLayout* out) {
    const uint32_t fixed = MakeLayout(0).totalSize;
    if (totalBytes < fixed || totalBytes - fixed > 0x7FFFFFF0u) return false;
    *out = MakeLayout(static_cast<uint32_t>(totalBytes - fixed));
    return true;
}

// Settings record (KLUVDAT).
namespace Settings {
constexpr uint32_t FlagStarfield = 0, FlagScroller16 = 4, FlagScroller32 = 8, FlagBorderBars = 12,
                   FlagMovingBars = 16, FlagColourCycle = 20, FlagMusic = 24, FlagLogo = 28,
                   FlagTopLine = 32, FlagBottomLine = 36, FlagBobs = 40, ScreenMode = 44,
                   Width = 48, Height = 52, BorderPercent = 56, WindowStyle = 60, Title = 64,
                   TitleBytes = 32;
constexpr int FlagCount = 11;
}  // namespace Settings

// Starfield parameters (KLUVSTA).
namespace Starfield {
constexpr uint32_t Count = 0, LayersOrSpeed = 4, Kind = 8, PerFrame = 12, RotateX = 16,
                   RotateY = 20, RotateZ = 24;
}

// Border-bar colour (KLUVRAS) +0. Moving bars and background (KLUVCOP).
namespace Copper {
constexpr uint32_t BarCount = 0, BarSpeed = 4, BarHeight = 8, BarColour = 12, BackgroundColour = 16;
}

// Text lines (KLUVTGI).
namespace TextLines {
constexpr uint32_t TopScrolls = 0, TopSpeed = 4, BottomScrolls = 8, BottomSpeed = 12,
                   Wave16Amplitude = 16, Wave16Speed = 20, Wave32Amplitude = 24, Wave32Speed = 28;
}

// Music (KLUVMUS): length word, then the module area.
namespace Music {
constexpr uint32_t Length = 0, Module = 4;
}

// Logo (KLUVLG0): wobble mode, then the image.
namespace Logo {
constexpr uint32_t Mode = 0, Image = 4;
}

// Vector bobs (KLUV3DO).
namespace Bobs {
constexpr uint32_t OffsetX = 0, OffsetY = 4, OffsetZ = 8, SpinZ = 12, SpinY = 16, SpinX = 20,
                   ObjectLength = 24, Object = 28, Balls = 28 + kBobObjectBytes;
}
