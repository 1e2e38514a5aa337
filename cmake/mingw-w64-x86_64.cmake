# Windows x86_64 with Debian's mingw-w64 compilers, the POSIX-threads flavour (std::thread,
# std::mutex and the rest come from winpthreads). After scripts/windows-deps:
#
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
#
# Libraries, headers and CMake packages are looked up in the dependency cache that
# scripts/windows-deps fills (TOLVAREN_WINDOWS_DEPS: a -D value, else the environment variable of
# that name, else /var/cache/tolvaren/windows-deps) and in the mingw sysroot, never in the build
# machine's own /usr. find_package(CURL) gives CURL::libcurl (Schannel, zlib; libcurl.dll),
# find_package(GTest) GTest::gtest and GTest::gtest_main (static), find_package(ZLIB) the
# sysroot's zlib (zlib1.dll).
#
# The GCC runtime is linked in statically: programs get libgcc, libstdc++ and winpthreads inside
# them (-static), DLLs get libgcc and libstdc++ (a C++ DLL that starts threads would also need
# libwinpthread-1.dll). A program therefore needs beside it only the DLLs of its dependencies,
# libcurl.dll and zlib1.dll.
#
# Programs run through cmake/wine-run (Wine, headless) where the build runs one, so ctest and
# gtest_discover_tests work as on Linux.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVAREN_MINGW_TRIPLET x86_64-w64-mingw32)
set(TOLVAREN_MINGW_SYSROOT /usr/${TOLVAREN_MINGW_TRIPLET})
set(CMAKE_C_COMPILER ${TOLVAREN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVAREN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVAREN_MINGW_TRIPLET}-windres)

if(NOT TOLVAREN_WINDOWS_DEPS)
  if(NOT "$ENV{TOLVAREN_WINDOWS_DEPS}" STREQUAL "")
    set(TOLVAREN_WINDOWS_DEPS "$ENV{TOLVAREN_WINDOWS_DEPS}")
  else()
    set(TOLVAREN_WINDOWS_DEPS /var/cache/tolvaren/windows-deps)
  endif()
endif()
set(TOLVAREN_WINDOWS_DEPS "${TOLVAREN_WINDOWS_DEPS}" CACHE PATH
    "The Windows dependency cache that scripts/windows-deps fills")
# try_compile projects read this file again without the cache: hand them the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVAREN_WINDOWS_DEPS)

list(APPEND CMAKE_FIND_ROOT_PATH ${TOLVAREN_WINDOWS_DEPS} ${TOLVAREN_MINGW_SYSROOT})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config, where a package's find module asks it, sees the Windows .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "${TOLVAREN_WINDOWS_DEPS}/lib/pkgconfig:${TOLVAREN_MINGW_SYSROOT}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/wine-run)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
endif()
