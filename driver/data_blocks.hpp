// The one reader through which the driver reads its data blocks, at run time, from a container
// that lies at a base address (the player's own .kluv section, or a container a test built).
// Every read stays inside its block: a field that would cross the block's end reads as 0.
#pragma once

#include <cstdint>
#include <string>

#include "driver/layout.hpp"
#include "platform/bytes.hpp"

// Points the reader at a container; false (and no container) when size fits no layout.
bool SetContainer(const uint8_t* base, size_t size);
const ContainerLayout& CurrentLayout();

// First byte of a block's contents and its size (null and 0 before SetContainer).
const uint8_t* BlockContents(BlockId block);
uint32_t BlockSize(BlockId block);
// A block's contents as a span (empty before SetContainer).
ByteSpan BlockSpan(BlockId block);

int32_t ReadInt32(BlockId block, uint32_t offset);
float ReadFloat32(BlockId block, uint32_t offset);
// The text at offset, up to its first NUL, never past fieldBytes - 1 characters nor the block.
std::string ReadText(BlockId block, uint32_t offset, uint32_t fieldBytes);
