// Placeholder until the platform layer is written.
#include "platform/platform.hpp"

bool DecodeImage(const uint8_t* /*bytes*/, size_t /*maxBytes*/, DecodedImage* /*out*/) { return false; }
