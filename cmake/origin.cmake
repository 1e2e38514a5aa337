# The game web server's origin (TOLVAREN_IPCONNECT) as configuring accepts it: http or https,
# a host name or a bracketed IPv6 address, and a port from 1 to 65535 written without leading
# zeros, or none; no trailing '/'. libcurl refuses any other port on every request, so a build
# with one would never reach its server. The top-level CMakeLists.txt and its table of cases
# (tests/origin_test.cmake) include this file.

# Sets OUT to the error message for ORIGIN, or to "" when ORIGIN is accepted.
function(tolvaren_origin_error origin out)
  set(message "TOLVAREN_IPCONNECT must be an http or https origin without a trailing '/' and with a port, if any, from 1 to 65535 (for example https://play.tolvaren.net or http://127.0.0.1:8080), got '${origin}'")
  set(host "([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])")
  if(NOT origin MATCHES "^https?://${host}(:([0-9]+))?$")
    set(${out} "${message}" PARENT_SCOPE)
    return()
  endif()
  if(CMAKE_MATCH_3)
    set(port "${CMAKE_MATCH_4}")
    string(LENGTH "${port}" digits)
    if(NOT port MATCHES "^[1-9][0-9]*$" OR digits GREATER 5 OR port GREATER 65535)
      set(${out} "${message}" PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out} "" PARENT_SCOPE)
endfunction()
