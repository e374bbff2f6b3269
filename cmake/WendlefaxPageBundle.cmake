# The page's script. ui/main.js and the modules it imports stay plain ES modules in ui/
# (node --test imports them as they are); at build time esbuild joins them into one module,
# which index.html loads and asset_packer carries under the key /main.bundle.js. The modules
# main.js loads with import() when a Depth section first opens go into chunks beside it,
# carried under /chunks, so the first script holds only what the Surface needs. Each script
# has its source map beside it (/main.bundle.js.map, /chunks/<name>.js.map). The esbuild
# used is the one pinned by tools/page_bundler/package-lock.json and installed there by
# scripts/install-deps; without it the build stops here and says so.
#
#   wf_page_bundle(<output variable>)   sets the variable to the bundle's path in the build,
#                                       <output variable>_MAP to its source map's and
#                                       <output variable>_CHUNKS to its chunks' folder

set(WF_PAGE_BUNDLER_DIR ${CMAKE_SOURCE_DIR}/tools/page_bundler)
find_program(WF_ESBUILD esbuild PATHS ${WF_PAGE_BUNDLER_DIR}/node_modules/.bin NO_DEFAULT_PATH)
if(NOT WF_ESBUILD)
  message(FATAL_ERROR
    "The page bundler is missing: no esbuild under ${WF_PAGE_BUNDLER_DIR}/node_modules. "
    "Run scripts/install-deps (it runs npm ci in tools/page_bundler), then configure again.")
endif()

function(wf_page_bundle out_var)
  set(bundle ${CMAKE_CURRENT_BINARY_DIR}/page_bundle/main.bundle.js)
  file(GLOB_RECURSE scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.js)
  add_custom_command(OUTPUT ${bundle} ${bundle}.map
    COMMAND ${CMAKE_COMMAND} -DESBUILD=${WF_ESBUILD} -DENTRY=${CMAKE_SOURCE_DIR}/ui/main.js
      -DOUT=${bundle} -P ${WF_PAGE_BUNDLER_DIR}/bundle_page.cmake
    DEPENDS ${scripts} ${WF_PAGE_BUNDLER_DIR}/bundle_page.cmake ${WF_PAGE_BUNDLER_DIR}/bundle_page.mjs
      ${WF_PAGE_BUNDLER_DIR}/package-lock.json
    COMMENT "Bundling the page's modules into its first script and its chunks"
    VERBATIM)
  set(${out_var} ${bundle} PARENT_SCOPE)
  set(${out_var}_MAP ${bundle}.map PARENT_SCOPE)
  set(${out_var}_CHUNKS ${CMAKE_CURRENT_BINARY_DIR}/page_bundle/chunks PARENT_SCOPE)
endfunction()
