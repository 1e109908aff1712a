# The studio's browser tests (tests/studio/studio.mjs) in Debian's chromium through the web tests'
# puppeteer-core (tests/web/install.sh); they skip (77) when the browser or the packages are
# missing. Registered when the build writes the studio (studio/native.cmake).
if(TARGET studio AND INTRO_TESTS AND NODE)
  foreach(part editing exports damaged)
    set(only ${part})
    if(part STREQUAL "editing")
      set(only flows)
    endif()
    add_test(NAME studio_${part}
             COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/tests/studio/studio.mjs --introtool $<TARGET_FILE:introtool>
                     --player $<TARGET_FILE:intro> --studio ${CMAKE_BINARY_DIR}/web/studio.html
                     --web-player ${CMAKE_BINARY_DIR}/web --examples ${CMAKE_SOURCE_DIR}/examples
                     --work ${CMAKE_BINARY_DIR}/studio-tests/${part} --only ${only})
    set_tests_properties(studio_${part} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 600 RESOURCE_LOCK chromium)
  endforeach()
endif()
