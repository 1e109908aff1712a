# The studio's engine: the production layer (production/sources.cmake) and the player's layers on
# the headless back end, compiled with emscripten into intro-studio.wasm, with the C API of
# studio/studio_api.cpp that the studio page calls. Included by web/CMakeLists.txt, so it is built
# by scripts/build-web.sh into the same out folder as the web player; `introtool studio` puts it,
# the page and the templates into one HTML file.
include(${ROOT}/production/sources.cmake)

# The headless back end: the software core, POSIX files and memory (emscripten's in-memory file
# system holds the page's files), and the virtual clock that makes frames the same as
# `introtool render`'s.
add_library(platform_headless OBJECT ${INTRO_PLATFORM_CORE_SOURCES} ${INTRO_PLATFORM_POSIX_SOURCES}
            ${INTRO_PLATFORM_HEADLESS_SOURCES})
intro_public_headers(platform_headless PUBLIC platform/headless/headless.hpp)
target_link_libraries(platform_headless PRIVATE platform_internals platform_authoring)
target_link_libraries(platform_headless INTERFACE platform)
target_include_directories(platform_headless PRIVATE "${INTRO_WEB_DEPS}/include")
target_compile_options(platform_headless PRIVATE ${WEB_OPTIONS})
if(NOT INTRO_REFERENCE_REPLAYER)  # a web build without libopenmpt: our own replayer only, as the player
  target_compile_definitions(platform_headless PRIVATE INTRO_WITHOUT_REFERENCE_REPLAYER)
endif()

# Fonts from font files need FreeType built for wasm; without it the production layer's stand-ins
# say why a font file cannot be used, as introtool.exe's do.
set(STUDIO_FREETYPE "${INTRO_WEB_DEPS}/lib/libfreetype.a")
if(EXISTS "${STUDIO_FREETYPE}")
  set(STUDIO_FONT_SOURCES ${INTRO_PRODUCTION_FREETYPE_SOURCES})
else()
  set(STUDIO_FONT_SOURCES ${INTRO_PRODUCTION_NO_FREETYPE_SOURCES})
  set(STUDIO_FREETYPE "")
endif()

# toml++ is a header-only library from Debian; only its folder is offered to emcc (the rest of
# /usr/include is for the host's compiler).
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tomlpp)
file(CREATE_LINK /usr/include/toml++ ${CMAKE_BINARY_DIR}/tomlpp/toml++ SYMBOLIC)

# The manifest reader reports TOML errors as exceptions, so the production layer and the API are
# built with them (the player's layers have none to catch).
set(STUDIO_OPTIONS -Wall -Wextra -O2 -fexceptions)
intro_layer(production
  SOURCES ${INTRO_PRODUCTION_SOURCES} ${STUDIO_FONT_SOURCES}
  PUBLIC_HEADERS ${INTRO_PRODUCTION_PUBLIC_HEADERS} PRIVATE_HEADERS ${INTRO_PRODUCTION_PRIVATE_HEADERS}
  LINKS driver payload platform_headless platform_authoring)
target_link_libraries(production PUBLIC block_layout platform bytes platform_authoring)
target_include_directories(production SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/tomlpp "${INTRO_WEB_DEPS}/include")
target_compile_options(production PRIVATE ${STUDIO_OPTIONS})
if(STUDIO_FREETYPE)
  target_include_directories(production SYSTEM PRIVATE "${INTRO_WEB_DEPS}/include/freetype2")
endif()

add_executable(intro-studio ${ROOT}/studio/studio_api.cpp)
intro_fence(intro-studio)
target_link_libraries(intro-studio PRIVATE production driver platform_headless)
intro_use_platform(intro-studio platform_headless)
target_compile_options(intro-studio PRIVATE ${STUDIO_OPTIONS})
set(STUDIO_EXPORTS _malloc,_free,_StudioFields,_StudioCheck,_StudioBuild,_StudioOpen,_StudioOpenManifest,_StudioOpenZip,_StudioZip,_StudioPreviewLoad,_StudioPreviewRun,_StudioPreviewSeek,_StudioPreviewStop,_StudioPreviewFrame,_StudioPreviewAudio,_StudioTexts)
target_link_options(intro-studio PRIVATE
  -O2 -fexceptions --no-entry
  -sMODULARIZE=1 -sEXPORT_NAME=createStudioModule -sENVIRONMENT=web,node
  # The preview runs the driver's frame loop and stops it at the frame asked for: ASYNCIFY unwinds
  # it there (studio_wait) and rewinds it when the page asks for a later frame. The frame hook is
  # an indirect call, so indirect calls stay instrumented.
  -sASYNCIFY=1 -sASYNCIFY_IMPORTS=studio_wait -sASYNCIFY_STACK_SIZE=131072
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sFORCE_FILESYSTEM=1
  -sEXPORTED_FUNCTIONS=${STUDIO_EXPORTS} -sEXPORTED_RUNTIME_METHODS=ccall,cwrap,FS,UTF8ToString
  --js-library ${ROOT}/studio/library_studio.js
  ${STUDIO_FREETYPE} ${WEB_DEP_LIBS})
set_target_properties(intro-studio PROPERTIES SUFFIX ".js"
  LINK_DEPENDS "${ROOT}/studio/library_studio.js")

# The studio's page template (markup, script and the engine's glue in one file) and its wasm beside
# the web player; `introtool studio` puts the wasm and the templates into the page.
set(STUDIO_PAGE ${INTRO_WEB_OUT}/intro-studio-page.html)
add_custom_command(OUTPUT ${STUDIO_PAGE} ${INTRO_WEB_OUT}/intro-studio.wasm
  COMMAND ${CMAKE_COMMAND} -DPAGE_HTML=${ROOT}/studio/studio.html -DPAGE_SCRIPT=${ROOT}/studio/studio.js
          -DGLUE=$<TARGET_FILE:intro-studio> -DOUT=${STUDIO_PAGE} -P ${ROOT}/web/assemble_page.cmake
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:intro-studio>/intro-studio.wasm ${INTRO_WEB_OUT}/intro-studio.wasm
  DEPENDS intro-studio ${ROOT}/studio/studio.html ${ROOT}/studio/studio.js ${ROOT}/web/assemble_page.cmake
  COMMENT "Writing the studio's page template to ${INTRO_WEB_OUT}" VERBATIM)
add_custom_target(intro-studio-page ALL DEPENDS ${STUDIO_PAGE})
