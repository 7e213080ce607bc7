# Optional parts of the build (the command, the Python package, the R host,
# the benchmarks, the fuzz harnesses) each have a switch with three values:
#
#   AUTO  (the default) build the part where its dependencies are found, and
#         otherwise say at configure time which Debian package is missing;
#   ON    build it, and fail the configuration when a dependency is missing;
#   OFF   skip it without looking for anything.
#
# The usual boolean spellings (TRUE, YES, 1, FALSE, NO, 0) are taken too.

# Declares the switch NAME (a cache string, AUTO by default).
function(ardolin_part_option name doc)
  set(${name} AUTO CACHE STRING "${doc}: AUTO (where its dependencies are found), ON or OFF")
  set_property(CACHE ${name} PROPERTY STRINGS AUTO ON OFF)
endfunction()

# Sets OUT to TRUE unless the switch NAME is off: the part's dependencies are
# then worth looking for.
function(ardolin_part_wanted name out)
  string(TOUPPER "${${name}}" value)
  if(value STREQUAL "AUTO" OR "${${name}}")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# ardolin_part_enabled(NAME OUT "what the part is" [FOUND_VARIABLE "Debian package"]...)
#
# Decides whether the part behind the switch NAME is built, after its
# dependencies were looked for (QUIET): each FOUND_VARIABLE names the result
# of one look-up and is followed by the Debian package that provides it.
# Sets OUT (in the caller's scope) to TRUE or FALSE. A missing dependency is a
# configure error when the switch is ON and a status line when it is AUTO.
function(ardolin_part_enabled name out what)
  ardolin_part_wanted(${name} wanted)
  if(NOT wanted)
    set(${out} FALSE PARENT_SCOPE)
    return()
  endif()
  set(missing "")
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "ardolin_part_enabled(${name}): found variables and packages come in pairs")
  endif()
  while(pairs)
    list(POP_FRONT pairs found package)
    if(NOT ${found})
      list(APPEND missing "${package}")
    endif()
  endwhile()
  if(missing)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing " " packages)
    string(TOUPPER "${${name}}" value)
    if(value STREQUAL "AUTO")
      message(STATUS "ardolin: ${what} not built: missing ${packages} "
                     "(apt-get install ${packages}; ${name}=OFF silences this)")
      set(${out} FALSE PARENT_SCOPE)
    else()
      message(FATAL_ERROR "ardolin: ${name}=${${name}}, but ${what} needs ${packages} "
                          "(apt-get install ${packages}), or set ${name}=OFF or AUTO")
    endif()
    return()
  endif()
  set(${out} TRUE PARENT_SCOPE)
endfunction()
