# Copies the page's scripts and turns on the frames the shipped page keeps hidden, for the
# end-to-end suites' own program (tests/CMakeLists.txt). Each switch is one exact line; a
# switch that is no longer found stops the build, so a renamed switch cannot pass unnoticed.
#
#   cmake -DSOURCE=<ui dir> -DCOPY=<copy dir> -P show_frames.cmake
foreach(var SOURCE COPY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "show_frames.cmake: ${var} is not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${COPY})
file(GLOB_RECURSE scripts RELATIVE ${SOURCE} ${SOURCE}/*.js)
foreach(script IN LISTS scripts)
  configure_file(${SOURCE}/${script} ${COPY}/${script} COPYONLY)
endforeach()

# file | the words as shipped | the words in the tests' program (no ";" in either)
set(switches
  "modules/agents.js|export const AGENTS_CONTROLS_HIDDEN = true|export const AGENTS_CONTROLS_HIDDEN = false")
foreach(entry IN LISTS switches)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 shipped)
  list(GET parts 2 shown)
  file(READ ${COPY}/${file} text)
  string(FIND "${text}" "${shipped}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "show_frames.cmake: ${file} no longer holds the line '${shipped}'")
  endif()
  string(REPLACE "${shipped}" "${shown}" text "${text}")
  file(WRITE ${COPY}/${file} "${text}")
endforeach()
