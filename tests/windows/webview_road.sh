#!/usr/bin/env bash
# tolvaren-launcher.exe with the real page under Wine, over the test-only WebView2Loader.dll
# (tests/windows/webview2), which drives a headless chromium through relay.mjs: against the demo
# game server on the build's IPConnect port, the window appears once the page has loaded, the
# page shows ONLINE, the uptime and the news, GAME START brings the client up to date and
# starts the stand-in game, a patch whose line breaks continues where it was cut while the page
# counts down the wait, the page's buttons minimise and close the window, and the debug log
# holds the same lines as on Linux. A second start has its renderer crash: the crash box, then
# status 1. The stand-in's report must hold no fault (a callback off the window's thread, an
# object never released, a method it lacks).
# Environment: LAUNCHER (tolvaren-launcher.exe, its DLLs beside it), STANDIN (the stand-in
# WebView2Loader.dll), BOX_DRIVER, WINE_RUN, SOURCE_DIR, ARTIFACTS, IPCONNECT; MANIFEST_TOOL
# (a tolvaren-manifest to make the demo content; default: tolvaren-manifest.exe beside the
# launcher, under Wine).
set -euo pipefail
# shellcheck source=../support/testlib.sh
source "$(dirname "$0")/../support/testlib.sh"
source "$SOURCE_DIR/demo/demo-lib.sh"
# shellcheck source=../support/broken_line.sh
source "$SOURCE_DIR/tests/support/broken_line.sh"

