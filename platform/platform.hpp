// The platform seam: everything the program asks of the operating system and of outside libraries.
//
// driver/, payload/ and fx/ include this header and nothing else from platform/. Two back ends
// implement the display, input, time and sound-output parts (platform/sdl/ for the player,
// platform/headless/ for tests, benchmarks, fuzzing and introtool render); the software renderer
// (surfaces, sprites, quads, 2D drawing), image decoding, the random generator, memory blocks,
// files, virtual memory and the library registry are plain C++ shared by both.
//
// Colours enter as 0x00BBGGRR (red in the low byte) and are converted once, where they are written
// into a surface. Every drawing operation clips to its target: nothing ever writes outside a surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------------------------

enum class PixelFormat : int32_t {
    Rgb565 = 16,    // full-screen display
    Xrgb8888 = 32,  // window (the desktop's depth)
};

// width x height pixels; pitch counts bytes from one row to the next. pixels is null for an empty surface.
struct Surface {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    PixelFormat format = PixelFormat::Xrgb8888;
};

// The display's pixel value for a 0x00BBGGRR colour (RGB565: top 5/6/5 bits of each channel).
uint32_t ConvertColour(uint32_t colourBgr, PixelFormat format);
// Pixel value at (x, y) of a surface (no clipping: the caller stays inside); tests and previews.
uint32_t ReadPixel(const Surface& surface, int x, int y);
// The 0x00BBGGRR colour of a pixel value (RGB565 channels widened by bit replication).
uint32_t PixelToColour(uint32_t pixel, PixelFormat format);

// ---------------------------------------------------------------------------------------------
// Platform life (driver start-up and shutdown)
// ---------------------------------------------------------------------------------------------

// Brings up every component (files, libraries, memory blocks, display system, stop signals).
void PlatformInit();
// Runs every component's end routine: frees all sprites and quads, closes the display and window,
// releases the libraries the layer opened. Safe to call twice.
void PlatformEnd();

// ---------------------------------------------------------------------------------------------
// Display (driver settings phase, frame loop, shutdown)
// ---------------------------------------------------------------------------------------------

// Full-screen display of width x height at 16 bits per pixel (RGB565), pointer hidden, title as
// caption. False when it cannot be opened (sizes outside 1..16384 never open).
bool OpenFullScreen(int width, int height, const char* title);
// Window 0 with a client area of width x height, caption title, hidden at first. style holds the
// Win32-encoded bits the driver passes: 0x1 centre on the desktop, 0x2 centre on the active
// window, 0x10000000 create hidden; of the window-style bits, a sizing border (0x40000) makes the
// window resizable and WS_POPUP (0x80000000) borderless; the rest are ignored.
bool OpenWindow(int width, int height, const char* title, uint32_t style);
// The 640 x 480 back buffer inside window 0, in the desktop's depth (XRGB8888), stretched over
// the whole client area at every flip.
bool OpenEmbeddedDisplay(int width, int height);
// Sets window 0's client area, keeping its position.
void SetWindowClientSize(int width, int height);
bool WindowExists();
void ActivateWindow();
void ShowMainWindow();
// Frames are presented no faster than this many per second (and in step with vsync when the
// device has it).
void SetFrameRateCap(int framesPerSecond);
// Fills the back buffer with a colour.
void ClearBackBuffer(uint32_t colourBgr);
// Presents the back buffer; in full-screen mode also handles pending window messages.
void Flip();
// A frame drawn on several threads (driver frame loop): after BeginFrame, drawing into the back
// buffer is only noted, while every effect's state advances as usual; DrawFrame then draws the
// noted operations in horizontal bands on the drawing threads and returns when all are done. The
// pixels are exactly those of drawing directly. With one thread both do nothing.
void BeginFrame();
void DrawFrame();
// Threads that draw a frame: INTRO_THREADS when set to a number from 1 (at most 64), else the
// processor's count; always 1 in the web player. SetDrawThreads(0) returns to that default; the
// workers of an earlier count end first.
void SetDrawThreads(int count);
int DrawThreads();
// Windowed mode: handles at most one pending window event without waiting. Nothing is reported.
void PollWindowEvent();
void CloseDisplay();
// The back buffer (empty before a display is open). Effects draw through the operations below.
Surface& BackBuffer();
// Size of the primary display's current mode: the opened full-screen size, else the desktop's.
void QueryScreenModeSize(int* width, int* height);

// ---------------------------------------------------------------------------------------------
// Sprites (fx, driver logo)
// ---------------------------------------------------------------------------------------------
// A sprite is a surface in the display's pixel format with a source rectangle (whole image at
// first) and a kind. Handles 1..kFirstDynamicSprite-1 are chosen by the caller; handles from
// kFirstDynamicSprite up are handed out by the layer. Handle 0 is never a sprite. Black (pixel
// value 0) is the colour key of every sprite. An invalid handle draws nothing and frees nothing.

