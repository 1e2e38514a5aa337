# The Windows zip: `cpack` in a build made with cmake/mingw-w64-x86_64.cmake packs
# tolvaren-launcher.exe (with WebView2Loader.dll), tolvaren-bridge.exe and tolvaren-manifest.exe
# with the DLLs they load from beside them (libcurl.dll and zlib1.dll; the GCC runtime is inside
# the programs), and the licences of all of it in LICENSES/. Unpacked anywhere, they run as they
# are.

# A Windows program finds its DLLs beside it: copy them next to the built programs too, so the
# build folder runs (under Wine) as the unpacked zip does. zlib's comes from the mingw sysroot,
# whose zlib has no CMake package naming its DLL.
find_file(TOLVAREN_ZLIB_DLL zlib1.dll PATHS ${TOLVAREN_WINDOWS_DEPS}/bin ${TOLVAREN_MINGW_SYSROOT}/bin
          ${TOLVAREN_MINGW_SYSROOT}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
# Both programs are made in the build folder's top (tolvaren_windows_dlls: a target the tests
# can depend on).
add_custom_target(tolvaren_windows_dlls ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_RUNTIME_DLLS:tolvaren-bridge>
          ${TOLVAREN_ZLIB_DLL} ${CMAKE_BINARY_DIR}
  COMMAND_EXPAND_LISTS VERBATIM)

install(TARGETS tolvaren-bridge tolvaren-manifest RUNTIME DESTINATION . COMPONENT programs)
# The launcher itself, where the WebView2 SDK was there to build it, with the SDK's loader.
if(TARGET tolvaren-launcher)
  install(TARGETS tolvaren-launcher RUNTIME DESTINATION . COMPONENT programs)
  install(FILES ${TOLVAREN_WEBVIEW2_LOADER} DESTINATION . COMPONENT programs)
  install(FILES ${TOLVAREN_WEBVIEW2_SDK}/../../LICENSE.txt DESTINATION LICENSES
          RENAME webview2.txt COMPONENT programs)
endif()
install(FILES $<TARGET_RUNTIME_DLLS:tolvaren-bridge> ${TOLVAREN_ZLIB_DLL} DESTINATION .
        COMPONENT programs)
# The notices of everything the zip carries: the programs' own terms, the two DLLs, and what is
# linked into the programs (the JSON library, libsodium, the GCC runtime, the mingw-w64 runtime
# with winpthreads).
set(licenses ${CMAKE_SOURCE_DIR}/packaging/licenses)
install(FILES ${licenses}/tolvaren-launcher.txt ${licenses}/curl.txt ${licenses}/zlib.txt
              ${licenses}/nlohmann-json.txt ${licenses}/libsodium.txt ${licenses}/gcc-runtime.txt
              ${licenses}/mingw-w64.txt
        DESTINATION LICENSES COMPONENT programs)

set(CPACK_PACKAGE_NAME "tolvaren-launcher")
set(CPACK_PACKAGE_VENDOR "Tolvaren")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "ZIP")
set(CPACK_PACKAGE_FILE_NAME "tolvaren-tools-${PROJECT_VERSION}-windows-x86_64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};programs;/")
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installer for players: a per-user MSI with the zip's files (packaging/windows/, built by
# cmake/windows-msi.cmake with Debian's wixl), made by `cmake --build build-windows --target msi`
# as tolvaren-launcher-VERSION-windows-x86_64.msi. Only with the launcher: a package without it
# would install nothing a player starts.
if(TARGET tolvaren-launcher)
  set(TOLVAREN_SIGNING_PKCS12 "" CACHE FILEPATH
      "Windows: a PKCS#12 file with the code-signing certificate and key the programs and the installer are signed with (osslsigncode); empty: unsigned")
  set(TOLVAREN_SIGNING_PASSWORD_FILE "" CACHE FILEPATH
      "Windows: a file holding the password of TOLVAREN_SIGNING_PKCS12 (read by osslsigncode, never put on a command line)")
  set(TOLVAREN_SIGNING_TIMESTAMP "" CACHE STRING
      "Windows: the address of an RFC 3161 timestamp server for the signatures; empty: none")
  set(TOLVAREN_MSI ${CMAKE_BINARY_DIR}/tolvaren-launcher-${PROJECT_VERSION}-windows-x86_64.msi)
  add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DVERSION=${PROJECT_VERSION}
            -DICON=${TOLVAREN_ICON_DIR}/tolvaren-icon.ico -DOUTPUT=${TOLVAREN_MSI}
            -DWORK=${CMAKE_BINARY_DIR}/msi "-DSIGN_PKCS12=${TOLVAREN_SIGNING_PKCS12}"
            "-DSIGN_PASSWORD_FILE=${TOLVAREN_SIGNING_PASSWORD_FILE}"
            "-DSIGN_TIMESTAMP=${TOLVAREN_SIGNING_TIMESTAMP}"
            -P ${CMAKE_SOURCE_DIR}/cmake/windows-msi.cmake
    VERBATIM)
  add_dependencies(msi tolvaren-launcher tolvaren-bridge tolvaren-manifest tolvaren_windows_dlls
                   tolvaren_launcher_icon)
endif()
