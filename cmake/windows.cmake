# The Windows build: intro.exe (x86-64) or intro32.exe (i686) and introtool.exe, cross-compiled
# with mingw-w64 from the same sources as the Linux programs (configure with one of the toolchain
# files in cmake/toolchains/). Included from CMakeLists.txt for a Windows target instead of the
# Linux description.
#
# Every library is linked statically (SDL2, libpng, zlib and libopenmpt from scripts/build-deps.sh,
# and the compiler's libstdc++, libgcc and winpthread), so the players import only DLLs that every
# Windows has. The POSIX parts of platform/ are replaced by platform/win32/. The data blocks are
# assembled by a native introtool (INTRO_HOST_INTROTOOL, from a Linux build of this tree) and
# embedded in a read-only PE section .kluv.
set(INTRO_DEPS_PREFIX "" CACHE PATH "Prefix of scripts/build-deps.sh ${INTRO_TARGET} (include/, lib/)")
set(INTRO_HOST_INTROTOOL "" CACHE FILEPATH "A native introtool, which assembles the players' data blocks")

if(NOT INTRO_DEPS_PREFIX AND EXISTS ${CMAKE_SOURCE_DIR}/scripts/build-deps.sh)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-deps.sh --print-prefix ${INTRO_TARGET}
                  OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND IS_DIRECTORY "${prefix}")
    set(INTRO_DEPS_PREFIX "${prefix}" CACHE PATH "" FORCE)
  endif()
endif()
if(NOT IS_DIRECTORY "${INTRO_DEPS_PREFIX}/lib/pkgconfig")
  message(FATAL_ERROR "The ${INTRO_TARGET} libraries are missing: run scripts/build-deps.sh ${INTRO_TARGET} "
                      "and pass its last line as -DINTRO_DEPS_PREFIX=...")
endif()
if(NOT EXISTS "${INTRO_HOST_INTROTOOL}")
  message(FATAL_ERROR "A native introtool is needed to assemble the data blocks: build one "
                      "(cmake -S . -B build -G Ninja && ninja -C build introtool) and pass "
                      "-DINTRO_HOST_INTROTOOL=build/introtool")
endif()
list(PREPEND CMAKE_FIND_ROOT_PATH ${INTRO_DEPS_PREFIX})

include(${CMAKE_SOURCE_DIR}/cmake/deps_prefix.cmake)
intro_forget_old_deps("^(pkgcfg_lib_WIN_|__pkg_config_checked_WIN_|WIN_ZLIB)")
# pkg-config sees the dependency build only, never the build machine's own libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${INTRO_DEPS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
find_package(PkgConfig REQUIRED)
pkg_check_modules(WIN_SDL2 REQUIRED sdl2)
# INTRO_REFERENCE_REPLAYER off (CMakeLists.txt): the players and the sound library carry only our
# own replayer, and nothing links libopenmpt.
if(INTRO_REFERENCE_REPLAYER)
  pkg_check_modules(WIN_OPENMPT REQUIRED libopenmpt)
endif()
pkg_check_modules(WIN_PNG REQUIRED libpng)

# zlib: the dependency build's, else Debian's libz-mingw-w64-dev in the compiler's own tree.
find_library(WIN_ZLIB NAMES libz.a PATHS ${INTRO_DEPS_PREFIX}/lib /usr/${INTRO_MINGW_TRIPLE}/lib NO_DEFAULT_PATH)
if(NOT WIN_ZLIB)
  message(FATAL_ERROR "No static zlib for ${INTRO_MINGW_TRIPLE}: apt-get install libz-mingw-w64-dev")
endif()

# Header-only libraries of introtool (CLI11, toml++) come from the build machine's Debian
# packages; only their own folders are put on the include path, never /usr/include itself.
set(WIN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${WIN_HOST_HEADERS})
foreach(dir CLI toml++)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: apt-get install libcli11-dev libtomlplusplus-dev")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${WIN_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()

# Static libraries in an order that resolves every reference in one pass, then the system DLLs'
# import libraries. SDL's list comes from its pkg-config file, less SDL2main (our main is our own).
set(WIN_SDL2_LIBS "")
foreach(flag ${WIN_SDL2_STATIC_LDFLAGS})
  if(NOT flag MATCHES "^-l(SDL2main)$" AND NOT flag STREQUAL "-mwindows")
    list(APPEND WIN_SDL2_LIBS ${flag})
  endif()
endforeach()
set(WIN_CORE_LIBS ${WIN_OPENMPT_STATIC_LDFLAGS} ${WIN_PNG_STATIC_LDFLAGS} ${WIN_ZLIB})
set(WIN_SYSTEM_LIBS winmm imm32 ole32 oleaut32 version setupapi shell32 advapi32 gdi32 user32 kernel32 uuid)

add_compile_options(-Wall -Wextra)
# GCC does not keep 32-byte stack alignment on Windows, where AVX2 spills would then fault on an
# aligned move: the assembler makes every vector move an unaligned one (same speed on aligned data).
add_compile_options(-Wa,-muse-unaligned-vector-move)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  # SSE2 for the span loops and for float arithmetic, as on x86-64 (the same rounding everywhere);
  # Windows gives 32-bit code a 4-byte aligned stack, so functions realign it for SSE spills.
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
endif()
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
add_link_options(-static -static-libgcc -static-libstdc++)
# Unused functions go (with libraries built with -ffunction-sections, most of what a player never
# calls); .kluv stays, since the player refers to its bounds.
add_link_options(-Wl,--gc-sections)

