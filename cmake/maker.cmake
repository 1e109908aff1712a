# The maker's loop: fonts from any font file (FreeType, in the production library), the preflight
# check, and the live preview, whose window and audio come from a small SDL presenter that only
# introtool links (the presenter lives in platform/, where SDL may be included).
find_package(Freetype REQUIRED)
target_link_libraries(production PUBLIC Freetype::Freetype)

add_library(sdl_present STATIC platform/sdl_present/present.cpp)
target_include_directories(sdl_present PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(sdl_present PRIVATE PkgConfig::SDL2)
target_link_libraries(introtool PRIVATE sdl_present)

if(INTRO_TESTS)
  # check_test runs introtool on manifests and players, as its users do.
  target_compile_definitions(check_test PRIVATE INTROTOOL_PATH="$<TARGET_FILE:introtool>"
                             INTRO_PATH="$<TARGET_FILE:intro>")
  add_dependencies(check_test introtool intro)
  # The live preview in a real window under Xvfb, with SDL's dummy audio driver.
  find_program(MAKER_XVFB Xvfb)
  find_program(MAKER_XDOTOOL xdotool)
  find_program(MAKER_IMPORT import)
  if(MAKER_XVFB AND MAKER_XDOTOOL AND MAKER_IMPORT)
    add_test(NAME e2e_preview
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/preview.sh $<TARGET_FILE:intro> $<TARGET_FILE:introtool>)
    set_tests_properties(e2e_preview PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK display)
  endif()
endif()
