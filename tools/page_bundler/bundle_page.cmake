# Runs esbuild (through bundle_page.mjs and the esbuild binary given) over the page's start
# module and fails with a plain message when it cannot:
#
#   cmake -DESBUILD=<esbuild> -DENTRY=<ui/main.js> -DOUT=<bundle.js> -P bundle_page.cmake
#
# The bundle is one ES module holding the start module and every module it imports, in the
# order a browser would evaluate them; it imports nothing more. A module the page loads later
# through import() (a Depth section's panels, made when the section first opens) is joined
# with what it imports into a chunk of its own in chunks/ beside the bundle, which the packer
# carries under /chunks. The folder is made anew on every run, so no chunk of an earlier
# build is carried. Every script gets its source map beside it, under its name and ".map".
foreach(var ESBUILD ENTRY OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "bundle_page.cmake: ${var} is not given")
  endif()
endforeach()
if(NOT EXISTS ${ESBUILD})
  message(FATAL_ERROR "The page's modules could not be bundled: there is no esbuild at "
    "${ESBUILD}; it comes back with scripts/install-deps.")
endif()
find_program(NODE node)
if(NOT NODE)
  message(FATAL_ERROR "The page's modules could not be bundled: node is missing "
    "(scripts/install-deps installs nodejs).")
endif()
get_filename_component(out_dir ${OUT} DIRECTORY)
set(chunks ${out_dir}/chunks)
file(REMOVE_RECURSE ${chunks})
file(REMOVE ${OUT} ${OUT}.map)
set(ENV{ESBUILD_BINARY_PATH} ${ESBUILD})
execute_process(
  COMMAND ${NODE} ${CMAKE_CURRENT_LIST_DIR}/bundle_page.mjs ${ENTRY} ${OUT}
  RESULT_VARIABLE result
  ERROR_VARIABLE messages)
if(messages)
  message("${messages}")
endif()
# Warnings are errors here as in the native build: each names a real fault of the page (a
# key given twice in one object keeps only the last).
if(result EQUAL 0 AND messages MATCHES "\\[WARNING\\]")
  file(REMOVE ${OUT} ${OUT}.map)
  file(REMOVE_RECURSE ${chunks})
  message(FATAL_ERROR "The page's modules bundle with warnings (above); mend them.")
endif()
if(NOT result EQUAL 0)
  file(REMOVE ${OUT} ${OUT}.map)
  file(REMOVE_RECURSE ${chunks})
  message(FATAL_ERROR
    "The page's modules could not be bundled: esbuild (${ESBUILD}) ended with '${result}' "
    "on ${ENTRY}. Its messages stand above; a missing esbuild comes back with "
    "scripts/install-deps.")
endif()
# A page without late modules has no chunk; the folder is there all the same for the packer.
file(MAKE_DIRECTORY ${chunks})