enum class SpriteKind : int32_t { Plain = 0, Texture = 1, RenderTarget = 2 };
constexpr int kFirstDynamicSprite = 1000;

// Decodes PNG or uncompressed Windows BMP bytes (at most maxBytes are read) into sprite `handle`
// (0: a new dynamic handle). Returns the handle, or 0 when the bytes do not decode.
int LoadSprite(int handle, const uint8_t* bytes, size_t maxBytes, SpriteKind kind);
// A new black sprite under a dynamic handle; 0 when width or height is below 1 or too large.
int CreateSprite(int width, int height, SpriteKind kind);
// Copies a rectangle of the current drawing buffer into a new dynamic sprite (clipped; areas
// outside the buffer are black).
int GrabSprite(int x, int y, int width, int height, SpriteKind kind);
bool IsSpriteValid(int sprite);
void FreeSprite(int sprite);
int SpriteWidth(int sprite);   // 0 for an invalid handle
int SpriteHeight(int sprite);
// The sprite's surface, or null for an invalid handle (tests, quads, benchmarks).
Surface* SpriteSurface(int sprite);
// Selects the current drawing buffer: a sprite, or the back buffer for 0.
void SetDrawBuffer(int sprite);
int CurrentDrawBuffer();
// Fills the current drawing buffer with a colour.
void ClearDrawBuffer(uint32_t colourBgr);
// Narrows the source rectangle used by the show operations (clipped to the image).
void SetSpriteSource(int sprite, int x, int y, int width, int height);
// Shows the source rectangle at (x, y) in the current drawing buffer, clipped: opaque, or with
// black pixels skipped.
void ShowSprite(int sprite, int x, int y);
void ShowSpriteKeyed(int sprite, int x, int y);
// One strip of ShowSpriteStripsKeyed: source (sourceX, 0, width, sprite height) shown at (x, y).
struct SpriteStrip {
    int32_t sourceX, width, x, y;
};
// As SetSpriteSource + ShowSpriteKeyed per strip, in order; leaves the last strip's source rectangle.
void ShowSpriteStripsKeyed(int sprite, const SpriteStrip* strips, int count);
// As ShowSprite(sprite, i, tops[i]) for i < count, in one call (the colour background's columns).
void ShowSpriteColumns(int sprite, const int32_t* tops, int count);
// As ShowSprite for a sprite whose rows are each one colour (bars): fills rows with their first pixel.
void ShowSpriteRowFills(int sprite, int x, int y);

// ---------------------------------------------------------------------------------------------
// Textured quads (fx colour background and bobs, driver logo)
// ---------------------------------------------------------------------------------------------
// A quad is made from a texture sprite, zoomed to any size and drawn at (x, y) with an alpha
// (only the low 8 bits count; 255 opaque), nearest-point sampling at destination pixel centres,
// black texels skipped, clipped to the target. Quads draw only between BeginQuads and EndQuads;
// there is no nesting count: a begin inside an open bracket changes nothing, an end closes it.

bool InitQuads();  // may fail (the headless back end can be told to fail)
bool QuadsReady();
int CreateQuad(int textureSprite);  // quad handle (> 0), 0 on failure; sized like the sprite
bool IsQuadValid(int quad);
void FreeQuad(int quad);
void ZoomQuad(int quad, int width, int height);
void BeginQuads();
void EndQuads();
bool QuadsOpen();
void DrawQuad(int quad, int x, int y, int alpha);
// Directs quad drawing into a render-target sprite, or into the back buffer for -1.
void SetQuadTarget(int sprite);

// ---------------------------------------------------------------------------------------------
// 2D drawing (fx starfields and bars)
// ---------------------------------------------------------------------------------------------
// Between BeginDraw and EndDraw the operations write into the target (a sprite, or the back
// buffer for 0). Every write is clipped to the target.

void BeginDraw(int sprite);
void EndDraw();
void PlotPixel(int x, int y, uint32_t colourBgr);
void DrawHorizontalLine(int x0, int x1, int y, uint32_t colourBgr);  // x0..x1-1 (end excluded)
void FillBox2x2(int x, int y, uint32_t colourBgr);
void FillCircle(int cx, int cy, int radius, uint32_t colourBgr);

// ---------------------------------------------------------------------------------------------
// Image decoding (sprites, introtool checks); introtool's PNG encoding is in png_encode.hpp
// ---------------------------------------------------------------------------------------------

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::basic_string<uint8_t> rgb;  // width * height * 3 bytes, rows top to bottom
};
// PNG (palette and grey expanded, 16-bit reduced, alpha dropped, interlacing removed) or
// uncompressed BMP. False when the bytes do not decode; nothing is read past maxBytes.
bool DecodeImage(const uint8_t* bytes, size_t maxBytes, DecodedImage* out);

