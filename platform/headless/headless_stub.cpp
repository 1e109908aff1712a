// Placeholder until the headless back end is written.
#include "platform/headless/headless.hpp"
#include "platform/audio_output.hpp"

void HeadlessReset() {  }
void HeadlessSetDesktopSize(int /*width*/, int /*height*/) {  }
void HeadlessPressButtonAfterFrames(int /*frames*/) {  }
void HeadlessFailQuadInit(bool /*fail*/) {  }
void HeadlessFailDisplay(bool /*fail*/) {  }
const std::vector<std::string>& HeadlessLog() { static std::vector<std::string> v; return v; }
int HeadlessFrameCount() { return {}; }
const Surface& HeadlessLastFrame() { static Surface v; return v; }
void HeadlessSetFrameHook(HeadlessFrameHook /*hook*/, void* /*user*/) {  }
int HeadlessRenderAudio(int16_t* /*stereo*/, int /*frames*/) { return {}; }
bool OpenAudioOutput(int /*rate*/, AudioFill /*fill*/, void* /*user*/) { return false; }
void CloseAudioOutput() {  }
