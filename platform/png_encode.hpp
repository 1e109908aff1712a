// PNG encoding into memory, for introtool (generated fonts, previews). The player never encodes.
#pragma once

#include <cstdint>
#include <vector>

// 8-bit RGB rows (width * 3 bytes each, top to bottom). False only when libpng fails.
bool EncodePngRgb(int width, int height, const uint8_t* rgb, std::vector<uint8_t>* out);
// A palette image of at most 16 entries stored at 4 bits per pixel (width even or odd), one index
// byte per pixel in `indices`; palette entries are 0x00RRGGBB. With transparentZero, entry 0 is
// marked fully transparent (tRNS), as the player's colour key treats black anyway.
bool EncodePngPalette4(int width, int height, const uint8_t* indices, const uint32_t* paletteRgb, int entries,
                       bool transparentZero, std::vector<uint8_t>* out);