// ---------------------------------------------------------------------------------------------
// Input and signals (driver frame loop)
// ---------------------------------------------------------------------------------------------

// Non-zero when the left mouse button is down now or was pressed since the previous query, also
// while another window has the focus.
bool LeftButtonPressed();
// True once the user asked the intro to end in another way than the button: SIGINT, SIGTERM or
// SIGHUP arrived, the window manager asked the window to close, or ESC was pressed. The frame loop
// treats it like the mouse button.
bool StopRequested();
// Non-null once the display, the window or the audio device was lost under the program (another
// client destroyed the window, the display connection broke, the audio device was removed): a
// one-line reason without the program's name. The frame loop ends on it, and the program exits
// with a non-zero code after its normal shutdown.
const char* DeviceLost();
// Whether standard error is a terminal (the player reports unusable blocks only to a person).
bool ErrorOutputIsTerminal();

// ---------------------------------------------------------------------------------------------
// Time and chance
// ---------------------------------------------------------------------------------------------

uint32_t Ticks();  // milliseconds
void SleepMs(uint32_t milliseconds);
void SeedRandom(uint32_t seed);
// Uniform integer 0..n inclusive, unbiased; n below 0 gives 0.
int32_t RandomInt(int32_t n);

// ---------------------------------------------------------------------------------------------
// Memory blocks (FetchBlock buffers, the music file image)
// ---------------------------------------------------------------------------------------------

// A zero-filled block that lives until ReleaseAllBlocks; null when it cannot be allocated.
void* AllocBlock(size_t bytes);
void ReleaseAllBlocks();

// ---------------------------------------------------------------------------------------------
// Files (music library lookup)
// ---------------------------------------------------------------------------------------------

// Opens a file for reading; -1 when it cannot be opened (missing, a directory, no access).
int OpenFileRead(const char* path);
int64_t FileLength(int file);
bool ReadWholeFile(int file, void* buffer, size_t bytes);
void CloseFile(int file);
// Folder of the running executable with its trailing separator ('/', on Windows '\\').
std::string ExecutableFolder();

// ---------------------------------------------------------------------------------------------
// Virtual memory (module loader)
// ---------------------------------------------------------------------------------------------

// Reserves size bytes at exactly `address` (null: anywhere). below4G keeps the whole range under
// 4 GiB. Null on failure.
void* ReserveMemory(void* address, size_t size, bool below4G);
bool CommitMemory(void* address, size_t size);  // read-write, reads as zeros
// protection is a Windows page-protection value (0x01 no access ... 0x80 execute write-copy,
// optionally | 0x200 no-cache), mapped onto the host's protections.
bool ProtectMemory(void* address, size_t size, uint32_t windowsProtection);
void DecommitMemory(void* address, size_t size);
void ReleaseMemory(void* address, size_t size);

// ---------------------------------------------------------------------------------------------
// Libraries (module loader imports): a registry of libraries the host itself provides, and on
// Windows the system's own DLLs behind it
// ---------------------------------------------------------------------------------------------

struct HostFunction {
    const char* name;  // null for an ordinal-only export
    uint16_t ordinal;
    void* address;
};
// Makes a host library available under a name (matched without regard to case).
void RegisterHostLibrary(const char* name, const HostFunction* functions, size_t count);
void UnregisterHostLibrary(const char* name);
// Handle (non-null) of a registered library, else (Windows) of the system's library of that name;
// null when neither has it.
void* LoadHostLibrary(const char* name);
void* FindHostFunction(void* library, const char* name);
void* FindHostOrdinal(void* library, uint16_t ordinal);
void FreeHostLibrary(void* library);

// ---------------------------------------------------------------------------------------------
// Sound: the six music operations, and the built-in library that provides them
// ---------------------------------------------------------------------------------------------

struct SoundOperations {
    int32_t (*init)(int32_t mixRate, int32_t maxSoftwareChannels, uint32_t flags);
    void (*close)();
    int32_t (*setMasterVolume)(void* song, int32_t volume);  // volume 0..256
    int32_t (*freeSong)(void* song);
    // data, offset into it, length; mode 0x8000 load from memory | 0x2 loop. Null on failure.
    void* (*loadSongEx)(const void* data, int32_t offset, int32_t length, uint32_t mode,
                        const int32_t* sampleList, int32_t sampleListCount);
    int32_t (*playSong)(void* song);
};
// The built-in implementation (XM through the music component, platform/replayer.hpp, out through
// the back end's audio).
const SoundOperations& BuiltinSoundLibrary();
