# The web player and its browser tests. With INTRO_WEB on, the build makes the web player
# (scripts/build-web.sh: emscripten, wasm libraries from scripts/build-deps.sh) into web/ beside
# introtool, so `introtool web` works from the build folder, and registers the tests that open the
# pages in Debian's chromium through puppeteer-core (tests/web/; its npm packages come from
# tests/web/install.sh). Tests whose browser or npm packages are missing skip (exit code 77).
option(INTRO_WEB "Build the web player with emscripten and run its browser tests" OFF)
find_program(EMCMAKE emcmake)
if(INTRO_WEB AND NOT EMCMAKE)
  message(WARNING "emcmake not found: install Debian's emscripten package; the web player and its tests are left out")
endif()
# The wasm libraries come from scripts/build-deps.sh, or from a prefix in INTRO_WEB_DEPS.
set(WEB_DEPS_AVAILABLE OFF)
if(EXISTS ${CMAKE_SOURCE_DIR}/scripts/build-deps.sh OR DEFINED ENV{INTRO_WEB_DEPS})
  set(WEB_DEPS_AVAILABLE ON)
elseif(INTRO_WEB)
  message(WARNING "scripts/build-deps.sh is missing and INTRO_WEB_DEPS is not set: the web player and its tests are left out")
endif()
if(INTRO_WEB AND EMCMAKE AND WEB_DEPS_AVAILABLE)
  add_custom_target(web-player ALL
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-web.sh ${CMAKE_BINARY_DIR}/web ${CMAKE_BINARY_DIR}/web-build
    COMMENT "Building the web player (emscripten)" USES_TERMINAL VERBATIM)
  # The same player without libopenmpt (our own replayer only), for its test below.
  add_custom_target(web-player-lean ALL
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build-web.sh --no-reference-replayer ${CMAKE_BINARY_DIR}/web-lean
            ${CMAKE_BINARY_DIR}/web-build-lean
    COMMENT "Building the web player without the reference replayer (emscripten)" USES_TERMINAL VERBATIM)
  add_dependencies(web-player-lean web-player)  # one emscripten build at a time

  find_program(NODE node)
  if(INTRO_TESTS AND NOT NODE)
    message(WARNING "node not found: install Debian's nodejs package; the browser tests are left out")
  endif()
  if(INTRO_TESTS AND NODE)
    set(WEB_TESTS ${CMAKE_SOURCE_DIR}/tests/web)
    set(WEB_WORK ${CMAKE_BINARY_DIR}/web-tests)
    # Frames of a windowed XRGB8888 and a full-screen RGB565 production against introtool render.
    foreach(example window everything)
      add_test(NAME web_frames_${example}
               COMMAND ${NODE} ${WEB_TESTS}/frames.mjs --introtool $<TARGET_FILE:introtool>
                       --player ${CMAKE_BINARY_DIR}/examples/${example} --frames 1,2,60,300
                       --work ${WEB_WORK}/frames-${example})
    endforeach()
    add_test(NAME web_audio
             COMMAND ${NODE} ${WEB_TESTS}/audio.mjs --introtool $<TARGET_FILE:introtool>
                     --player $<TARGET_FILE:intro> --seconds 2 --work ${WEB_WORK}/audio)
    if(TARGET testdll)
      add_test(NAME web_audio_library
               COMMAND ${NODE} ${WEB_TESTS}/audio.mjs --introtool $<TARGET_FILE:introtool>
                       --player $<TARGET_FILE:intro> --seconds 1 --work ${WEB_WORK}/audio-library
                       --library ${CMAKE_BINARY_DIR}/testdll.dll)
      set_tests_properties(web_audio_library PROPERTIES
                           LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK chromium)
    endif()
    # The page on the player without libopenmpt plays the music of our own replayer.
    add_test(NAME web_audio_lean
             COMMAND ${NODE} ${WEB_TESTS}/audio.mjs --introtool $<TARGET_FILE:introtool>
                     --player $<TARGET_FILE:intro> --seconds 2 --work ${WEB_WORK}/audio-lean
                     --web-player ${CMAKE_BINARY_DIR}/web-lean --replayer own)
    add_test(NAME web_behaviour
             COMMAND ${NODE} ${WEB_TESTS}/behaviour.mjs --introtool $<TARGET_FILE:introtool>
                     --player $<TARGET_FILE:intro> --work ${WEB_WORK}/behaviour)
    set_tests_properties(web_frames_window web_frames_everything web_audio web_audio_lean web_behaviour PROPERTIES
                         LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK chromium)
  endif()
endif()

# introtool looks for the web player beside itself, then where scripts/build-web.sh puts it.
target_compile_definitions(introtool PRIVATE INTRO_WEB_PLAYER_DIR="${CMAKE_SOURCE_DIR}/build/web")

# Pages on introtool's side (tests/tools/web_page_test.cpp): no emscripten needed.
if(INTRO_TESTS)
  target_compile_definitions(web_page_test PRIVATE INTROTOOL_PATH="$<TARGET_FILE:introtool>")
  add_dependencies(web_page_test introtool)
endif()

# Missing emscripten or chromium: one line naming the Debian package (no browser needed).
find_program(NODE node)
if(INTRO_TESTS AND NODE)
  # The font code built for the browser against introtool font, byte for byte (skips when the web
  # build, which makes the check program, has not run).
  add_test(NAME web_font_same
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/web/font_same.sh ${NODE} ${CMAKE_BINARY_DIR}/web-build/font-check.js
                   $<TARGET_FILE:introtool> ${CMAKE_BINARY_DIR}/web-tests/font)
  set_tests_properties(web_font_same PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  add_test(NAME web_missing_tools
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/web/missing_tools.sh ${NODE} $<TARGET_FILE:introtool>)
endif()
