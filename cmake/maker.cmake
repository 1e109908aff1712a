# The maker's loop: fonts from any font file (FreeType, in the production library), the preflight
# check, and the live preview, whose window and audio come from a small SDL presenter that only
# introtool links (the presenter lives in platform/, the one place that may include SDL).

find_package(Freetype REQUIRED)
target_link_libraries(production PRIVATE Freetype::Freetype platform_authoring)
target_link_libraries(production PUBLIC platform_authoring)

# The preview's window and audio queue (platform/sdl_present): SDL stays inside it.
# It shares the player's watch for a window destroyed by another client (platform/sdl/x11_watch).
add_library(sdl_present STATIC ${INTRO_PLATFORM_PRESENT_SOURCES})
intro_public_headers(sdl_present PUBLIC platform/sdl_present/present.hpp)
intro_private_headers(sdl_present platform/sdl/x11_watch.hpp)
target_link_libraries(sdl_present PRIVATE PkgConfig::SDL2)
target_link_libraries(sdl_present PUBLIC platform)
# introtool runs the driver itself for the preview (as the production library does for render).
target_link_libraries(introtool PRIVATE sdl_present driver)

intro_use_platform(gen_fonts platform_headless)

if(INTRO_TESTS)
  # check_test runs introtool on manifests and players, as its users do.
  target_compile_definitions(check_test PRIVATE INTROTOOL_PATH="$<TARGET_FILE:introtool>"
                             INTRO_PATH="$<TARGET_FILE:intro>")
  add_dependencies(check_test introtool intro)
  target_compile_definitions(font_command_test PRIVATE INTROTOOL_PATH="$<TARGET_FILE:introtool>")
  add_dependencies(font_command_test introtool)
  # The live preview in a real window under Xvfb, with SDL's disk audio driver.
  find_program(MAKER_XVFB Xvfb)
  find_program(MAKER_XDOTOOL xdotool)
  find_program(MAKER_IMPORT import)
  if(MAKER_XVFB AND MAKER_XDOTOOL AND MAKER_IMPORT)
    add_test(NAME e2e_preview
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/preview.sh $<TARGET_FILE:intro> $<TARGET_FILE:introtool>)
    set_tests_properties(e2e_preview PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK display)
  endif()
endif()
