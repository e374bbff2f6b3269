# Copies the page files of ui/ and shows what the shipped page keeps hidden, for the
# end-to-end suites' own program (tests/CMakeLists.txt); the shipped page is never changed.
# Two kinds of hiding are undone in the copy:
#   - a module's switch, one exact line replaced by another (SWITCHES, entries
#     "file|the line as shipped|the line shown", with no ";" in either);
#   - a block of index.html written `id="<id>" hidden` (IDS).
# A switch or block that is no longer found stops the build, so a renamed switch, or a block
# shown in the page itself, cannot pass unnoticed.
#
#   cmake -DSOURCE=<ui dir> -DCOPY=<copy dir> -DSWITCHES=<entry;…> -DIDS=<id;…> -P shown_page.cmake
foreach(var SOURCE COPY SWITCHES IDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "shown_page.cmake: ${var} is not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${COPY})
file(COPY ${SOURCE}/ DESTINATION ${COPY})

foreach(entry IN LISTS SWITCHES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 shipped)
  list(GET parts 2 shown)
  file(READ ${COPY}/${file} text)
  string(FIND "${text}" "${shipped}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "shown_page.cmake: ${file} no longer holds the line '${shipped}'")
  endif()
  string(REPLACE "${shipped}" "${shown}" text "${text}")
  file(WRITE ${COPY}/${file} "${text}")
endforeach()

file(READ ${COPY}/index.html page)
foreach(id IN LISTS IDS)
  set(hidden "id=\"${id}\" hidden")
  string(FIND "${page}" "${hidden}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "shown_page.cmake: index.html has no ${hidden}")
  endif()
  string(REPLACE "${hidden}" "id=\"${id}\"" page "${page}")
endforeach()
file(WRITE ${COPY}/index.html "${page}")
