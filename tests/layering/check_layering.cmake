# Builds the two layering probes of the agent library: the include of a lower layer must
# compile and the include of a higher layer must fail for want of the header.
#   cmake -DBUILD_DIR=<build folder> -P check_layering.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target wf_layering_down
  RESULT_VARIABLE down_status OUTPUT_VARIABLE down_out ERROR_VARIABLE down_out)
if(NOT down_status EQUAL 0)
  message(FATAL_ERROR "a lower layer's header did not compile:\n${down_out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target wf_layering_up
  RESULT_VARIABLE up_status OUTPUT_VARIABLE up_out ERROR_VARIABLE up_out)
if(up_status EQUAL 0)
  message(FATAL_ERROR "the agent library compiled an include of the shell")
endif()
if(NOT up_out MATCHES "shell/shell_services.hpp: No such file or directory")
  message(FATAL_ERROR "the upward include failed for another reason:\n${up_out}")
endif()
message(STATUS "an upward include does not compile; a downward one does")
