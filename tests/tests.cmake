# Extra test inputs built with outside tools.

# The MinGW test DLL (tests/payload/fixtures/testdll.c): a real linker's PE32+ image for the module
# loader's and the music tests. Its path reaches the tests as INTRO_TESTDLL (see
# tests/support/testdll_calls.hpp); without Debian's gcc-mingw-w64-x86-64-win32 the tests that
# need it skip.
find_program(MINGW_GCC x86_64-w64-mingw32-gcc)
find_program(MINGW_DLLTOOL x86_64-w64-mingw32-dlltool)
if(MINGW_GCC AND MINGW_DLLTOOL)
  set(TESTDLL_FIXTURES ${CMAKE_SOURCE_DIR}/tests/payload/fixtures)
  set(TESTDLL ${CMAKE_BINARY_DIR}/testdll.dll)
  set(TESTHOST_IMPORTS ${CMAKE_BINARY_DIR}/libtesthost.a)
  add_custom_command(OUTPUT ${TESTHOST_IMPORTS}
    COMMAND ${MINGW_DLLTOOL} -d ${TESTDLL_FIXTURES}/testhost.def -l ${TESTHOST_IMPORTS}
    DEPENDS ${TESTDLL_FIXTURES}/testhost.def
    COMMENT "Making the test DLL's import library" VERBATIM)
  # -nostdlib with our own entry point: the host recorder is the DLL's only import.
  # --dynamicbase and --enable-reloc-section keep the base relocations in the image.
  add_custom_command(OUTPUT ${TESTDLL}
    COMMAND ${MINGW_GCC} -O2 -shared -nostdlib -ffreestanding -fno-stack-protector
            -I${CMAKE_SOURCE_DIR} -o ${TESTDLL}
            ${TESTDLL_FIXTURES}/testdll.c ${TESTDLL_FIXTURES}/testdll.def ${TESTHOST_IMPORTS}
            -Wl,-e,DllMain -Wl,--dynamicbase -Wl,--enable-reloc-section
    DEPENDS ${TESTDLL_FIXTURES}/testdll.c ${TESTDLL_FIXTURES}/testdll.def ${TESTHOST_IMPORTS}
            ${CMAKE_SOURCE_DIR}/tests/support/testdll_calls.hpp
    COMMENT "Building the MinGW test DLL" VERBATIM)
  add_custom_target(testdll DEPENDS ${TESTDLL})
  add_dependencies(test_support testdll)
  target_compile_definitions(test_support PUBLIC INTRO_TESTDLL="${TESTDLL}")
endif()
