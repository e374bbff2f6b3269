# Precompiled headers: the outside headers nearly every unit reads (the standard library,
# nlohmann/json, and in the suites GoogleTest and cpp-httplib) are parsed once per kind of
# target instead of once per unit.
#
# Three prepared headers, each made once by a small target of its own and reused by every
# target of its kind (REUSE_FROM), because GCC takes a prepared header only from a compile of
# the same code model:
#   wf_pch_library   static libraries (position-independent code, -fPIC)
#   wf_pch_program   programs (-fPIE) that are not suites
#   wf_pch_suite     the suites (-fPIE), with GoogleTest and cpp-httplib as well
# Only outside headers go in, never one of ours, so an area still sees nothing of a layer
# above it. wf_precompile_all() gives every C++ library and program made so far its kind's
# header; call it once, after every target is made.
#
# Off by default (-DWENDLEFAX_PCH=ON turns it on). Measured on this code with GCC 12 at -O2 -g,
# a unit's time goes to instantiating and optimising templates, not to reading headers: a unit
# compiled against the prepared header takes 0-11 % less time, while the prepared headers cost
# about a minute to make and every unit has to take -pthread. GCC 12 also sees a different
# inlining through the prepared header and raises false -Warray-bounds errors on string appends
# in a few units (core/app_lock.cpp, memberships/membership_tool.cpp), which -Werror stops.
#
# With ccache, a unit compiled against a prepared header is cached only with
# CCACHE_SLOPPINESS=pch_defines,time_macros (scripts/test sets it); without it ccache compiles
# such units every time, which is correct, only slower.

# GLib's and GTK's flags bring -pthread (which defines _REENTRANT) to most units, and GCC
# takes a prepared header only where that macro is set alike: every unit is compiled with it.
add_compile_options(-pthread)

set(WF_PCH_COMMON
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib> <expected>
  <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <optional> <set>
  <string> <string_view> <system_error> <thread> <utility> <variant> <vector>
  <nlohmann/json.hpp>)

set(WF_PCH_STUB ${CMAKE_BINARY_DIR}/wf_pch_stub.cpp)
if(NOT EXISTS ${WF_PCH_STUB})
  file(WRITE ${WF_PCH_STUB} "// Made by cmake/WendlefaxPch.cmake; carries a prepared header.\n")
endif()
set(WF_PCH_MAIN ${CMAKE_BINARY_DIR}/wf_pch_main.cpp)
if(NOT EXISTS ${WF_PCH_MAIN})
  file(WRITE ${WF_PCH_MAIN} "// Made by cmake/WendlefaxPch.cmake; carries a prepared header.\nint main() { return 0; }\n")
endif()

function(wf_pch_hosts)
  # Libraries: an object library, compiled as static libraries are (-fPIC).
  add_library(wf_pch_library OBJECT ${WF_PCH_STUB})
  target_link_libraries(wf_pch_library PRIVATE wf_warnings nlohmann_json::nlohmann_json)
  target_precompile_headers(wf_pch_library PRIVATE ${WF_PCH_COMMON})

  # Programs and suites: small programs, compiled as programs are (-fPIE).
  add_executable(wf_pch_program ${WF_PCH_MAIN})
  target_link_libraries(wf_pch_program PRIVATE wf_warnings nlohmann_json::nlohmann_json)
  target_precompile_headers(wf_pch_program PRIVATE ${WF_PCH_COMMON})

  if(NOT WENDLEFAX_TESTS)
    return()
  endif()
  # The imported targets of the suites' folders are theirs alone; these are made here.
  find_package(GTest REQUIRED)
  pkg_check_modules(WF_PCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(wf_pch_suite ${WF_PCH_MAIN})
  target_link_libraries(wf_pch_suite PRIVATE wf_warnings nlohmann_json::nlohmann_json
    GTest::gtest PkgConfig::WF_PCH_HTTPLIB)
  target_precompile_headers(wf_pch_suite PRIVATE ${WF_PCH_COMMON} <gtest/gtest.h> <httplib.h>)
endfunction()

# The targets of a directory and of every directory below it.
function(wf_pch_collect dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    wf_pch_collect(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(wf_precompile_all)
  wf_pch_hosts()
  wf_pch_collect(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    # The hosts themselves; the layering probes, which must see exactly what they include; the
    # packed page table, which is string literals only.
    if(target MATCHES "^wf_pch_" OR target MATCHES "^wf_layering_" OR target STREQUAL "wf_page_table")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources OR NOT sources MATCHES "\\.cpp")
      continue()
    endif()
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      target_precompile_headers(${target} REUSE_FROM wf_pch_library)
    elseif(type STREQUAL "EXECUTABLE")
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(libs MATCHES "GTest::")
        target_precompile_headers(${target} REUSE_FROM wf_pch_suite)
      else()
        target_precompile_headers(${target} REUSE_FROM wf_pch_program)
      endif()
    endif()
  endforeach()
endfunction()
