# Asset generators. They are run by hand and their outputs are committed in assets/; each one is
# built only when the library it needs is found.

# gen_module: the default production's music, composed and synthesised in code (assets/music.xm).
add_executable(gen_module tools/gen_module.cpp)
target_include_directories(gen_module PRIVATE ${CMAKE_SOURCE_DIR})

# gen_fonts: the two bitmap-font images, rendered from a TrueType font through FreeType by the
# code of `introtool font`.
#   build-dir/gen_fonts [font.ttf] [output folder]   (run from the source folder)
add_executable(gen_fonts tools/gen_fonts.cpp)
target_link_libraries(gen_fonts PRIVATE production)

# gen_example_assets: the example production's logo, ball images and vector-bob object.
#   build-dir/gen_example_assets [output folder]   (run from the source folder; default examples/assets)
add_executable(gen_example_assets tools/gen_example_assets.cpp)
target_link_libraries(gen_example_assets PRIVATE PNG::PNG)
