# The studio in one HTML file (introtool studio), written beside the web player when this build
# makes the web player (INTRO_WEB): build/web/studio.html, with the Linux player of this build and
# the Windows players of the cross builds named by INTRO_WIN64_BUILD / INTRO_WIN32_BUILD.
if(TARGET web-player)
  set(STUDIO_PLAYERS ${CMAKE_BINARY_DIR}/studio-players)
  set(STUDIO_COPIES COMMAND ${CMAKE_COMMAND} -E make_directory ${STUDIO_PLAYERS}
                    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:intro> ${STUDIO_PLAYERS}/intro)
  # The copies are what the studio carries (and what its tests compare its exports with): a cross
  # build that is rebuilt later changes the studio at the next build only.
  set(STUDIO_WINDOWS_TEMPLATES "")
  foreach(pair "${INTRO_WIN64_BUILD}/intro.exe;--win64" "${INTRO_WIN32_BUILD}/intro32.exe;--win32")
    list(GET pair 0 exe)
    list(GET pair 1 option)
    if(EXISTS "${exe}")
      get_filename_component(name "${exe}" NAME)
      get_filename_component(folder "${exe}" DIRECTORY)
      if(name STREQUAL "intro.exe")
        set(dll sound.dll)
      else()
        set(dll sound32.dll)
      endif()
      # Our sound DLL, which introtool build puts into a Windows player's library block.
      list(APPEND STUDIO_COPIES COMMAND ${CMAKE_COMMAND} -E copy "${exe}" "${folder}/${dll}" ${STUDIO_PLAYERS}/)
      list(APPEND STUDIO_WINDOWS_TEMPLATES ${option} ${STUDIO_PLAYERS}/${name})
    endif()
  endforeach()
  # introtool studio takes a second; it runs on every build, as the web player's script does.
  add_custom_target(studio ALL ${STUDIO_COPIES}
    COMMAND introtool studio -o ${CMAKE_BINARY_DIR}/web/studio.html --players ${STUDIO_PLAYERS}
            --web-player ${CMAKE_BINARY_DIR}/web
    COMMENT "Writing the studio to ${CMAKE_BINARY_DIR}/web/studio.html" VERBATIM)
  add_dependencies(studio web-player introtool intro)
endif()
