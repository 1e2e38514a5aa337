# A portable launcher folder: `cmake --install BUILD --prefix DIR` lays it out in DIR, and
# `cpack` (run in BUILD) packs the same folder as an archive. The launcher installs the game
# client into "client" beside itself, so the folder is the player's own and must stay writable:
# install it into the player's home, not a system prefix.
if(NOT TARGET tolvaren-launcher)
  return()
endif()

install(TARGETS tolvaren-launcher RUNTIME DESTINATION . COMPONENT launcher)
install(FILES ${CMAKE_SOURCE_DIR}/resources/tolvaren-icon.png
              ${CMAKE_SOURCE_DIR}/resources/tolvaren-launcher.desktop.in
        DESTINATION . COMPONENT launcher)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/install-menu-entry.sh
        DESTINATION . COMPONENT launcher)

set(CPACK_PACKAGE_NAME "tolvaren-launcher")
set(CPACK_PACKAGE_VENDOR "Tolvaren")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tolvaren Launcher")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "TGZ")
set(CPACK_PACKAGE_FILE_NAME "tolvaren-launcher-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only the launcher's own files: no test libraries, no headers of bundled dependencies.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};launcher;/")
set(CPACK_STRIP_FILES ON)
include(CPack)
