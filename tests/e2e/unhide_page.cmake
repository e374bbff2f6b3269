# Copies the page files of ui/ and shows the blocks that this build ships hidden, for the
# end-to-end suites that walk them; the shipped page is never changed.
#
#   cmake -DSOURCE=<ui> -DOUT=<folder> -DIDS=<id;id…> -P unhide_page.cmake
#
# Each id must stand in index.html as `id="<id>" hidden`; one that does not stops the build, so
# a block that was renamed or shown in the page itself is noticed.
foreach(var SOURCE OUT IDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "unhide_page.cmake: ${var} is not given")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
file(COPY ${SOURCE}/ DESTINATION ${OUT})
file(READ ${OUT}/index.html page)
foreach(id IN LISTS IDS)
  set(hidden "id=\"${id}\" hidden")
  string(FIND "${page}" "${hidden}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "unhide_page.cmake: index.html has no ${hidden}")
  endif()
  string(REPLACE "${hidden}" "id=\"${id}\"" page "${page}")
endforeach()
file(WRITE ${OUT}/index.html "${page}")
