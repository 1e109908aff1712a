# Video export (`introtool video`): the encoder pipeline over Debian's FFmpeg libraries, a layer of
# its own above the driver and the headless back end, linked into introtool; and its tests, which
# check the files with FFmpeg's own command-line tools.
# FFmpeg's libraries are always the system's shared ones, also where the players link their own
# libraries statically (cmake/static_deps.cmake asks pkg-config for --static flags).
set(VIDEO_SAVED_PKG_CONFIG_ARGN "${PKG_CONFIG_ARGN}")
set(PKG_CONFIG_ARGN "")
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
set(PKG_CONFIG_ARGN "${VIDEO_SAVED_PKG_CONFIG_ARGN}")
include(${CMAKE_SOURCE_DIR}/tools/video/sources.cmake)
intro_layer(videoexport SOURCES ${INTRO_VIDEO_SOURCES}
  PUBLIC_HEADERS ${INTRO_VIDEO_PUBLIC_HEADERS} PRIVATE_HEADERS ${INTRO_VIDEO_PRIVATE_HEADERS}
  LINKS driver platform_headless PkgConfig::LIBAV Threads::Threads)
target_link_libraries(introtool PRIVATE videoexport)
if(TARGET bench_video)
  target_link_libraries(bench_video PRIVATE videoexport)
endif()

if(INTRO_TESTS)
  target_link_libraries(pictures_test PRIVATE videoexport)
  include(${CMAKE_SOURCE_DIR}/tests/video/video.cmake)
endif()
