# Tests of the intro and introtool against hostile desktops and careless hands.

# introtool run as a process over copies of the real player.
foreach(t slips_test damaged_players_test odd_inputs_test)
  target_compile_definitions(${t} PRIVATE INTROTOOL_PATH="$<TARGET_FILE:introtool>"
                             INTRO_PLAYER_PATH="$<TARGET_FILE:intro>")
  add_dependencies(${t} introtool intro)
endforeach()
target_compile_definitions(damaged_players_test PRIVATE EVERYTHING_PLAYER_PATH="${CMAKE_BINARY_DIR}/examples/everything"
                           EXAMPLE_ASSETS_DIR="${CMAKE_SOURCE_DIR}/examples/assets")
add_dependencies(damaged_players_test examples)

# The README's commands, every sh block, run as written after the run command; the Windows cross
# builds and the web player, when this build has them, stand in for the README's build steps.
add_test(NAME readme_commands
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/robust/readme_commands.sh ${CMAKE_SOURCE_DIR}
                 $<TARGET_FILE:introtool> $<TARGET_FILE:intro> "${INTRO_WIN64_BUILD}" "${INTRO_WIN32_BUILD}"
                 ${CMAKE_BINARY_DIR}/web)

# The ways the intro ends other than the button: close request, SIGHUP, ESC, window destroyed,
# display connection cut (under Xvfb; skipped where Xvfb, xdotool or the X11 headers are missing).
find_package(X11)
if(XVFB AND XDOTOOL AND X11_FOUND)
  add_executable(send_close tests/e2e/send_close.cpp)
  target_link_libraries(send_close PRIVATE X11::X11)
  add_test(NAME e2e_close
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/close.sh $<TARGET_FILE:intro> $<TARGET_FILE:introtool>
                   $<TARGET_FILE:send_close>)
  set_tests_properties(e2e_close PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK display)
  # The same ways out with every effect drawn by busy worker threads.
  add_test(NAME e2e_threads
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/threads.sh $<TARGET_FILE:intro> $<TARGET_FILE:introtool>
                   $<TARGET_FILE:send_close>)
  set_tests_properties(e2e_threads PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK display)
endif()
# What the ThreadSanitizer build of scripts/run-tests.sh needs: the banded frames' test and the
# player ending with busy drawing threads.
add_custom_target(thread_checks)
add_dependencies(thread_checks frame_bands_test bands_test intro introtool)
if(TARGET send_close)
  add_dependencies(thread_checks send_close)
endif()
# The window destroyed by another client forty times beside busy loops, where a rare race shows.
if(XVFB AND XDOTOOL)
  add_test(NAME e2e_close_under_load
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/close_under_load.sh $<TARGET_FILE:intro> $<TARGET_FILE:introtool>)
  # Alone: its own busy loops are the load it means; other tests beside it only make its time unknown.
  set_tests_properties(e2e_close_under_load PROPERTIES LABELS e2e TIMEOUT 300 RESOURCE_LOCK display RUN_SERIAL TRUE)
endif()
# A damaged block named by the player when it runs from a terminal, and silence otherwise.
if(XVFB AND XDOTOOL)
  add_test(NAME e2e_block_report
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/block_report.sh $<TARGET_FILE:intro> $<TARGET_FILE:introtool>)
  set_tests_properties(e2e_block_report PROPERTIES LABELS e2e TIMEOUT 60 RESOURCE_LOCK display)
endif()
