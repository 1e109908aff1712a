# introtool, the command-line front end over the production layer: one file per verb. Named once
# for the native and Windows builds (CMakeLists.txt, cmake/windows.cmake).
set(INTROTOOL_SOURCES
  cmd_build.cpp cmd_check.cpp cmd_fields.cpp cmd_licenses.cpp cmd_pack.cpp cmd_render.cpp cmd_video.cpp
  cmd_studio.cpp cmd_wav.cpp cmd_web.cpp main.cpp)
# The verbs that need FreeType or the desktop presenter, and what the build without them says.
set(INTROTOOL_DESKTOP_SOURCES cmd_font.cpp cmd_preview.cpp)
set(INTROTOOL_NO_DESKTOP_SOURCES cmd_unavailable.cpp)
foreach(list "" _DESKTOP _NO_DESKTOP)
  list(TRANSFORM INTROTOOL${list}_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
endforeach()
