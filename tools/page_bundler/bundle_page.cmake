# Runs esbuild over the page's start module and fails with a plain message when it cannot:
#
#   cmake -DESBUILD=<esbuild> -DENTRY=<ui/main.js> -DOUT=<bundle.js> -P bundle_page.cmake
#
# The bundle is one ES module holding the start module and every module it imports, in the
# order a browser would evaluate them, so the page fetches and evaluates one script.
foreach(var ESBUILD ENTRY OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "bundle_page.cmake: ${var} is not given")
  endif()
endforeach()
execute_process(
  COMMAND ${ESBUILD} ${ENTRY} --bundle --format=esm --charset=utf8 --log-level=warning
    --outfile=${OUT}
  RESULT_VARIABLE result
  ERROR_VARIABLE messages)
if(messages)
  message("${messages}")
endif()
# Warnings are errors here as in the native build: each names a real fault of the page (a
# key given twice in one object keeps only the last).
if(result EQUAL 0 AND messages MATCHES "\\[WARNING\\]")
  file(REMOVE ${OUT})
  message(FATAL_ERROR "The page's modules bundle with warnings (above); mend them.")
endif()
if(NOT result EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR
    "The page's modules could not be bundled: esbuild (${ESBUILD}) ended with '${result}' "
    "on ${ENTRY}. Its messages stand above; a missing esbuild comes back with "
    "scripts/install-deps.")
endif()
