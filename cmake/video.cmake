# Video export (`introtool video`): the encoder pipeline over Debian's FFmpeg libraries, linked into
# introtool, and its tests, which check the files with FFmpeg's own command-line tools.
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
add_library(videoexport STATIC ${CMAKE_SOURCE_DIR}/tools/video/video.cpp)
target_include_directories(videoexport PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(videoexport PUBLIC introlib platform_headless PkgConfig::OPENMPT PRIVATE PkgConfig::LIBAV
                      Threads::Threads)
target_link_libraries(introtool PRIVATE videoexport)

if(TARGET bench_video)
  target_link_libraries(bench_video PRIVATE videoexport)
endif()

if(INTRO_TESTS)
  include(${CMAKE_SOURCE_DIR}/tests/video/video.cmake)
endif()
