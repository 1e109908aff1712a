# Windows players: introtool's handling of PE players (a GoogleTest over small PE images), and the
# real intro.exe, intro32.exe and introtool.exe under wine when a cross build is given.
target_compile_definitions(windows_players_test PRIVATE INTROTOOL_PATH="$<TARGET_FILE:introtool>")
add_dependencies(windows_players_test introtool)

# The cross builds (cmake/toolchains/, scripts/run-tests.sh makes them): their players and
# introtool.exe run under wine on Xvfb, in one fresh wine prefix that the first test makes.
set(INTRO_WIN64_BUILD "" CACHE PATH "A windows-x64 cross build of this tree (intro.exe, introtool.exe)")
set(INTRO_WIN32_BUILD "" CACHE PATH "A windows-x86 cross build of this tree (intro32.exe)")
# Cross builds configured with -DINTRO_REFERENCE_REPLAYER=OFF: players without libopenmpt.
set(INTRO_WIN64_LEAN_BUILD "" CACHE PATH "A windows-x64 cross build without the reference replayer")
set(INTRO_WIN32_LEAN_BUILD "" CACHE PATH "A windows-x86 cross build without the reference replayer")
# What the players import and how big they are, read from the files (no wine needed).
foreach(pair "${INTRO_WIN64_BUILD}/intro.exe;x86_64" "${INTRO_WIN32_BUILD}/intro32.exe;i686")
  list(GET pair 0 exe)
  list(GET pair 1 arch)
  find_program(MINGW_OBJDUMP_${arch} ${arch}-w64-mingw32-objdump)
  if(NOT exe MATCHES "^/intro" AND MINGW_OBJDUMP_${arch})  # a build that was given
    get_filename_component(name ${exe} NAME_WE)
    add_test(NAME windows_self_contained_${name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/self_contained.sh ${exe} ${MINGW_OBJDUMP_${arch}})
    set_tests_properties(windows_self_contained_${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endforeach()

find_program(WINE wine)
if(INTRO_WIN64_BUILD OR INTRO_WIN32_BUILD OR INTRO_WIN64_LEAN_BUILD OR INTRO_WIN32_LEAN_BUILD)
  if(NOT WINE OR NOT XVFB OR NOT XDOTOOL OR NOT IMPORT)
    message(STATUS "Windows players' tests left out: wine, Xvfb, xdotool or ImageMagick is missing")
  else()
    set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    set(WIN_DIR ${CMAKE_SOURCE_DIR}/tests/windows)
    add_test(NAME wine_prefix COMMAND bash ${WIN_DIR}/wineprefix.sh ${WINE_PREFIX})
    set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77)
    set(wine_tests "")
    if(INTRO_WIN64_BUILD)
      add_test(NAME wine_intro_exe COMMAND bash ${WIN_DIR}/player.sh ${INTRO_WIN64_BUILD}/intro.exe
               $<TARGET_FILE:introtool> ${WINE_PREFIX})
      add_test(NAME wine_introtool_render COMMAND bash ${WIN_DIR}/render.sh ${INTRO_WIN64_BUILD}/introtool.exe
               $<TARGET_FILE:introtool> ${WINE_PREFIX} ${CMAKE_BINARY_DIR}/examples/everything
               ${CMAKE_BINARY_DIR}/examples/logo-spread)
      add_test(NAME wine_damaged_players COMMAND bash ${WIN_DIR}/damaged.sh ${INTRO_WIN64_BUILD}/intro.exe
               $<TARGET_FILE:introtool> ${INTRO_WIN64_BUILD}/introtool.exe ${WINE_PREFIX})
      add_test(NAME wine_sound_library COMMAND bash ${WIN_DIR}/sound_library.sh ${INTRO_WIN64_BUILD}/intro.exe
               ${INTRO_WIN64_BUILD}/sound.dll $<TARGET_FILE:introtool> ${WINE_PREFIX})
      add_test(NAME wine_sound_block COMMAND bash ${WIN_DIR}/sound_block.sh windows-x64 ${INTRO_WIN64_BUILD}
               $<TARGET_FILE:introtool> ${WINE_PREFIX} ${CMAKE_SOURCE_DIR}/assets/default.toml)
      list(APPEND wine_tests wine_intro_exe wine_introtool_render wine_damaged_players wine_sound_library
           wine_sound_block)
    endif()
    if(INTRO_WIN32_BUILD)
      add_test(NAME wine_intro32_exe COMMAND bash ${WIN_DIR}/player.sh ${INTRO_WIN32_BUILD}/intro32.exe
               $<TARGET_FILE:introtool> ${WINE_PREFIX})
      add_test(NAME wine_sound_library32 COMMAND bash ${WIN_DIR}/sound_library.sh ${INTRO_WIN32_BUILD}/intro32.exe
               ${INTRO_WIN32_BUILD}/sound32.dll $<TARGET_FILE:introtool> ${WINE_PREFIX})
      add_test(NAME wine_sound_block32 COMMAND bash ${WIN_DIR}/sound_block.sh windows-x86 ${INTRO_WIN32_BUILD}
               $<TARGET_FILE:introtool> ${WINE_PREFIX} ${CMAKE_SOURCE_DIR}/assets/default.toml)
      list(APPEND wine_tests wine_intro32_exe wine_sound_library32 wine_sound_block32)
    endif()
    foreach(exe ${INTRO_WIN64_LEAN_BUILD}/intro.exe ${INTRO_WIN32_LEAN_BUILD}/intro32.exe)
      if(NOT exe MATCHES "^/intro")  # a build that was given
        get_filename_component(name ${exe} NAME_WE)
        add_test(NAME wine_lean_${name} COMMAND bash ${WIN_DIR}/lean_player.sh ${exe} $<TARGET_FILE:introtool>
                 ${WINE_PREFIX})
        list(APPEND wine_tests wine_lean_${name})
      endif()
    endforeach()
    # ESC and the window manager's close, with the close-request sender of the Linux e2e tests.
    if(TARGET send_close)
      foreach(exe ${INTRO_WIN64_BUILD}/intro.exe ${INTRO_WIN32_BUILD}/intro32.exe)
        if(NOT exe MATCHES "^/intro")  # a build that was not given
          get_filename_component(name ${exe} NAME_WE)
          add_test(NAME wine_ending_${name} COMMAND bash ${WIN_DIR}/ending.sh ${exe} $<TARGET_FILE:introtool>
                   ${WINE_PREFIX} $<TARGET_FILE:send_close>)
          list(APPEND wine_tests wine_ending_${name})
        endif()
      endforeach()
    endif()
    if(INTRO_WIN64_BUILD AND INTRO_WIN32_BUILD)
      add_test(NAME wine_build_all COMMAND bash ${WIN_DIR}/build_all.sh $<TARGET_FILE:introtool>
               $<TARGET_FILE:intro> ${INTRO_WIN64_BUILD}/intro.exe ${INTRO_WIN32_BUILD}/intro32.exe
               ${CMAKE_SOURCE_DIR}/examples/window.toml ${WINE_PREFIX})
      list(APPEND wine_tests wine_build_all)
    endif()
    # One wine server per prefix: the tests take turns (the display lock keeps them off the
    # other end-to-end tests' Xvfb work too).
    set_tests_properties(${wine_tests} PROPERTIES FIXTURES_REQUIRED wine LABELS e2e TIMEOUT 180
                         SKIP_RETURN_CODE 77 RESOURCE_LOCK display)
  endif()
endif()
