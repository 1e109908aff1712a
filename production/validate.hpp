// Validation of a container block by block against its slots: what `info`, `extract` and `check`
// say about a player whose blocks were damaged (bits flipped, bytes overwritten).
//
// Every block's label must stand in place; every payload's stated size (its length word, or the
// size in a packed payload's header) must fit its slot; a packed stream must decode, with the
// player's own decoder, to exactly the size it states; images must decode, the music must be an XM
// module, the library a Windows library image; field values must lie in the ranges build and set
// allow (values the player plays in a way of their own are no damage: see ProductionWarnings), and
// the title must be UTF-8 text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "production/production.hpp"

struct BlockProblem {
    std::string block;    // "KLUVLG0 (logo)": the block's label and, for a payload, the slot's name
    std::string problem;  // what is wrong, with the numbers: "packed stream decodes to 912 of 2906 bytes"
    std::string item;     // the field or payload slot it concerns ("logo", "width"); "" for a label
};

// Every problem found, in block order; empty for a sound container.
std::vector<BlockProblem> ValidateContainer(const ContainerImage& image);
// The problems of one payload slot only (info shows them in place of a size).
std::vector<BlockProblem> ValidatePayload(const ContainerImage& image, const PayloadSlot& slot);
// Why image bytes cannot be used as a sprite ("" when they decode): "not an image that decodes
// (...)" or "too large (W x H); ...".
std::string ImageProblem(const std::vector<uint8_t>& bytes);
// A byte count as people read it: "262,144".
std::string Thousands(uint64_t n);
// One line per problem: "BLOCK: problem".
std::string DescribeProblems(const std::vector<BlockProblem>& problems);
// Text shown to a person: control bytes, DEL, backslash and invalid UTF-8 bytes as \xNN escapes.
std::string EscapeForDisplay(const std::string& text);
// True when text is well-formed UTF-8.
bool IsUtf8(const std::string& text);

// What build and set accept but an author should hear about: a field value the player plays in a
// way of its own (a logo mode above 4, 25 star layers, with what it does), moving bars that take
// a lot of memory (with the figure).
std::vector<std::string> ProductionWarnings(const ContainerImage& image);
