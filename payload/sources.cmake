# The payload layer (fetching and unpacking data blocks), named once for the three builds
# (CMakeLists.txt, cmake/windows.cmake, web/CMakeLists.txt).
set(INTRO_PAYLOAD_SOURCES fetch.cpp image_module.cpp music.cpp)
list(TRANSFORM INTRO_PAYLOAD_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
set(INTRO_PAYLOAD_PUBLIC_HEADERS payload/fetch.hpp payload/image_module.hpp payload/music.hpp)
