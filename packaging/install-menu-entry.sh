#!/bin/sh
# Adds "Tolvaren Launcher" to this user's application menu, started from this folder (where
# it keeps the game client and its log). With --remove, takes the entry away again.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
entry=$apps/tolvaren-launcher.desktop

if [ "${1:-}" = "--remove" ]; then
  rm -f "$entry"
  echo "Removed $entry"
  exit 0
fi
[ $# -eq 0 ] || { echo "usage: $0 [--remove]" >&2; exit 2; }

case $here in
  *"
"*) echo "error: the folder's path holds a line break, which a menu entry cannot carry" >&2; exit 1 ;;
esac
[ -x "$here/tolvaren-launcher" ] || { echo "error: $here/tolvaren-launcher is missing" >&2; exit 1; }
if [ ! -w "$here" ]; then
  echo "warning: $here is not writable by you; the launcher installs the game into" >&2
  echo "         $here/client, so move the folder somewhere of your own first" >&2
fi

# Desktop entry strings escape '\'; Exec quotes its argument and also escapes " ` $.
string_value() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
exec_value() {
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/["`$]/\\&/g')" | sed 's/\\/\\\\/g'
}
exec_line=$(exec_value "$here/tolvaren-launcher")
dir_line=$(string_value "$here")
icon_line=$(string_value "$here/tolvaren-icon.png")

mkdir -p "$apps"
tmp=$(mktemp "$apps/.tolvaren-launcher.XXXXXX")
# Values travel through the environment: awk -v would undo the backslashes.
E=$exec_line D=$dir_line I=$icon_line awk '
  /^Exec=@EXEC@$/ { print "Exec=" ENVIRON["E"]; next }
  /^Path=@DIR@$/  { print "Path=" ENVIRON["D"]; next }
  /^Icon=@ICON@$/ { print "Icon=" ENVIRON["I"]; next }
  { print }' "$here/tolvaren-launcher.desktop.in" >"$tmp"
chmod 644 "$tmp"
mv "$tmp" "$entry"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$apps" >/dev/null 2>&1 || true
echo "Added $entry"
