# The update keys that configuring accepts and refuses (cmake/update_key.cmake), as a table:
#   cmake -P tests/update_key_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/update_key.cmake)

set(a "RWQbJUkqHsEy/hHvtQ6atP5azVgDUCZMPMYiq0pw9DIHI+ojBhyRVavh")
set(b "RWTlOJ3Cm8c6D2m0/0HJ7C4xw3mVx8wXQo7nG1nVlYzG4aK3kD1sJ0qB")
set(good "" "${a}" "${a},${b}")
set(bad
  # a key's line with its comment line, cut short, one character more, a secret key's line
  "untrusted comment: minisign public key FE32C11E2A49251B"
  "RWQbJUkqHsEy/hHvtQ6atP5azVgDUCZMPMYiq0pw9DIHI+ojBhyRVav"
  "${a}h"
  "RWRTY0IyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
  # not base64, white space, a third key, empty keys around the comma
  "RWQbJUkqHsEy/hHvtQ6atP5azVgDUCZMPMYiq0pw9DIHI+ojBhyRVa-h"
  " ${a}"
  "${a}, ${b}"
  "${a},${b},${a}"
  ",${a}"
  "${a},"
  "${a},,${b}"
)

set(wrong "")
foreach(key IN LISTS good)
  tolvaren_update_key_error("${key}" error)
  if(error)
    string(APPEND wrong "\n  refused '${key}'")
  endif()
endforeach()
foreach(key IN LISTS bad)
  tolvaren_update_key_error("${key}" error)
  if(NOT error MATCHES "^TOLVAREN_UPDATE_PUBLIC_KEY must be empty, or the base64 line")
    string(APPEND wrong "\n  accepted '${key}'")
  endif()
endforeach()
# Not in the lists: a ';' would split a list element.
tolvaren_update_key_error("${a};${b}" error)
if(NOT error)
  string(APPEND wrong "\n  accepted a ';'")
endif()
if(wrong)
  message(FATAL_ERROR "the update key check is wrong:${wrong}")
endif()
