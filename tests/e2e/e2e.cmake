# End-to-end tests of the real players under Xvfb; skipped where Xvfb or xdotool is missing.
find_program(XVFB Xvfb)
find_program(XDOTOOL xdotool)
find_program(IMPORT import)
if(XVFB AND XDOTOOL AND IMPORT)
  foreach(script fullscreen window audio no_display signal)
    add_test(NAME e2e_${script}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/${script}.sh $<TARGET_FILE:intro> $<TARGET_FILE:introtool>)
    set_tests_properties(e2e_${script} PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK display)
  endforeach()
endif()
