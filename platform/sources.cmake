# The platform layer's sources, named once for the three builds (CMakeLists.txt, cmake/windows.cmake,
# web/CMakeLists.txt). The core is the software part every back end shares; the system ports and
# the back ends are picked per build.
set(_here ${CMAKE_CURRENT_LIST_DIR})
set(INTRO_PLATFORM_CORE_SOURCES
  bands.cpp blit.cpp device_lost.cpp display_common.cpp draw2d.cpp image.cpp libraries.cpp
  memory_blocks.cpp module_info.cpp png_encode.cpp quads.cpp random.cpp replayer.cpp
  replayer_reference.cpp replayer_xm.cpp sound_builtin.cpp spans.cpp sprites.cpp surface.cpp)
# Files and memory on POSIX systems (Linux, the browser's emscripten runtime) ...
set(INTRO_PLATFORM_POSIX_SOURCES files.cpp vmem.cpp)
# ... and on Windows, with the system libraries it loads by name.
set(INTRO_PLATFORM_WIN32_SOURCES win32/files.cpp win32/system_libraries.cpp win32/vmem.cpp)
set(INTRO_PLATFORM_SDL_SOURCES
  sdl/audio.cpp sdl/console_win32.cpp sdl/display.cpp sdl/input.cpp sdl/watchdog.cpp sdl/x11_watch.cpp)
set(INTRO_PLATFORM_HEADLESS_SOURCES headless/headless.cpp headless/module_length.cpp)
set(INTRO_PLATFORM_WEB_SOURCES web/audio.cpp web/display.cpp web/present.cpp)
# The live preview's window and audio queue (introtool on Linux only).
set(INTRO_PLATFORM_PRESENT_SOURCES sdl_present/present.cpp sdl/x11_watch.cpp)
# The music entry points the sound library DLL carries (tools/sounddll/).
set(INTRO_PLATFORM_REPLAYER_SOURCES replayer.cpp replayer_reference.cpp replayer_xm.cpp)
foreach(list CORE POSIX WIN32 SDL HEADLESS WEB PRESENT REPLAYER)
  list(TRANSFORM INTRO_PLATFORM_${list}_SOURCES PREPEND ${_here}/)
endforeach()
