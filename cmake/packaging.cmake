# Two ways to ship the launcher, chosen by TOLVAREN_LAYOUT:
#   portable  `cmake --install BUILD --prefix DIR` lays out a folder the player owns, and
#             `cpack` packs it as an archive. The launcher installs the game client into
#             "client" beside itself, so the folder must stay writable: the player's home, not a
#             system prefix.
#   packaged  a Debian package (`cpack -G DEB`, the default generator): the program in /usr/bin,
#             its menu entry, icons, AppStream data, manual page and Debian documents; the
#             client and the log live in each user's XDG folders.
if(NOT TARGET tolvaren-launcher)
  return()
endif()

set(CPACK_PACKAGE_NAME "tolvaren-launcher")
set(CPACK_PACKAGE_VENDOR "Tolvaren")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tolvaren Launcher")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Only the launcher's own files: no test libraries, no headers of bundled dependencies.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};launcher;/")
set(CPACK_STRIP_FILES ON)

if(NOT TOLVAREN_LAYOUT STREQUAL "packaged")
  install(TARGETS tolvaren-launcher RUNTIME DESTINATION . COMPONENT launcher)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/tolvaren-icon.png
                ${CMAKE_SOURCE_DIR}/resources/tolvaren-launcher.desktop.in
          DESTINATION . COMPONENT launcher)
  install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/install-menu-entry.sh
          DESTINATION . COMPONENT launcher)
  # The notices of what the program carries: its own terms, the page's React and the JSON
  # library compiled in (the libraries it loads are the system's). The package says the same
  # in packaging/debian/copyright.
  set(licenses ${CMAKE_SOURCE_DIR}/packaging/licenses)
  install(FILES ${licenses}/tolvaren-launcher.txt ${licenses}/react.txt ${licenses}/nlohmann-json.txt
          DESTINATION LICENSES COMPONENT launcher)
  set(CPACK_GENERATOR "TGZ")
  set(CPACK_PACKAGE_FILE_NAME "tolvaren-launcher-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
  return()
endif()

# ---- the Debian package -----------------------------------------------------------------------
set(app_id net.tolvaren.Launcher)
set(staged ${CMAKE_BINARY_DIR}/package)
find_program(TOLVAREN_RSVG rsvg-convert REQUIRED)
find_program(TOLVAREN_GZIP gzip REQUIRED)

# The menu entry: the portable template with the installed program and icon names.
set(entry_template ${CMAKE_SOURCE_DIR}/resources/tolvaren-launcher.desktop.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${entry_template})
file(READ ${entry_template} entry)
string(REPLACE "Exec=@EXEC@" "Exec=tolvaren-launcher" entry "${entry}")
string(REPLACE "Path=@DIR@\n" "" entry "${entry}")
string(REPLACE "Icon=@ICON@" "Icon=tolvaren-launcher" entry "${entry}")
file(WRITE ${staged}/${app_id}.desktop "${entry}")

# Icons in the hicolor theme, drawn from the application icon's own picture at every size.
set(icon_svg ${CMAKE_SOURCE_DIR}/frontend/art/app-icon.svg)
set(icon_outputs)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${staged}/icons/${size}/tolvaren-launcher.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/icons/${size}
    COMMAND ${TOLVAREN_RSVG} -w ${size} -h ${size} -o ${png} ${icon_svg}
    DEPENDS ${icon_svg} VERBATIM)
  list(APPEND icon_outputs ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT launcher)
endforeach()
install(FILES ${icon_svg} DESTINATION share/icons/hicolor/scalable/apps
        RENAME tolvaren-launcher.svg COMPONENT launcher)

# Compressed as Debian wants them: the most, and without a time stamp.
set(gzipped)
foreach(pair "packaging/debian/changelog|changelog.gz" "packaging/tolvaren-launcher.1|tolvaren-launcher.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${staged}/${name}
    COMMAND ${TOLVAREN_GZIP} -9nc ${CMAKE_SOURCE_DIR}/${source} > ${staged}/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source})
  list(APPEND gzipped ${staged}/${name})
endforeach()
add_custom_target(package_files ALL DEPENDS ${icon_outputs} ${gzipped})

install(TARGETS tolvaren-launcher RUNTIME DESTINATION bin COMPONENT launcher)
install(FILES ${staged}/${app_id}.desktop DESTINATION share/applications COMPONENT launcher)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${app_id}.metainfo.xml DESTINATION share/metainfo
        COMPONENT launcher)
install(FILES ${staged}/tolvaren-launcher.1.gz DESTINATION share/man/man1 COMPONENT launcher)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${staged}/changelog.gz
        DESTINATION share/doc/tolvaren-launcher COMPONENT launcher)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tolvaren <launcher@tolvaren.net>")
# Debian keeps the "games" section for programs in /usr/games; the launcher is a program of
# /usr/bin that fetches and starts one.
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://play.tolvaren.net/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "updates and starts the online game Tolvaren")
# One string: the lines of a list would be joined with ';' into the control file.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The Tolvaren Launcher shows whether the game server is online and the\n"
    "latest news, brings the installed game client up to date from the\n"
    "server's list of files (checking each file's size and SHA-256, replacing\n"
    "files safely) and starts the game. A Windows game client is started\n"
    "through a compatibility runner such as Wine or Proton.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