# The sources of each layer, named once for this build, the Linux one and the web one.
include(${CMAKE_SOURCE_DIR}/platform/sources.cmake)
include(${CMAKE_SOURCE_DIR}/fx/sources.cmake)
include(${CMAKE_SOURCE_DIR}/payload/sources.cmake)
include(${CMAKE_SOURCE_DIR}/driver/sources.cmake)
include(${CMAKE_SOURCE_DIR}/production/sources.cmake)
include(${CMAKE_SOURCE_DIR}/tools/introtool/sources.cmake)
include(${CMAKE_SOURCE_DIR}/tools/video/sources.cmake)

# ---- Platform layer: the shared software part with the Win32 ports in place of POSIX ----------
add_library(platform_core OBJECT ${INTRO_PLATFORM_CORE_SOURCES} ${INTRO_PLATFORM_WIN32_SOURCES})
target_include_directories(platform_core PRIVATE ${CMAKE_SOURCE_DIR} ${WIN_OPENMPT_STATIC_INCLUDE_DIRS}
                           ${WIN_PNG_STATIC_INCLUDE_DIRS} ${INTRO_DEPS_PREFIX}/include)
target_compile_options(platform_core PRIVATE $<$<CONFIG:RelWithDebInfo>:-O3>)
if(NOT INTRO_REFERENCE_REPLAYER)
  target_compile_definitions(platform_core PRIVATE INTRO_WITHOUT_REFERENCE_REPLAYER)
endif()

add_library(platform_sdl OBJECT ${INTRO_PLATFORM_SDL_SOURCES})
target_include_directories(platform_sdl PRIVATE ${CMAKE_SOURCE_DIR} ${WIN_SDL2_STATIC_INCLUDE_DIRS})

add_library(platform_headless OBJECT ${INTRO_PLATFORM_HEADLESS_SOURCES})
target_include_directories(platform_headless PRIVATE ${CMAKE_SOURCE_DIR} ${WIN_OPENMPT_STATIC_INCLUDE_DIRS}
                           ${INTRO_DEPS_PREFIX}/include)

# ---- The program and the authoring code ----------------------------------------------------------
add_library(introlib OBJECT ${INTRO_DRIVER_SOURCES} ${INTRO_PAYLOAD_SOURCES} ${INTRO_FX_SOURCES})
target_include_directories(introlib PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(introlib PRIVATE $<$<CONFIG:RelWithDebInfo>:-O3>)

# No FreeType and no preview window here: the stand-ins say so in their place.
add_library(production OBJECT ${INTRO_PRODUCTION_SOURCES} ${INTRO_PRODUCTION_NO_FREETYPE_SOURCES})
target_include_directories(production PRIVATE ${CMAKE_SOURCE_DIR} ${WIN_HOST_HEADERS} ${WIN_PNG_STATIC_INCLUDE_DIRS}
                           ${INTRO_DEPS_PREFIX}/include)
add_executable(introtool ${INTROTOOL_SOURCES} ${INTROTOOL_NO_DESKTOP_SOURCES}
               ${INTRO_VIDEO_UNAVAILABLE_SOURCES} $<TARGET_OBJECTS:production> $<TARGET_OBJECTS:introlib>
               $<TARGET_OBJECTS:platform_headless> $<TARGET_OBJECTS:platform_core>)
target_include_directories(introtool PRIVATE ${CMAKE_SOURCE_DIR} ${WIN_HOST_HEADERS} ${WIN_PNG_STATIC_INCLUDE_DIRS}
                           ${INTRO_DEPS_PREFIX}/include)
target_link_libraries(introtool PRIVATE ${WIN_CORE_LIBS} ${WIN_SYSTEM_LIBS})
include(${CMAKE_SOURCE_DIR}/cmake/licenses.cmake)  # `introtool.exe licenses` prints the notices too

# ---- The player: the default production's data blocks in a section of their own ---------------
file(GLOB_RECURSE ASSET_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(WIN_PLAYER intro32)
  set(SYMBOL_PREFIX _)  # 32-bit Windows decorates C names with an underscore
else()
  set(WIN_PLAYER intro)
  set(SYMBOL_PREFIX "")
endif()
set(KLUV_FILE ${CMAKE_BINARY_DIR}/${WIN_PLAYER}.kluv)
add_custom_command(OUTPUT ${KLUV_FILE}
  COMMAND ${INTRO_HOST_INTROTOOL} container ${CMAKE_SOURCE_DIR}/assets/default.toml -o ${KLUV_FILE}
          --music-area ${INTRO_MUSIC_AREA}
  DEPENDS ${INTRO_HOST_INTROTOOL} ${ASSET_FILES}
  COMMENT "Assembling the data blocks of ${WIN_PLAYER}.exe" VERBATIM)
configure_file(${CMAKE_SOURCE_DIR}/driver/container_pe.S.in ${CMAKE_BINARY_DIR}/${WIN_PLAYER}-container.S @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/${WIN_PLAYER}-container.S PROPERTIES OBJECT_DEPENDS ${KLUV_FILE})
add_executable(${WIN_PLAYER} WIN32 ${CMAKE_SOURCE_DIR}/driver/main.cpp ${CMAKE_BINARY_DIR}/${WIN_PLAYER}-container.S
               $<TARGET_OBJECTS:introlib> $<TARGET_OBJECTS:platform_sdl> $<TARGET_OBJECTS:platform_core>)
target_include_directories(${WIN_PLAYER} PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(${WIN_PLAYER} PRIVATE ${WIN_SDL2_LIBS} ${WIN_CORE_LIBS} ${WIN_SYSTEM_LIBS})
target_link_options(${WIN_PLAYER} PRIVATE -s)  # the file a stranger downloads carries no symbols

# ---- Our sound library DLL: its own rules (size, imports) in tools/sounddll/ ------------------
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/sounddll ${CMAKE_BINARY_DIR}/sounddll)
