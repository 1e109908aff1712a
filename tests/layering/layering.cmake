# The layering is checked by building tiny probes as a layer would be built: a probe that includes
# what its layer must not see (an outside library's header, a header of a layer above it or beside
# it, the platform's internals or one back end) must fail with the expected error, and a probe that
# includes what its layer may see must build. The probes are not part of the normal build; each
# test builds one.

# layering_probe(name LINKS layer... INCLUDES header... EXPECT regex|OK)
function(layering_probe name)
  cmake_parse_arguments(P "" "EXPECT" "LINKS;INCLUDES" ${ARGN})
  set(text "")
  foreach(header ${P_INCLUDES})
    string(APPEND text "#include ${header}\n")
  endforeach()
  set(source ${CMAKE_BINARY_DIR}/layering/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "${text}int layering_probe_${name}() { return 0; }\n")
  intro_layer(layering_probe_${name} EXCLUDE_FROM_ALL SOURCES ${source} LINKS ${P_LINKS})
  add_test(NAME layering_${name}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target layering_probe_${name})
  set_tests_properties(layering_${name} PROPERTIES LABELS layering RESOURCE_LOCK build_tree)
  if(NOT P_EXPECT STREQUAL "OK")
    set_tests_properties(layering_${name} PROPERTIES PASS_REGULAR_EXPRESSION "${P_EXPECT}")
  endif()
endfunction()

# Outside libraries, from each layer that must not see them.
layering_probe(fx_sdl LINKS platform INCLUDES <SDL2/SDL.h> EXPECT "outside platform/")
layering_probe(fx_sdl_plain LINKS platform INCLUDES <SDL.h> EXPECT "outside platform/")
layering_probe(payload_openmpt LINKS platform bytes INCLUDES <libopenmpt/libopenmpt.h> EXPECT "outside platform/")
layering_probe(driver_png LINKS payload fx platform bytes INCLUDES <png.h> EXPECT "outside platform/")
layering_probe(production_sdl LINKS driver payload platform_headless INCLUDES <SDL2/SDL.h>
               EXPECT "outside platform/")
# The production layer holds no command-line code: neither CLI11 nor a header of introtool.
layering_probe(production_cli11 LINKS driver payload platform_headless INCLUDES <CLI/CLI.hpp>
               EXPECT "command-line code belongs to the front end")
layering_probe(production_cli11_part LINKS driver payload platform_headless INCLUDES <CLI/App.hpp>
               EXPECT "command-line code belongs to the front end")
layering_probe(production_introtool LINKS driver payload platform_headless
               INCLUDES "\"tools/introtool/commands.hpp\"" EXPECT "tools/introtool/commands.hpp: No such file")
# Headers of other layers: upwards, sideways, the platform's internals and a back end.
layering_probe(fx_payload LINKS platform INCLUDES "\"payload/fetch.hpp\"" EXPECT "payload/fetch.hpp: No such file")
layering_probe(payload_driver LINKS platform bytes INCLUDES "\"driver/driver.hpp\""
               EXPECT "driver/driver.hpp: No such file")
layering_probe(fx_driver_private LINKS platform INCLUDES "\"driver/effects.hpp\""
               EXPECT "driver/effects.hpp: No such file")
layering_probe(driver_platform_internals LINKS payload fx platform bytes INCLUDES "\"platform/internal.hpp\""
               EXPECT "platform/internal.hpp: No such file")
layering_probe(driver_headless LINKS payload fx platform bytes INCLUDES "\"platform/headless/headless.hpp\""
               EXPECT "platform/headless/headless.hpp: No such file")
# What a layer may see builds, so the failures above are the fences' doing and nothing else.
layering_probe(fx_allowed LINKS platform INCLUDES "\"platform/platform.hpp\"" EXPECT OK)
layering_probe(production_allowed LINKS production driver
               INCLUDES "\"production/production.hpp\"" "\"production/check.hpp\"" "\"driver/driver.hpp\"" EXPECT OK)
layering_probe(driver_allowed LINKS payload fx platform bytes
               INCLUDES "\"payload/music.hpp\"" "\"fx/fx.hpp\"" "\"platform/bytes.hpp\"" EXPECT OK)
