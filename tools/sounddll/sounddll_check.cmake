# The sound DLL's promises, checked right after it is linked: at most LIMIT bytes (it has to fit
# the library block with room to spare), nothing taken from the C++ run-time library (its link
# map MAP names no member of libstdc++ or libsupc++), and imports from kernel32, winmm and msvcrt
# only (DLLs every Windows has). A DLL that breaks one is deleted, so no later step can take it.
# Usage: cmake -DDLL=FILE -DMAP=FILE -DOBJDUMP=TOOL -DLIMIT=BYTES -P sounddll_check.cmake
file(SIZE "${DLL}" bytes)
if(bytes GREATER LIMIT)
  file(REMOVE "${DLL}")
  message(FATAL_ERROR "${DLL}: ${bytes} bytes, more than the ${LIMIT} a sound library for the library block may have"
                      " (look for what pulled in the C++ library or a large table)")
endif()
file(READ "${MAP}" map)
string(REGEX MATCH "lib(std|sup)c\\+\\+\\.a\\([^)]+\\)" member "${map}")
if(member)
  file(REMOVE "${DLL}")
  message(FATAL_ERROR "${DLL}: links ${member} from the C++ run-time library; the sound library must do without it"
                      " (${MAP} says which reference pulled it in)")
endif()
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DLL}: ${OBJDUMP} -p could not read it")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
foreach(line ${names})
  string(REGEX REPLACE "DLL Name: *" "" name "${line}")
  string(TOLOWER "${name}" lower)
  if(NOT lower MATCHES "^(kernel32|winmm|msvcrt)\\.dll$")
    file(REMOVE "${DLL}")
    message(FATAL_ERROR "${DLL}: imports ${name}; a sound library for the block may import only kernel32, winmm and msvcrt")
  endif()
endforeach()
message(STATUS "${DLL}: ${bytes} bytes, imports ${names}")
