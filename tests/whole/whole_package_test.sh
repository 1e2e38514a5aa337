#!/usr/bin/env bash
# The portable launcher folder: `cmake --install` lays it out with the notices of what the
# program carries, its script adds a menu entry that starts the program from that folder (also
# from a path with spaces and shell characters), and cpack packs the same files under one top
# folder.
# Environment: BUILD_DIR.
# Each step builds on the one before: the first failure ends the test.
set -euo pipefail
# shellcheck source=../support/testlib.sh
source "$(dirname "$0")/../support/testlib.sh"
scratch_folder package

folder="$SCRATCH/My \$Games \"1\"/Tolvaren"
cmake --install "$BUILD_DIR" --prefix "$folder" >/dev/null
notices=(LICENSES/tolvaren-launcher.txt LICENSES/react.txt LICENSES/nlohmann-json.txt)
for f in tolvaren-launcher tolvaren-icon.png tolvaren-launcher.desktop.in install-menu-entry.sh "${notices[@]}"; do
  [ -s "$folder/$f" ] || fail_now "$f is not in the installed folder"
done
[ -x "$folder/tolvaren-launcher" ] && [ -x "$folder/install-menu-entry.sh" ] || fail_now "programs are not executable"
[ "$(find "$folder" -type f | wc -l)" -eq 7 ] || fail_now "unexpected files: $(find "$folder" -type f)"
pass "the installed folder holds the program, the icon, the entry, its script and the notices"

export XDG_DATA_HOME=$SCRATCH/share
"$folder/install-menu-entry.sh" >/dev/null
entry=$XDG_DATA_HOME/applications/tolvaren-launcher.desktop
# Inside Exec's quotes '$' and '"' are escaped, and the entry's own escaping doubles each '\'.
want_exec="Exec=\"$SCRATCH/My \\\\\$Games \\\\\"1\\\\\"/Tolvaren/tolvaren-launcher\""
grep -qxF "$want_exec" "$entry" || fail_now "Exec line: $(grep ^Exec= "$entry") (want $want_exec)"
grep -qxF "Path=$folder" "$entry" || fail_now "Path line: $(grep ^Path= "$entry")"
grep -qxF "Icon=$folder/tolvaren-icon.png" "$entry" || fail_now "Icon line: $(grep ^Icon= "$entry")"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail_now "invalid entry"; fi
"$folder/install-menu-entry.sh" --remove >/dev/null
[ ! -e "$entry" ] || fail_now "--remove left the entry"
pass "the menu entry starts the program from its folder, and goes again"

(cd "$SCRATCH" && cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$SCRATCH/pkg" >/dev/null)
archive=$(ls "$SCRATCH"/pkg/tolvaren-launcher-*.tar.gz)
listing=$(tar tzf "$archive" | grep -v '/$' | sort)
top=$(basename "$archive" .tar.gz)
expected=$(printf '%s\n' "$top/install-menu-entry.sh" "$top/tolvaren-icon.png" "$top/tolvaren-launcher" \
  "$top/tolvaren-launcher.desktop.in" "${notices[@]/#/$top/}" | sort)
[ "$listing" = "$expected" ] || fail_now "archive holds: $listing"
pass "the archive holds the same folder"
finish
