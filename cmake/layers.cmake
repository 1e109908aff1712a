# Helpers that make the layering a property of the build: a layer's sources see their own headers
# and the public headers of the layers they link, nothing else; SDL, libpng and libopenmpt are
# fenced off outside platform/.
#
# Public headers keep their usual include paths ("fx/fx.hpp"), but are reached through a folder of
# the build tree that holds links to just those headers, one folder per layer.

set(INTRO_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)
# The top of the source tree, also where a build is configured from a subfolder (web/).
get_filename_component(INTRO_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(_intro_stage_headers folder)
  foreach(header ${ARGN})
    get_filename_component(dir ${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${INTRO_ROOT}/${header} ${folder}/${header} SYMBOLIC)
  endforeach()
endfunction()

# intro_public_headers(target INTERFACE|PUBLIC header...): the headers become target's interface.
function(intro_public_headers target scope)
  _intro_stage_headers(${INTRO_LAYER_ROOT}/${target} ${ARGN})
  target_include_directories(${target} ${scope} ${INTRO_LAYER_ROOT}/${target})
endfunction()

# intro_private_headers(target header...): headers only target's own sources see.
function(intro_private_headers target)
  _intro_stage_headers(${INTRO_LAYER_ROOT}/${target}-own ${ARGN})
  target_include_directories(${target} PRIVATE ${INTRO_LAYER_ROOT}/${target}-own)
endfunction()

# Outside libraries that only platform/ may use: their headers, found first, stop the build.
function(intro_fence target)
  target_include_directories(${target} BEFORE PRIVATE ${INTRO_ROOT}/cmake/fence)
endfunction()

# Command-line code belongs to the front ends (tools/introtool/), never to a layer: every header of
# CLI11 gets a stand-in that stops a layer's build. The front ends are not fenced this way.
set(INTRO_CLI_FENCE ${CMAKE_BINARY_DIR}/fence-cli)
if(TARGET CLI11::CLI11)
  get_target_property(cli_dirs CLI11::CLI11 INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir ${cli_dirs} /usr/include)
    file(GLOB cli_headers RELATIVE ${dir} ${dir}/CLI/*.hpp ${dir}/CLI/impl/*.hpp)
    foreach(header ${cli_headers})
      file(CONFIGURE OUTPUT ${INTRO_CLI_FENCE}/${header} CONTENT
           "#error \"${header} is included in a layer: command-line code belongs to the front end (tools/introtool/)\"\n")
    endforeach()
  endforeach()
endif()

# intro_layer(name SOURCES ... PUBLIC_HEADERS ... [PRIVATE_HEADERS ...] [LINKS ...] [EXCLUDE_FROM_ALL])
# A static library over its sources, linked PRIVATE to the layers below it.
function(intro_layer name)
  cmake_parse_arguments(L "EXCLUDE_FROM_ALL" "" "SOURCES;PUBLIC_HEADERS;PRIVATE_HEADERS;LINKS" ${ARGN})
  if(L_EXCLUDE_FROM_ALL)
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${L_SOURCES})
  else()
    add_library(${name} STATIC ${L_SOURCES})
  endif()
  if(L_PUBLIC_HEADERS)
    _intro_stage_headers(${INTRO_LAYER_ROOT}/${name} ${L_PUBLIC_HEADERS})
    target_include_directories(${name} INTERFACE ${INTRO_LAYER_ROOT}/${name})
  endif()
  intro_private_headers(${name} ${L_PUBLIC_HEADERS} ${L_PRIVATE_HEADERS})
  intro_fence(${name})
  target_include_directories(${name} BEFORE PRIVATE ${INTRO_CLI_FENCE})
  if(L_LINKS)
    target_link_libraries(${name} PRIVATE ${L_LINKS})
  endif()
endfunction()

# The back end a program runs on: the platform seam's functions come from this library.
function(intro_use_platform target backend)
  set_target_properties(${target} PROPERTIES INTRO_PLATFORM ${backend})
endfunction()
