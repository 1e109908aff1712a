# The libraries of scripts/build-deps.sh render our module exactly as Debian's libopenmpt does.
# Each target's test skips when its dependency build is missing (scripts/run-tests.sh builds them
# all first).
add_executable(render_module ${CMAKE_SOURCE_DIR}/tests/deps/render_module.c)
target_link_libraries(render_module PRIVATE PkgConfig::OPENMPT)
foreach(target linux-static windows-x64 windows-x86 wasm)
  add_test(NAME deps_render_${target}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/deps/render_same.sh ${target}
                   $<TARGET_FILE:render_module> ${CMAKE_SOURCE_DIR})
  set_tests_properties(deps_render_${target} PROPERTIES LABELS "deps;e2e" SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()

# introtool carries THIRD-PARTY inside itself, byte for byte.
add_test(NAME introtool_licenses
         COMMAND sh -c "\"$1\" licenses | cmp - \"$2\"" sh $<TARGET_FILE:introtool> ${CMAKE_SOURCE_DIR}/THIRD-PARTY)
