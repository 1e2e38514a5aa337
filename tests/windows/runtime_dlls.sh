#!/usr/bin/env bash
# Checks Windows programs as they are built: none imports the GCC runtime as a DLL (libstdc++-6,
# libgcc_s, libwinpthread-1: the toolchain links them in), nor does the libcurl.dll beside them,
# and libcurl.dll and zlib1.dll are beside each program, where Windows looks for them first.
#
#   runtime_dlls.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=$1; shift
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for program in "$@"; do
  folder=$(dirname "$program")
  for dll in libcurl.dll zlib1.dll; do
    [ -f "$folder/$dll" ] || fail "$dll is not beside $(basename "$program")"
  done
  for file in "$program" "$folder/libcurl.dll"; do
    [ -f "$file" ] || continue
    imports=$("$objdump" -p "$file" | awk '/DLL Name:/ { print tolower($3) }')
    [ -n "$imports" ] || fail "no imports read from $file"
    if gcc_runtime=$(grep -E '^(libstdc\+\+|libgcc|libwinpthread)' <<<"$imports"); then
      fail "$file needs the GCC runtime as DLLs: $gcc_runtime"
    fi
  done
done
[ "$failures" = 0 ] || exit 1
echo "ok: $# programs carry the GCC runtime inside, with libcurl.dll and zlib1.dll beside them"