port=${IPCONNECT##*:}
relay_script=$SOURCE_DIR/tests/windows/webview2/relay.mjs
mkdir -p "$ARTIFACTS"
rm -f "$ARTIFACTS"/webview-*.png
scratch_folder webview --keep-on-failure
export WINEPREFIX=$SCRATCH/prefix
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=wineserver
stop_wine() { "$wineserver" -k 2>/dev/null || true; }
at_exit demo_stop_display
at_exit demo_stop_nginx
at_exit stop_wine

winpath() { "${WINELOADER:-/usr/lib/wine/wine64}" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

if [ -z "${MANIFEST_TOOL:-}" ]; then
  MANIFEST_TOOL=$SCRATCH/manifest-tool
  printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$WINE_RUN" "$(dirname "$LAUNCHER")/tolvaren-manifest.exe" >"$MANIFEST_TOOL"
  chmod +x "$MANIFEST_TOOL"
fi
require "nginx serves the demo content on 127.0.0.1:$port" \
  demo_start_server "$SCRATCH" "$port" "$MANIFEST_TOOL" 4

unset DISPLAY
demo_start_display "$SCRATCH"
export TOLVAREN_WINE_DISPLAY=$DISPLAY

# The launcher's folder as the zip lays it out, with the stand-in as its loader.
app=$SCRATCH/launcher
mkdir -p "$app"
cp "$LAUNCHER" "$(dirname "$LAUNCHER")"/*.dll "$app/"
cp "$STANDIN" "$app/WebView2Loader.dll"

# start NAME: a relay and the launcher beside it; RELAY (its folder) and CONTROL (its control
# origin) for the checks, the launcher's pid in LAUNCHER_PID, its status later in $app/status.
start() {
  RELAY=$SCRATCH/relay-$1
  REPORT=$RELAY/report.txt
  mkdir -p "$RELAY"
  node "$relay_script" "$RELAY" >"$RELAY/out.txt" 2>&1 &
  kill_at_exit $!
  require "$1: the relay listens" wait_for 60 test -s "$RELAY/relay.env"
  # shellcheck disable=SC1090,SC1091
  source "$RELAY/relay.env"
  CONTROL=http://127.0.0.1:$CONTROL_PORT
  : >"$REPORT"
  rm -f "$app/status"
  # set +e: the launcher's failure status is an answer to write down, not the subshell's end.
  # A download rate far above what loopback needs: the option must reach the window's updates.
  (cd "$app" && set +e && TOLVAREN_WEBVIEW2_RELAY=127.0.0.1:$RELAY_PORT TOLVAREN_WEBVIEW2_VERSION=$BROWSER_VERSION \
    TOLVAREN_WEBVIEW2_REPORT=$(winpath "$REPORT") \
    "$WINE_RUN" ./tolvaren-launcher.exe --max-download-rate 1G >"$RELAY/stdout.txt" 2>"$RELAY/stderr.txt"; echo $? >"$app/status") &
  LAUNCHER_PID=$!
  kill_at_exit "$LAUNCHER_PID"
}
control() { curl -fsS --max-time 60 "$CONTROL$1"; }
page_text() { control /text; }
page_shows() { page_text | grep -Eq -- "$1"; }
window() { control /window; }
shot() { control "/screenshot?file=$ARTIFACTS/webview-$1.png" >/dev/null && echo "$ARTIFACTS/webview-$1.png"; }
faults() { grep '^fault: ' "$REPORT" | grep -v "${1:-^$}" || true; }

# ---- the page loads, then the window shows ------------------------------------------------------
start road
require "the page finished loading" wait_for 120 grep -q '^trace: first navigation completed' "$REPORT"
check "the window was hidden until the page had loaded, and shows after" \
  grep -qx 'trace: first navigation completed (success): window hidden before the event, visible after' "$REPORT"
check "the window is shown" sh -c "curl -fsS '$CONTROL/window' | grep -q '\"visible\":true'"
check "the keys were handed to the page when the window showed" \
  sh -c "curl -fsS '$CONTROL/window' | grep -Eq '\"focusMoves\":[1-9]'"
check "the page shows ONLINE" wait_for 60 page_shows 'ONLINE'
check "the page shows the players" page_shows '482 */ *1000'
check "the page shows the news" wait_for 60 page_shows 'Patch 1\.4 is live'
check "the page shows the server's uptime" page_shows '26:0[0-9]:[0-9]{2}'
check "the page shows the launcher's version" page_shows 'v1\.0\.0'
picture=$(shot 1-online)
check "the screenshot reads ONLINE" sh -c "tesseract '$picture' - 2>/dev/null | grep -q ONLINE"

# ---- GAME START -------------------------------------------------------------------------------
started=$app/client/tolvaren-started.log
press_until_accepted() {
  local tries
  for tries in 1 2 3 4 5 6; do
    control '/click?text=GAME%20START' >/dev/null || true
    wait_for 30 sh -c "curl -fsS '$CONTROL/text' | grep -Eq 'Resolviendo|Downloading|Launching|Game launched|%'" && return 0
  done
  return 1
}
require "GAME START is accepted" press_until_accepted
require "the stand-in game runs" wait_for 240 test -s "$started"
check "the page reads Game launched!" wait_for 60 page_shows 'Game launched!'
shot 2-launched >/dev/null
check "the installed client verifies against the manifest" \
  "$MANIFEST_TOOL" verify --ignore-extra "$SCRATCH/www/client/manifest.php" "$app/client"
check "the update ran under the rate given on the command line" \
  grep -q 'update: downloads limited to 1073741824 bytes a second' "$app/launcher_debug.log"
check "the updater's console lines come in order" lines_in_order "$RELAY/stdout.txt" \
  "Manifest OK. base_url: /client/files" \
  "Update completed in: $(winpath "$app/client")"

# ---- a patch over a line that breaks ----------------------------------------------------------
# The first answer is cut halfway, the next is a busy server's 503 with Retry-After: the page
# counts the wait down, and the third request asks for the rest only.
line=$SCRATCH/broken-line
require "a patch is served over a breaking line" \
  broken_line_start "$line" "$SCRATCH/www/client/manifest.php" data/packs/patch.pak 2048
control '/click?text=GAME%20START' >/dev/null || true
check "the page counts down the wait for a busy server" \
  wait_for 60 page_shows 'Server busy, retrying in [1-6] s \(2/3\)'
shot 3-retry >/dev/null
check "the second start launches the game again" wait_for 120 sh -c "[ \$(wc -l <'$started') -ge 2 ]"
check "the patch continued where its line was cut, no byte fetched twice" \
  broken_line_continued "$line" 2048
check "the client with its patch verifies against the manifest" \
  "$MANIFEST_TOOL" verify --ignore-extra "$SCRATCH/www/client/manifest.php" "$app/client"

# ---- minimise and close from the page ---------------------------------------------------------
control '/click?selector=button%5Baria-label%3D%22Minimise%22%5D' >/dev/null
check "the page's Minimise button minimises the window" \
  wait_for 30 sh -c "curl -fsS '$CONTROL/window' | grep -q '\"minimised\":true'"
control '/click?selector=button%5Baria-label%3D%22Close%22%5D' >/dev/null || true
check "the page's Close button ends the launcher" wait_for 60 test -s "$app/status"
check "the launcher ended with status 0" test "$(cat "$app/status" 2>/dev/null)" = 0
wait "$LAUNCHER_PID" 2>/dev/null || true

check "the debug log holds the start, the status trail and the close, in order" \
  lines_in_order "$app/launcher_debug.log" \
  "=== Tolvaren Launcher Starting ===" \
  "Working directory: $(winpath "$app")" \
  "Server configuration (hardcoded): IPConnect=http://127.0.0.1:$port, ClientPath=Tolvaren" \
  "WebView2 $BROWSER_VERSION: web view environment created" \
  "GetServerInfo: Fetching http://127.0.0.1:$port/client/info.php" \
  "GetServerInfo: Response status: 200" \
  "GetServerInfo: Success - Online=true (type: bool), Uptime=93788, Players=482" \
  "=== Launcher Closed ==="
check "the stand-in saw every object released and every call on the window's thread" \
  test -z "$(faults)"
faults | sed 's/^/  /'

# ---- a renderer crash ---------------------------------------------------------------------------
start crash
require "crash: the page finished loading" wait_for 120 grep -q '^trace: first navigation completed' "$REPORT"
control /crash >/dev/null
report=$("$WINE_RUN" "$BOX_DRIVER" "Error" ok 60 2>/dev/null | tr -d '\r') || true
check "crash: the crash box" grep -qx "text: The WebView2 process crashed and the application needs to be restarted." <<<"$report"
wait_for 60 test -s "$app/status" ||
  ps -eo pid,stat,etime,args | grep -iE 'wine|tolvaren' | grep -v grep | sed 's/^/  still running: /' >&2
check "crash: status 1" test "$(cat "$app/status" 2>/dev/null)" = 1
check "crash: logged" grep -q "web view render process ended" "$app/launcher_debug.log"
# The crash path ends the program at once: what it held stays unreleased by design.
check "crash: no fault in the stand-in but the objects held at the end" \
  test -z "$(faults 'alive when the program ended')"
faults | sed 's/^/  /'

# ---- the session ends ---------------------------------------------------------------------------
# Logging off: the system may end the process as soon as it has answered WM_ENDSESSION, so the
# closing line is written before that.
start session
require "session: the page finished loading" wait_for 120 grep -q '^trace: first navigation completed' "$REPORT"
"$WINE_RUN" wineboot --end-session >/dev/null 2>&1 || true
check "session: the launcher ended with status 0" wait_for 60 test -s "$app/status"
check "session: status 0" test "$(cat "$app/status" 2>/dev/null)" = 0
check "session: the log's last line is the closing line" \
  sh -c "tail -n1 '$app/launcher_debug.log' | tr -d '\r' | grep -q '=== Launcher Closed ===\$'"

echo "screenshots: $ARTIFACTS"
finish
