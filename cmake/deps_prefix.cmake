# intro_forget_old_deps(PATTERN): when INTRO_DEPS_PREFIX names another dependency build than the
# last configure used (scripts/build-deps.sh made a new one), forget the cached results whose names
# match PATTERN, so the libraries are looked up again in the new prefix.
function(intro_forget_old_deps pattern)
  if(INTRO_DEPS_PREFIX STREQUAL "${INTRO_DEPS_PREFIX_USED}")
    return()
  endif()
  get_cmake_property(cached CACHE_VARIABLES)
  foreach(var ${cached})
    if(var MATCHES "${pattern}")
      unset(${var} CACHE)
    endif()
  endforeach()
  set(INTRO_DEPS_PREFIX_USED ${INTRO_DEPS_PREFIX} CACHE INTERNAL "The prefix the cached libraries come from")
endfunction()
