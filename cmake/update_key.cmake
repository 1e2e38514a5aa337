# The update manifest's signing keys (TOLVAREN_UPDATE_PUBLIC_KEY) as configuring accepts them:
# empty (manifests are taken unsigned), or the base64 line of a minisign public key ("RWQ...",
# the second line of the .pub file `minisign -G` writes), or two such lines separated by a comma
# (the current key and the next). The top-level CMakeLists.txt and its table of cases
# (tests/update_key_test.cmake) include this file.

# Sets OUT to the error message for VALUE, or to "" when VALUE is accepted.
function(tolvaren_update_key_error value out)
  set(${out} "" PARENT_SCOPE)
  if(value STREQUAL "")
    return()
  endif()
  set(message "TOLVAREN_UPDATE_PUBLIC_KEY must be empty, or the base64 line of a minisign public key (56 characters beginning with RW, the second line of the .pub file 'minisign -G' writes), or two of them separated by a comma; got '${value}'")
  # A list separator inside the value would split it otherwise, and an empty key would be lost.
  if(value MATCHES ";|^,|,$|,,")
    set(${out} "${message}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "," ";" keys "${value}")
  list(LENGTH keys count)
  if(count GREATER 2)
    set(${out} "${message}" PARENT_SCOPE)
    return()
  endif()
  foreach(key IN LISTS keys)
    # 42 bytes in base64: "Ed", the 8-byte key id and the 32-byte Ed25519 key.
    if(NOT key MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
      set(${out} "${message}" PARENT_SCOPE)
      return()
    endif()
    string(LENGTH "${key}" length)
    if(NOT length EQUAL 56)
      set(${out} "${message}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
