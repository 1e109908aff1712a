// The length of one pass of a module, for tools that size their output by the music (introtool
// video): the reckoning of the replayer the sound library plays with, which follows pattern jumps
// and stops where the song would repeat.
#include "platform/headless/headless.hpp"
#include "platform/replayer.hpp"

double HeadlessModuleSeconds(const uint8_t* bytes, size_t size) {
    std::unique_ptr<Replay> replay = OpenReplay(SoundReplayer(), bytes, size, ReplayOptions{}, nullptr);
    return replay == nullptr ? 0 : replay->Info().seconds;
}
