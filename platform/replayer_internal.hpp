// Inside the music component: the replayers behind OpenReplay.
#pragma once

#include "platform/replayer.hpp"

std::unique_ptr<Replay> OpenReferenceReplay(const uint8_t* bytes, size_t size, const ReplayOptions& options,
                                            ShortText* reason);
std::unique_ptr<Replay> OpenOwnReplay(const uint8_t* bytes, size_t size, const ReplayOptions& options,
                                      ShortText* reason);
