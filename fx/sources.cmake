# The effects layer, named once for the three builds (CMakeLists.txt, cmake/windows.cmake,
# web/CMakeLists.txt). Headers are paths from the top of the tree, as they are included.
set(INTRO_FX_SOURCES bars.cpp bobs.cpp colour_cycle.cpp core.cpp starfield.cpp text.cpp)
list(TRANSFORM INTRO_FX_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
set(INTRO_FX_PUBLIC_HEADERS fx/fx.hpp fx/numbers.hpp)
