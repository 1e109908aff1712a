# The video export layer (`introtool video`), named once for the Linux build (cmake/video.cmake)
# and the Windows one (cmake/windows.cmake), which has no FFmpeg and takes the stand-in that says so.
set(INTRO_VIDEO_SOURCES video.cpp pictures.cpp)
set(INTRO_VIDEO_UNAVAILABLE_SOURCES video_unavailable.cpp)
foreach(list "" _UNAVAILABLE)
  list(TRANSFORM INTRO_VIDEO${list}_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
endforeach()
set(INTRO_VIDEO_PUBLIC_HEADERS tools/video/video.hpp)
set(INTRO_VIDEO_PRIVATE_HEADERS tools/video/pictures.hpp)
