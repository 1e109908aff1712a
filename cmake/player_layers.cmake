# The layers of the player, the same for the Linux build (CMakeLists.txt) and the web build
# (web/CMakeLists.txt): driver -> payload, fx -> platform. Each is a library that sees only its own
# headers and the public headers of the layers it links (cmake/layers.cmake), so code that reaches
# past its layer fails in every build. The platform seam is an interface: a program picks its back
# end by naming it in intro_use_platform(). Needs the lists of the layers' sources.cmake.

# The bottom: bounded little-endian reads of outside bytes, for every layer and the tools.
add_library(bytes INTERFACE)
intro_public_headers(bytes INTERFACE platform/bytes.hpp)

# The seam. Linking it gives platform/platform.hpp; the back end behind it is the one the program
# being linked names in its INTRO_PLATFORM property.
add_library(platform INTERFACE)
intro_public_headers(platform INTERFACE platform/platform.hpp)
target_link_libraries(platform INTERFACE bytes $<TARGET_PROPERTY:INTRO_PLATFORM>)

# What the back ends (and tests and benchmarks of the platform) see beyond the seam.
add_library(platform_internals INTERFACE)
intro_public_headers(platform_internals INTERFACE
  platform/internal.hpp platform/blit.hpp platform/spans.hpp platform/audio_output.hpp
  platform/replayer.hpp platform/replayer_internal.hpp platform/small_types.hpp)
target_link_libraries(platform_internals INTERFACE platform)

# Platform services that only the authoring side asks for (module facts through the built-in
# replayer, PNG encoding): their code is in the platform core, this is their header.
add_library(platform_authoring INTERFACE)
intro_public_headers(platform_authoring INTERFACE platform/module_info.hpp platform/png_encode.hpp
  platform/replayer.hpp platform/small_types.hpp)

intro_layer(fx SOURCES ${INTRO_FX_SOURCES} PUBLIC_HEADERS ${INTRO_FX_PUBLIC_HEADERS} LINKS platform)
intro_layer(payload SOURCES ${INTRO_PAYLOAD_SOURCES} PUBLIC_HEADERS ${INTRO_PAYLOAD_PUBLIC_HEADERS}
  LINKS platform bytes)

# The block layout is a description shared by the player, which reads it, and the production
# layer, which writes it.
add_library(block_layout INTERFACE)
intro_public_headers(block_layout INTERFACE ${INTRO_BLOCK_LAYOUT_HEADERS})
target_link_libraries(block_layout INTERFACE bytes)

intro_layer(driver SOURCES ${INTRO_DRIVER_SOURCES}
  PUBLIC_HEADERS ${INTRO_DRIVER_PUBLIC_HEADERS} PRIVATE_HEADERS ${INTRO_DRIVER_PRIVATE_HEADERS}
  LINKS payload fx platform bytes)
target_link_libraries(driver PUBLIC block_layout bytes)
