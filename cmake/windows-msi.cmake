# The Windows installer: packaging/windows/tolvaren-launcher.wxs built with wixl (Debian's
# msitools), optionally signed with the operator's code-signing certificate (osslsigncode).
#
#   cmake -DVERSION=X.Y.Z -DICON=tolvaren-icon.ico -DOUTPUT=PACKAGE.msi -DWORK=DIR
#         (-DBUILD_DIR=build-windows | -DSTAGE=DIR)
#         [-DSIGN_PKCS12=CERT.p12 -DSIGN_PASSWORD_FILE=FILE [-DSIGN_TIMESTAMP=URL]]
#         -P cmake/windows-msi.cmake
# (the three signing settings also from the environment: TOLVAREN_SIGNING_PKCS12,
# TOLVAREN_SIGNING_PASSWORD_FILE, TOLVAREN_SIGNING_TIMESTAMP)
#
# BUILD_DIR: the programs component of that build is installed, stripped as the zip's files are,
# into WORK/stage (made anew); STAGE: a folder laid out so already. With a certificate the three
# programs in the stage are signed before they are packed, then the package itself. The password
# is read from SIGN_PASSWORD_FILE by osslsigncode, never passed on a command line.
#
# The ProductCode is derived from the version (a name-based GUID, SHA-1, in a namespace of our
# own): every build of one version has the same, each version its own, so a new version is a
# major upgrade of the one before (same UpgradeCode, in the .wxs) and a rebuild is reproducible.
cmake_minimum_required(VERSION 3.25)

foreach(var VERSION ICON OUTPUT WORK)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "windows-msi: ${var} is not given")
  endif()
endforeach()
# Windows Installer compares only the first three fields of ProductVersion.
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "windows-msi: VERSION must be MAJOR.MINOR.PATCH, got '${VERSION}'")
endif()
get_filename_component(wxs ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/tolvaren-launcher.wxs ABSOLUTE)
find_program(WIXL wixl REQUIRED)

file(MAKE_DIRECTORY ${WORK})
if(DEFINED BUILD_DIR AND NOT BUILD_DIR STREQUAL "")
  set(STAGE ${WORK}/stage)
  file(REMOVE_RECURSE ${STAGE})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component programs
                          --prefix ${STAGE} --strip
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
elseif(NOT DEFINED STAGE OR STAGE STREQUAL "")
  message(FATAL_ERROR "windows-msi: give BUILD_DIR or STAGE")
endif()

# The certificate may also come from the environment, as a CI job's secrets usually do.
foreach(pair "SIGN_PKCS12;TOLVAREN_SIGNING_PKCS12" "SIGN_PASSWORD_FILE;TOLVAREN_SIGNING_PASSWORD_FILE"
             "SIGN_TIMESTAMP;TOLVAREN_SIGNING_TIMESTAMP")
  list(GET pair 0 var)
  list(GET pair 1 env)
  if((NOT DEFINED ${var} OR "${${var}}" STREQUAL "") AND DEFINED ENV{${env}})
    set(${var} "$ENV{${env}}")
  endif()
endforeach()
set(signing OFF)
if(DEFINED SIGN_PKCS12 AND NOT SIGN_PKCS12 STREQUAL "")
  if(NOT DEFINED SIGN_PASSWORD_FILE OR NOT EXISTS "${SIGN_PASSWORD_FILE}")
    message(FATAL_ERROR "windows-msi: SIGN_PKCS12 needs SIGN_PASSWORD_FILE, a file holding its password")
  endif()
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
  set(signing ON)
endif()

# sign(FILE): an Authenticode signature (SHA-256) in place; a timestamp when a server is named,
# so the signature outlives the certificate.
function(sign file)
  set(timestamp)
  if(DEFINED SIGN_TIMESTAMP AND NOT SIGN_TIMESTAMP STREQUAL "")
    set(timestamp -ts ${SIGN_TIMESTAMP})
  endif()
  file(REMOVE ${file}.signed)
  execute_process(COMMAND ${OSSLSIGNCODE} sign -pkcs12 ${SIGN_PKCS12} -readpass ${SIGN_PASSWORD_FILE}
                          -h sha256 -n "Tolvaren Launcher" ${timestamp} -in ${file} -out ${file}.signed
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${file}.signed)
    message(FATAL_ERROR "windows-msi: signing ${file} failed:\n${out}")
  endif()
  file(RENAME ${file}.signed ${file})
endfunction()

if(signing)
  foreach(program tolvaren-launcher.exe tolvaren-bridge.exe tolvaren-manifest.exe)
    sign(${STAGE}/${program})
  endforeach()
endif()

string(UUID product_code NAMESPACE 6E3F1A52-9C07-4B8D-A2E6-0D5C7B93F148
       NAME "Tolvaren Launcher ${VERSION}" TYPE SHA1 UPPER)
# wixl takes sources by relative paths only: the stage and the icon are named from WORK.
file(COPY_FILE ${ICON} ${WORK}/tolvaren.ico)
file(RELATIVE_PATH stage_from_work ${WORK} ${STAGE})
get_filename_component(output ${OUTPUT} ABSOLUTE)
file(REMOVE ${output})
execute_process(COMMAND ${WIXL} --arch x64 -D Version=${VERSION} -D ProductCode=${product_code}
                        -D Stage=${stage_from_work} -D Icon=tolvaren.ico -o ${output} ${wxs}
                WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
# Any word from wixl is a fault: it warns of what it leaves out of the package and goes on.
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
  file(REMOVE ${output})
  message(FATAL_ERROR "windows-msi: wixl failed or warned (status ${status}):\n${out}")
endif()

if(signing)
  sign(${output})
endif()
message(STATUS "windows-msi: ${output} (version ${VERSION}, ProductCode {${product_code}})")
