# The in-source traps (sim/SimTraps.h, host/view/NoX11.h) poison names from
# where they are included on, and look for X11 only in what came before: so
# each source of a trapped folder includes its folder's trap, as its last
# #include. This checks that, and fails naming each source that does not.
#   cmake "-DCHECKS=dir|trap;dir|trap" -DROOT=source-tree [-DSTAMP=file]
#         -P TrapsLast.cmake
# Depends on CMake alone.
cmake_minimum_required(VERSION 3.16)

set(faults)
set(sources 0)
foreach(check IN LISTS CHECKS)
  string(REPLACE "|" ";" parts "${check}")
  list(GET parts 0 dir)
  list(GET parts 1 trap)
  file(GLOB files RELATIVE ${ROOT} ${ROOT}/${dir}/*.cpp)
  if(NOT files)
    list(APPEND faults "${dir}: no sources")
  endif()
  foreach(file IN LISTS files)
    math(EXPR sources "${sources} + 1")
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]")
    list(LENGTH includes count)
    if(count EQUAL 0)
      list(APPEND faults "${file} includes nothing, not even ${trap}")
      continue()
    endif()
    list(GET includes -1 last)
    if(NOT last MATCHES "[\"/]${trap}\"")
      if(includes MATCHES "[\"/]${trap}\"")
        list(APPEND faults "${file} includes ${trap}, but not last: ${last} comes after it")
      else()
        list(APPEND faults "${file} does not include ${trap}")
      endif()
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " listed)
  message(FATAL_ERROR "Compile-time traps not where they work:\n  ${listed}\n"
          "Include the folder's trap after every other header, so that it poisons what comes after it.")
endif()
message(STATUS "traps last: ${sources} sources")
if(DEFINED STAMP)
  file(TOUCH "${STAMP}")
endif()
