# The production layer: manifests, validation and check, packing, data-block layout, fonts,
# players and pages. It is what a front end (introtool) links to make a production, and holds no
# command-line code. Named once for the native and Windows builds (CMakeLists.txt,
# cmake/windows.cmake).
set(INTRO_PRODUCTION_SOURCES
  build_cache.cpp check.cpp container.cpp files.cpp files_win32.cpp input_files.cpp manifest.cpp
  manifest_font.cpp packer.cpp payloads.cpp pe_file.cpp players.cpp png_write.cpp preview.cpp validate.cpp
  studio_page.cpp web_page.cpp zip.cpp)
# Fonts from font files go through FreeType; where the build has no FreeType (Windows), the
# stand-ins say why a font cannot be made there.
set(INTRO_PRODUCTION_FREETYPE_SOURCES font.cpp)
set(INTRO_PRODUCTION_NO_FREETYPE_SOURCES font_unavailable.cpp)
# The live preview's reloading and timing (with the Linux build's presenter only).
set(INTRO_PRODUCTION_LIVE_SOURCES live.cpp)
foreach(list "" _FREETYPE _NO_FREETYPE _LIVE)
  list(TRANSFORM INTRO_PRODUCTION${list}_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
endforeach()
set(INTRO_PRODUCTION_PUBLIC_HEADERS
  production/production.hpp production/packer.hpp production/preview.hpp production/files.hpp
  production/validate.hpp production/check.hpp production/font.hpp production/build_cache.hpp
  production/live.hpp production/web_page.hpp production/studio_page.hpp production/zip.hpp)
set(INTRO_PRODUCTION_PRIVATE_HEADERS production/file_identity.hpp production/manifest_font.hpp)
