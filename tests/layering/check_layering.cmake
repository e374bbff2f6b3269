# Builds the layering probes: the include of a layer a library stands on must compile and the
# include of any other layer must fail for want of the header. The agent library must not see
# the shell above it; the viewer's permission policy must see core and nothing else, not even
# the configuration.
#   cmake -DBUILD_DIR=<build folder> -P check_layering.cmake
function(expect_compiles target what)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} did not compile:\n${out}")
  endif()
endfunction()

function(expect_missing target header what)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    message(FATAL_ERROR "${what} compiled")
  endif()
  if(NOT out MATCHES "${header}: No such file or directory")
    message(FATAL_ERROR "${what} failed for another reason:\n${out}")
  endif()
endfunction()

expect_compiles(wf_layering_down "a lower layer's header in the agent library")
expect_missing(wf_layering_up "shell/shell_services.hpp"
  "the agent library's include of the shell")
expect_compiles(wf_layering_policy_core "a core header in the permission policy library")
expect_missing(wf_layering_policy_config "config/app_config.hpp"
  "the permission policy library's include of the configuration")
message(STATUS "an upward include does not compile; a downward one does")
