// Placeholder until the platform layer is written.
#include "platform/platform.hpp"

uint32_t ConvertColour(uint32_t /*colourBgr*/, PixelFormat /*format*/) { return {}; }
uint32_t ReadPixel(const Surface& /*surface*/, int /*x*/, int /*y*/) { return {}; }
uint32_t PixelToColour(uint32_t /*pixel*/, PixelFormat /*format*/) { return {}; }
void PlatformInit() {  }
void PlatformEnd() {  }
bool OpenFullScreen(int /*width*/, int /*height*/, const char* /*title*/) { return false; }
bool OpenWindow(int /*width*/, int /*height*/, const char* /*title*/, uint32_t /*style*/) { return false; }
bool OpenEmbeddedDisplay(int /*width*/, int /*height*/) { return false; }
void SetWindowClientSize(int /*width*/, int /*height*/) {  }
bool WindowExists() { return false; }
void ActivateWindow() {  }
void ShowMainWindow() {  }
void SetFrameRateCap(int /*framesPerSecond*/) {  }
void ClearBackBuffer(uint32_t /*colourBgr*/) {  }
void Flip() {  }
void PollWindowEvent() {  }
void CloseDisplay() {  }
Surface& BackBuffer() { static Surface v; return v; }
void QueryScreenModeSize(int* /*width*/, int* /*height*/) {  }
int LoadSprite(int /*handle*/, const uint8_t* /*bytes*/, size_t /*maxBytes*/, SpriteKind /*kind*/) { return {}; }
int CreateSprite(int /*width*/, int /*height*/, SpriteKind /*kind*/) { return {}; }
int GrabSprite(int /*x*/, int /*y*/, int /*width*/, int /*height*/, SpriteKind /*kind*/) { return {}; }
bool IsSpriteValid(int /*sprite*/) { return false; }
void FreeSprite(int /*sprite*/) {  }
int SpriteWidth(int /*sprite*/) { return {}; }
int SpriteHeight(int /*sprite*/) { return {}; }
Surface* SpriteSurface(int /*sprite*/) { return nullptr; }
void SetDrawBuffer(int /*sprite*/) {  }
int CurrentDrawBuffer() { return {}; }
void ClearDrawBuffer(uint32_t /*colourBgr*/) {  }
void SetSpriteSource(int /*sprite*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/) {  }
void ShowSprite(int /*sprite*/, int /*x*/, int /*y*/) {  }
void ShowSpriteKeyed(int /*sprite*/, int /*x*/, int /*y*/) {  }
bool InitQuads() { return false; }
bool QuadsReady() { return false; }
int CreateQuad(int /*textureSprite*/) { return {}; }
bool IsQuadValid(int /*quad*/) { return false; }
void FreeQuad(int /*quad*/) {  }
void ZoomQuad(int /*quad*/, int /*width*/, int /*height*/) {  }
void BeginQuads() {  }
void EndQuads() {  }
bool QuadsOpen() { return false; }
void DrawQuad(int /*quad*/, int /*x*/, int /*y*/, int /*alpha*/) {  }
void SetQuadTarget(int /*sprite*/) {  }
void BeginDraw(int /*sprite*/) {  }
void EndDraw() {  }
void PlotPixel(int /*x*/, int /*y*/, uint32_t /*colourBgr*/) {  }
void DrawHorizontalLine(int /*x0*/, int /*x1*/, int /*y*/, uint32_t /*colourBgr*/) {  }
void FillBox2x2(int /*x*/, int /*y*/, uint32_t /*colourBgr*/) {  }
void FillCircle(int /*cx*/, int /*cy*/, int /*radius*/, uint32_t /*colourBgr*/) {  }
bool DecodeImage(const uint8_t* /*bytes*/, size_t /*maxBytes*/, DecodedImage* /*out*/) { return false; }
bool LeftButtonPressed() { return false; }
bool StopRequested() { return false; }
uint32_t Ticks() { return {}; }
void SleepMs(uint32_t /*milliseconds*/) {  }
void SeedRandom(uint32_t /*seed*/) {  }
int32_t RandomInt(int32_t /*n*/) { return {}; }
void* AllocBlock(size_t /*bytes*/) { return nullptr; }
void ReleaseAllBlocks() {  }
int OpenFileRead(const char* /*path*/) { return -1; }
int64_t FileLength(int /*file*/) { return {}; }
bool ReadWholeFile(int /*file*/, void* /*buffer*/, size_t /*bytes*/) { return false; }
void CloseFile(int /*file*/) {  }
std::string ExecutableFolder() { return {}; }
void* ReserveMemory(void* /*address*/, size_t /*size*/, bool /*below4G*/) { return nullptr; }
bool CommitMemory(void* /*address*/, size_t /*size*/) { return false; }
bool ProtectMemory(void* /*address*/, size_t /*size*/, uint32_t /*windowsProtection*/) { return false; }
void DecommitMemory(void* /*address*/, size_t /*size*/) {  }
void ReleaseMemory(void* /*address*/, size_t /*size*/) {  }
void RegisterHostLibrary(const char* /*name*/, const HostFunction* /*functions*/, size_t /*count*/) {  }
void UnregisterHostLibrary(const char* /*name*/) {  }
void* LoadHostLibrary(const char* /*name*/) { return nullptr; }
void* FindHostFunction(void* /*library*/, const char* /*name*/) { return nullptr; }
void* FindHostOrdinal(void* /*library*/, uint16_t /*ordinal*/) { return nullptr; }
void FreeHostLibrary(void* /*library*/) {  }
