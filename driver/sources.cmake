# The driver layer, named once for the three builds (CMakeLists.txt, cmake/windows.cmake,
# web/CMakeLists.txt). Each program brings its own entry point: driver/main.cpp for the native and
# Windows players, web/main.cpp for the page.
set(INTRO_DRIVER_SOURCES backgrounds.cpp block_report.cpp bobs.cpp data_blocks.cpp driver.cpp logo.cpp texts.cpp)
list(TRANSFORM INTRO_DRIVER_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
set(INTRO_DRIVER_PUBLIC_HEADERS driver/driver.hpp driver/data_blocks.hpp)
set(INTRO_DRIVER_PRIVATE_HEADERS driver/effects.hpp driver/block_report.hpp)
# The block layout, shared by the player, which reads it, and the production layer, which writes it.
set(INTRO_BLOCK_LAYOUT_HEADERS driver/layout.hpp driver/slot_checksum.hpp)
