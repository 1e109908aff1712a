# Cross-compiling the Windows players with Debian's mingw-w64 (the posix thread model, so that
# libstdc++'s threads and winpthread link statically): cmake -DCMAKE_TOOLCHAIN_FILE=this file.
# The SDL2, libpng, zlib and libopenmpt builds for the target come from scripts/build-deps.sh
# windows-x64 (INTRO_DEPS_PREFIX, found through the script when not given).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(INTRO_TARGET windows-x64 CACHE STRING "Target the dependency build is made for")
set(INTRO_MINGW_TRIPLE x86_64-w64-mingw32)

find_program(INTRO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT INTRO_MINGW_CXX)
  message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix is missing: apt-get install g++-mingw-w64-x86-64-posix")
endif()
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_ASM_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
