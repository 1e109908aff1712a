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

# The ways the intro ends other than the button: close request, SIGHUP, ESC, window destroyed.
find_package(X11)
if(XVFB AND XDOTOOL AND X11_FOUND)
  add_executable(send_close tests/e2e/send_close.cpp)
  target_link_libraries(send_close PRIVATE X11::X11)
  add_test(NAME e2e_close
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/close.sh $<TARGET_FILE:intro> $<TARGET_FILE:introtool>
                   $<TARGET_FILE:send_close>)
  set_tests_properties(e2e_close PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK display)
endif()
