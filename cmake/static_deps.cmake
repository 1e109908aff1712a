# Self-contained players: with INTRO_DEPS_PREFIX (a linux-static build of scripts/build-deps.sh) or
# INTRO_STATIC_PLAYERS=ON (which asks the script for its finished linux-static build), SDL2,
# libopenmpt, libpng and zlib come from that prefix as static libraries, and every program of the
# build links libstdc++ and libgcc statically too. The programs then need only glibc on the
# viewer's machine; SDL still loads X11, Wayland, PulseAudio, PipeWire and ALSA at run time.
# Without either option (the default) the build uses Debian's shared libraries.
option(INTRO_STATIC_PLAYERS "Link the players statically against scripts/build-deps.sh linux-static" OFF)
set(INTRO_DEPS_PREFIX "" CACHE PATH "Prefix of a linux-static dependency build (see scripts/build-deps.sh)")
if(INTRO_STATIC_PLAYERS AND NOT INTRO_DEPS_PREFIX)
  # Asked at every configure, so a newer dependency build is picked up.
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-deps.sh --print-prefix linux-static
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "INTRO_STATIC_PLAYERS: no linux-static dependency build; make it with "
                        "scripts/build-deps.sh linux-static (about ten minutes the first time)")
  endif()
  set(INTRO_DEPS_PREFIX ${found})
endif()

if(INTRO_DEPS_PREFIX)
  include(${CMAKE_SOURCE_DIR}/cmake/deps_prefix.cmake)
  intro_forget_old_deps("^(PNG_|ZLIB_|pkgcfg_lib_SDL2_|pkgcfg_lib_OPENMPT_|__pkg_config_checked_)")
  if(NOT EXISTS ${INTRO_DEPS_PREFIX}/lib/pkgconfig/sdl2.pc OR NOT EXISTS ${INTRO_DEPS_PREFIX}/lib/libopenmpt.a)
    message(FATAL_ERROR "INTRO_DEPS_PREFIX=${INTRO_DEPS_PREFIX} is not a linux-static dependency build")
  endif()
  if(INTRO_REFERENCE_REPLAYER)
    message(STATUS "Static SDL2, libopenmpt, libpng and zlib from ${INTRO_DEPS_PREFIX}")
  else()
    message(STATUS "Static SDL2, libpng and zlib from ${INTRO_DEPS_PREFIX} (no libopenmpt: INTRO_REFERENCE_REPLAYER is off)")
  endif()
  # The prefix's pkg-config files and libraries are found before the system's; --static adds the
  # libraries they need in turn (libm, libdl, zlib ...).
  set(ENV{PKG_CONFIG_PATH} "${INTRO_DEPS_PREFIX}/lib/pkgconfig")
  set(PKG_CONFIG_ARGN --static)
  list(PREPEND CMAKE_PREFIX_PATH ${INTRO_DEPS_PREFIX})
  set(ZLIB_USE_STATIC_LIBS ON)
  # The libraries are built with a section per function: the link keeps only what the programs
  # reach. Release players also leave out their symbol table (introtool finds the data blocks
  # through the section headers, which stay).
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -static-libstdc++ -static-libgcc -Wl,--gc-sections")
  string(APPEND CMAKE_EXE_LINKER_FLAGS_RELEASE " -s")

  # Once every target exists: the C++ runtime that libopenmpt's pkg-config file names is linked by
  # the compiler driver itself (statically, as above), never as a shared -lstdc++.
  function(intro_drop_shared_cxx_runtime)
    foreach(target PkgConfig::SDL2 PkgConfig::OPENMPT)
      if(TARGET ${target})
        get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
        list(FILTER libs EXCLUDE REGEX "(^-l|/lib)stdc\\+\\+")
        set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${libs}")
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL intro_drop_shared_cxx_runtime)

  # The programs a maker shares keep to glibc 2.34 (see platform/static/glibc_floor.c).
  function(intro_keep_glibc_floor)
    if(CMAKE_SYSTEM_NAME STREQUAL Linux)
      foreach(program intro intro-1080p introtool)
        if(TARGET ${program})
          target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/platform/static/glibc_floor.c)
        endif()
      endforeach()
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL intro_keep_glibc_floor)

  # The self-contained player's own test: where it runs without the libraries installed (added
  # once the players exist; testing is switched on here, as a deferred call cannot).
  enable_testing()
  function(intro_add_static_player_test)
    find_program(XVFB Xvfb)
    find_program(XDOTOOL xdotool)
    find_program(IMPORT import)
    if(XVFB AND XDOTOOL AND IMPORT)
      add_test(NAME e2e_static_player
               COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/static_player.sh $<TARGET_FILE:intro> $<TARGET_FILE:introtool>)
      set_tests_properties(e2e_static_player PROPERTIES LABELS "e2e;static" TIMEOUT 120
                           RESOURCE_LOCK display SKIP_RETURN_CODE 77)
      # Built without the reference replayer: the music through our own, and the data blocks as
      # readable, to introtool and to the player's own report of a damaged block, as before.
      if(NOT INTRO_REFERENCE_REPLAYER)
        foreach(script lean_player block_report)
          add_test(NAME e2e_static_${script}
                   COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/${script}.sh $<TARGET_FILE:intro> $<TARGET_FILE:introtool>)
          set_tests_properties(e2e_static_${script} PROPERTIES LABELS "e2e;static" TIMEOUT 120 RESOURCE_LOCK display)
        endforeach()
      endif()
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL intro_add_static_player_test)
endif()
