# The origins configuring accepts and refuses (cmake/origin.cmake), as a table:
#   cmake -P tests/origin_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/origin.cmake)

function(expect_accepted origin)
  tolvaren_origin_error("${origin}" error)
  if(error)
    set(wrong "${wrong}\n  refused '${origin}'" PARENT_SCOPE)
  endif()
endfunction()
function(expect_refused origin)
  tolvaren_origin_error("${origin}" error)
  if(NOT error MATCHES "^TOLVAREN_IPCONNECT must be an http or https origin .*, got '")
    set(wrong "${wrong}\n  accepted '${origin}'" PARENT_SCOPE)
  endif()
endfunction()

set(good
  https://play.tolvaren.net
  http://127.0.0.1:8080
  http://127.0.0.1:1
  https://play.example.net:65535
  https://play.example.net:443
  http://localhost
  https://a
  https://play-1.example.net
  http://[::1]:47811
  http://[2001:db8::7]
)
set(bad
  # the port: out of range, zero, junk before or in it, leading zeros, empty
  https://play.example.net:99999
  https://play.example.net:65536
  https://play.example.net:4294967377
  https://play.example.net:0
  https://play.example.net:00
  https://play.example.net:0443
  https://play.example.net:+443
  "https://play.example.net: 443"
  https://play.example.net:-1
  https://play.example.net:x443
  https://play.example.net:443x
  https://play.example.net::443
  https://play.example.net:
  http://[::1]:0
  http://[::1]:70000
  # the scheme and the rest of the address
  https://play.example.net/
  https://play.example.net/client
  https://play.example.net?x
  ftp://play.example.net
  HTTPS://play.example.net
  play.example.net
  https://
  https://-play.example.net
  https://play.example.net.
  https://user@play.example.net
  "https://play example.net"
)

set(wrong "")
foreach(origin IN LISTS good)
  expect_accepted("${origin}")
endforeach()
foreach(origin IN LISTS bad)
  expect_refused("${origin}")
endforeach()
# Not in the list: an unclosed '[' would swallow the ';' after it, and an empty element.
expect_refused("http://[::1")
expect_refused("")
if(wrong)
  message(FATAL_ERROR "the origin check is wrong:${wrong}")
endif()
