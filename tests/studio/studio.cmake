# The studio's browser tests (tests/studio/studio.mjs) in Debian's chromium through the web tests'
# puppeteer-core (tests/web/install.sh); they skip (77) when the browser or the packages are
# missing. Registered when the build writes the studio (studio/native.cmake).
if(TARGET studio AND INTRO_TESTS AND NODE)
  # STUDIO_WINDOWS_TEMPLATES (studio/native.cmake): the Windows templates the studio carries, for
  # comparing its Windows exports with introtool's builds on them.
  foreach(part editing exports damaged)
    set(only ${part})
    if(part STREQUAL "editing")
      set(only flows)
    endif()
    add_test(NAME studio_${part}
             COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/tests/studio/studio.mjs --introtool $<TARGET_FILE:introtool>
                     --player $<TARGET_FILE:intro> --studio ${CMAKE_BINARY_DIR}/web/studio.html
                     --web-player ${CMAKE_BINARY_DIR}/web --examples ${CMAKE_SOURCE_DIR}/examples
                     --work ${CMAKE_BINARY_DIR}/studio-tests/${part} --only ${only}
                     ${STUDIO_WINDOWS_TEMPLATES})
    set_tests_properties(studio_${part} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 600 RESOURCE_LOCK chromium)
  endforeach()
  # All of it once more in Debian's firefox-esr (skips 77 without it): the editing flows, the
  # exports, the damaged inputs and the request check, under the same lock as the chromium ones.
  add_test(NAME studio_firefox
           COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/tests/studio/studio.mjs --browser firefox --introtool $<TARGET_FILE:introtool>
                   --player $<TARGET_FILE:intro> --studio ${CMAKE_BINARY_DIR}/web/studio.html
                   --web-player ${CMAKE_BINARY_DIR}/web --examples ${CMAKE_SOURCE_DIR}/examples
                   --work ${CMAKE_BINARY_DIR}/studio-tests/firefox ${STUDIO_WINDOWS_TEMPLATES})
  set_tests_properties(studio_firefox PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 600 RESOURCE_LOCK chromium)
  # The x64 player the studio exported runs under wine as the Windows players' tests run theirs.
  if(WINE_PREFIX AND "--win64" IN_LIST STUDIO_WINDOWS_TEMPLATES)
    add_test(NAME studio_wine_export
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/studio/wine_export.sh ${CMAKE_BINARY_DIR}/studio-tests/exports/intro.exe
                     $<TARGET_FILE:introtool> ${WINE_PREFIX})
    set_tests_properties(studio_wine_export PROPERTIES DEPENDS studio_exports FIXTURES_REQUIRED wine
                         LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77 RESOURCE_LOCK display)
  endif()
endif()
