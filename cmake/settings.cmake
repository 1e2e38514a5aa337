# The build-time settings (cache variables) the launcher is configured with, each checked as it
# is read: configuring fails on a value the launcher cannot use. Included by the top
# CMakeLists.txt.
set(TOLVAREN_IPCONNECT "https://play.tolvaren.net" CACHE STRING
    "Base address of the game web server: an http or https origin without a trailing '/', with a port from 1 to 65535 or none")
include(cmake/origin.cmake)
tolvaren_origin_error("${TOLVAREN_IPCONNECT}" origin_error)
if(origin_error)
  message(FATAL_ERROR "${origin_error}")
endif()
set(TOLVAREN_CLIENT_PATH "Tolvaren")
set(TOLVAREN_QUERY_TIMEOUT 45 CACHE STRING
    "Seconds a status or news query may take in all (connection, redirects, reply); longer than the 30 s connection limit by default")
if(NOT TOLVAREN_QUERY_TIMEOUT MATCHES "^[1-9][0-9]*$" OR TOLVAREN_QUERY_TIMEOUT GREATER 3600)
  message(FATAL_ERROR "TOLVAREN_QUERY_TIMEOUT must be a whole number of seconds from 1 to 3600, got '${TOLVAREN_QUERY_TIMEOUT}'")
endif()
set(TOLVAREN_STALL_TIMEOUT 60 CACHE STRING
    "Seconds an update's request (signature, manifest, a file) may go without a byte from the server before the update ends with an error; a slow but moving download is never cut")
if(NOT TOLVAREN_STALL_TIMEOUT MATCHES "^[1-9][0-9]*$" OR TOLVAREN_STALL_TIMEOUT GREATER 3600)
  message(FATAL_ERROR "TOLVAREN_STALL_TIMEOUT must be a whole number of seconds from 1 to 3600, got '${TOLVAREN_STALL_TIMEOUT}'")
endif()
set(TOLVAREN_RETRY_PAUSES_MS "1000,4000,15000" CACHE STRING
    "The pauses, in milliseconds and separated by commas, before each new try of an update's request after a dropped connection, a stall or a busy server; one try after each, none when empty")
if(NOT TOLVAREN_RETRY_PAUSES_MS MATCHES "^([0-9]+(,[0-9]+)*)?$")
  message(FATAL_ERROR "TOLVAREN_RETRY_PAUSES_MS must be whole numbers of milliseconds separated by commas, got '${TOLVAREN_RETRY_PAUSES_MS}'")
endif()
set(TOLVAREN_UPDATE_PUBLIC_KEY "" CACHE STRING
    "minisign public key (the base64 line of its .pub file) that must have signed the update manifest, or two separated by a comma (the current and the next); empty: manifests are taken unsigned")
include(cmake/update_key.cmake)
tolvaren_update_key_error("${TOLVAREN_UPDATE_PUBLIC_KEY}" update_key_error)
if(update_key_error)
  message(FATAL_ERROR "${update_key_error}")
endif()
set(TOLVAREN_RUNNER "" CACHE STRING
    "Command line that starts a Windows game client on Linux (for example 'umu-run'), used when TOLVAREN_RUNNER is not set in the environment; empty: wine found on PATH")

set(TOLVAREN_LAYOUT "portable" CACHE STRING
    "Where the client and the log live: 'portable' (beside the program and in the working directory) or 'packaged' (the user's XDG data and state folders, for a system-wide install)")
set_property(CACHE TOLVAREN_LAYOUT PROPERTY STRINGS portable packaged)
if(TOLVAREN_LAYOUT STREQUAL "packaged")
  set(TOLVAREN_PACKAGED_LAYOUT true)
elseif(TOLVAREN_LAYOUT STREQUAL "portable")
  set(TOLVAREN_PACKAGED_LAYOUT false)
else()
  message(FATAL_ERROR "TOLVAREN_LAYOUT must be 'portable' or 'packaged', got '${TOLVAREN_LAYOUT}'")
endif()
