// Previews: running a production on the headless back end and writing frames as PNG files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

// The PNG file of an RGB picture, in memory (`path` names it in the message of a failure).
bool PngFromRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::vector<uint8_t>* png,
                std::string* error);
bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, std::string* error);
std::vector<uint8_t> SurfaceToRgb(const Surface& surface);

// Runs the production in `container` for `frames` frames on the headless back end (virtual clock at
// the production's frame-rate cap; the scripted click ends it after the last frame) and calls
// onFrame for every presented frame. Returns the driver's exit code.
int RenderFrames(const std::vector<uint8_t>& container, int frames,
                 const std::function<void(const Surface& frame, int index)>& onFrame);
