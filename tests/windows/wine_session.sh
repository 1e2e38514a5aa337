# shellcheck shell=bash
# A Wine session of a test's own: its prefix and a display on which Wine draws its windows. Wine
# draws every window of a prefix on the display its first program found, so a test that reads
# or answers windows (box_driver.exe) needs both to itself. Source it from bash.
#
#   wine_session FOLDER GEOMETRY   exports WINEPREFIX (FOLDER/prefix) and TOLVAREN_WINE_DISPLAY
#                                  (cmake/wine-run hands it to Wine) from an Xvfb of GEOMETRY
#                                  (WxHxD) on a number it finds free; status 1, with Xvfb's log
#                                  on standard output, when it did not start
#   wine_session_end               ends the prefix's programs and the Xvfb

WINE_SESSION_XVFB=
WINE_SESSION_SERVER=/usr/lib/wine/wineserver64
[ -x "$WINE_SESSION_SERVER" ] || WINE_SESSION_SERVER=wineserver

wine_session() {
  export WINEPREFIX=$1/prefix
  Xvfb -displayfd 5 -screen 0 "$2" -nolisten tcp 5>"$1/display" >"$1/xvfb.log" 2>&1 &
  WINE_SESSION_XVFB=$!
  for _ in $(seq 1 600); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || { echo "Xvfb did not start: $(cat "$1/xvfb.log")"; return 1; }
  TOLVAREN_WINE_DISPLAY=":$(head -n1 "$1/display")"
  export TOLVAREN_WINE_DISPLAY
}

wine_session_end() {
  "$WINE_SESSION_SERVER" -k 2>/dev/null
  [ -z "$WINE_SESSION_XVFB" ] || kill "$WINE_SESSION_XVFB" 2>/dev/null
  WINE_SESSION_XVFB=
}
