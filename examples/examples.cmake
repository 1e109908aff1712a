# The example productions, built from their manifests onto the 1280 x 720 player.
file(GLOB EXAMPLE_MANIFESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.toml)
file(GLOB EXAMPLE_ASSETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/assets/*)
set(EXAMPLE_PLAYERS "")
foreach(manifest ${EXAMPLE_MANIFESTS})
  get_filename_component(name ${manifest} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/examples/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/examples
    COMMAND introtool build ${manifest} -o ${out} --player $<TARGET_FILE:intro>
    DEPENDS introtool intro ${manifest} ${EXAMPLE_ASSETS} ${ASSET_FILES}
    COMMENT "Building the example production ${name}" VERBATIM)
  list(APPEND EXAMPLE_PLAYERS ${out})
endforeach()
add_custom_target(examples ALL DEPENDS ${EXAMPLE_PLAYERS})
