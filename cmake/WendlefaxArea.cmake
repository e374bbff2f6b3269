# wf_area(<name> [DIR <folder>] [ROOT <dir>] [RECURSE] [EXCLUDE <sub>...]
#         [DEPENDS <our libraries>...] [LIBS <outside libraries>...] [PRIVATE_LIBS <...>])
#
# Makes the library wf_<name> of one area folder, ROOT/DIR (ROOT defaults to src/, DIR to the
# name): every .cpp in the folder (RECURSE: in its sub-folders too, except those named in
# EXCLUDE) belongs to it, so a new file joins its area without a CMake edit; *commands*.cpp
# files are the area's command tables like any other source.
#
# Includes keep their spelling ("agent/control_client.hpp"): each library gets an include root
# of its own in the build folder, holding one symbolic link DIR -> ROOT/DIR. A library sees
# its own root and those of the libraries it depends on, nothing else, so a file that
# includes a header of a layer above it does not compile.
#
# A new area is one call, placed after the areas it depends on:
#   wf_area(grants DEPENDS wf_agent wf_hub)
# The dispatcher links every area made here (the WF_AREA_LIBRARIES property); its command
# table joins the area's table with one line in src/dispatch/command_table.cpp.
function(wf_area name)
  cmake_parse_arguments(A "RECURSE;NO_DISPATCH" "DIR;ROOT" "EXCLUDE;DEPENDS;LIBS;PRIVATE_LIBS"
    ${ARGN})
  set(dir ${name})
  if(A_DIR)
    set(dir ${A_DIR})
  endif()
  set(root ${CMAKE_SOURCE_DIR}/src)
  if(A_ROOT)
    set(root ${A_ROOT})
  endif()
  set(target wf_${name})

  if(A_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/${dir}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${root}/${dir}/*.cpp)
  endif()
  foreach(sub ${A_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${root}/${dir}/${sub}/")
  endforeach()

  # The include root: build/include/wf_<name>/<dir> -> <root>/<dir>.
  set(include_root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(link_parent ${include_root}/${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${root}/${dir} ${include_root}/${dir} SYMBOLIC)

  if(sources)
    add_library(${target} STATIC ${sources})
    # Compiled in batches (one unit of several files): the JSON library and the standard
    # headers are read, and their templates generated, once a batch rather than once a file.
    # A file whose file-local helpers share a name with another file's of the same area is
    # compiled alone (WF_UNITY_ALONE in src/CMakeLists.txt).
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${WENDLEFAX_UNITY_BUILD}
      UNITY_BUILD_BATCH_SIZE ${WENDLEFAX_UNITY_BATCH})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PRIVATE wf_warnings ${A_PRIVATE_LIBS}
      PUBLIC ${A_DEPENDS} ${A_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
    target_link_libraries(${target} INTERFACE ${A_DEPENDS} ${A_LIBS})
  endif()
  if(NOT A_NO_DISPATCH)
    set_property(GLOBAL APPEND PROPERTY WF_AREA_LIBRARIES ${target})
  endif()
endfunction()
