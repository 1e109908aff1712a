# The maker's loop: fonts from any font file (FreeType, in the production library), the preflight
# check, and the live preview, whose window and audio come from a small SDL presenter that only
# introtool links (the presenter lives in platform/, where SDL may be included).
find_package(Freetype REQUIRED)
target_link_libraries(production PUBLIC Freetype::Freetype)

add_library(sdl_present STATIC platform/sdl_present/present.cpp)
target_include_directories(sdl_present PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(sdl_present PRIVATE PkgConfig::SDL2)
target_link_libraries(introtool PRIVATE sdl_present)
