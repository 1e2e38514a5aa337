# The page-serving rules, the page runtime script and the window core: no GTK, so the tests build them in every
# configuration, the shell's included.
include_guard(GLOBAL)

set(TOLVAREN_SHELL_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "The shell's sources")
file(READ ${TOLVAREN_SHELL_DIR}/page_runtime.js TOLVAREN_PAGE_RUNTIME_JS)
if(TOLVAREN_PAGE_RUNTIME_JS MATCHES "\\)tolvaren_js\"")
  message(FATAL_ERROR "page_runtime.js must not contain the raw-string delimiter")
endif()
configure_file(${TOLVAREN_SHELL_DIR}/page_runtime_js.cpp.in
               ${CMAKE_BINARY_DIR}/generated/shell/page_runtime_js.cpp @ONLY)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${TOLVAREN_SHELL_DIR}/page_runtime.js)

add_library(tolvaren_shell_page STATIC
  ${TOLVAREN_SHELL_DIR}/content_policy.cpp
  ${TOLVAREN_SHELL_DIR}/page_tree.cpp
  ${TOLVAREN_SHELL_DIR}/page_runtime.cpp
  ${TOLVAREN_SHELL_DIR}/window_geometry.cpp
  ${TOLVAREN_SHELL_DIR}/delivery_queue.cpp
  ${TOLVAREN_SHELL_DIR}/page_messages.cpp
  ${TOLVAREN_SHELL_DIR}/page_origin.cpp
  ${TOLVAREN_SHELL_DIR}/window_core.cpp
  ${CMAKE_BINARY_DIR}/generated/shell/page_runtime_js.cpp)
target_link_libraries(tolvaren_shell_page PUBLIC tolvaren_core)

# Generates, on every build, the C++ source that carries `tree` (and the extra `files`) inside
# the program; the source only changes when the files do.
function(tolvaren_embed_files target function out tree files)
  set(deps)
  if(TARGET frontend_dist)
    set(deps frontend_dist)
  endif()
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} -DTREE=${tree} "-DFILES=${files}" -DFUNCTION=${function} -DOUT=${out}
            -DCOFF=${WIN32}
            -P ${TOLVAREN_SHELL_DIR}/embed_files.cmake
    BYPRODUCTS ${out}
    COMMENT "Embedding the files of ${target}"
    VERBATIM)
  if(deps)
    add_dependencies(${target} ${deps})
  endif()
endfunction()
