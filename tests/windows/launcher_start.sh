#!/usr/bin/env bash
# tolvaren-launcher.exe's start-up under Wine, which has no WebView2 runtime: the runtime check
# runs for real. Under Xvfb, box_driver.exe reads the real message boxes and presses their
# buttons as a player would; the bootstrapper comes from a loopback server as a stand-in
# (installer_standin.exe). Cases: Cancel; OK with a download that fails; OK with an unsigned
# installer (refused by WinVerifyTrust, nothing run); and, through the test build's switch that
# skips the signature check, an installer ending with 3 and with 0.
# Environment: LAUNCHER, PRODUCT (the launcher for players), BOX_DRIVER, INSTALLER, WINE_RUN,
# ARTIFACTS. The Wine prefix is the test's own.
set -uo pipefail

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# shellcheck source=wine_session.sh
source "$(dirname "$0")/wine_session.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-start.XXXXXX")
mkdir -p "$ARTIFACTS"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null
  wine_session_end
  rm -rf "$scratch"
}
trap cleanup EXIT
# A Wine session of its own: the other tests under Wine run without a display.
wine_session "$scratch" 1600x1000x24 || exit 1
display=$TOLVAREN_WINE_DISPLAY

# The loopback server: the stand-in under the bootstrapper's name.
mkdir -p "$scratch/www"
cp "$INSTALLER" "$scratch/www/MicrosoftEdgeWebview2Setup.exe"
port_file=$scratch/port
python3 - "$scratch/www" "$port_file" <<'PY' &
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2], "w").write(str(server.server_address[1]))
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 1 50); do [ -s "$port_file" ] && break; sleep 0.1; done
origin=http://127.0.0.1:$(cat "$port_file")

win_temp=$("$WINE_RUN" cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
unix_temp=$(WINEPREFIX=$WINEPREFIX "${WINELOADER:-/usr/lib/wine/wine64}" winepath -u "$win_temp" 2>/dev/null | tr -d '\r')
# Nothing of a download stays in the temporary folder: neither the bootstrapper nor its folder.
no_download() { [ -d "$unix_temp" ] && ! ls -A "$unix_temp" | grep -q -e '^tolvaren-webview2-' -e '^MicrosoftEdgeWebview2Setup'; }

# start CASE [VAR=VALUE...] [-- ARGUMENT...]: runs the launcher in a working folder of its own
# (its log lands there) in the background.
start() {
  local case=$1
  shift
  local vars=() args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; args=("$@"); }
  run=$scratch/$case
  mkdir -p "$run"
  (cd "$run" && env "${vars[@]}" TOLVAREN_TEST_INSTALLER_MARK="$(WINEPREFIX=$WINEPREFIX "${WINELOADER:-/usr/lib/wine/wine64}" winepath -w "$run/installer-ran" 2>/dev/null | tr -d '\r')" \
    "$WINE_RUN" "$LAUNCHER" "${args[@]}" >"$run/out" 2>"$run/err"; echo $? >"$run/status") &
  launcher_pid=$!
}
# box TITLE BUTTON: the driver's report on the next box of that title.
box() { "$WINE_RUN" "$BOX_DRIVER" "$1" "$2" 60 2>/dev/null | tr -d '\r'; }
finish() {
  wait "$launcher_pid"
  status=$(cat "$run/status")
  log=$(sed -E 's/^[0-9]{4}\/[0-9]{2}\/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} //' "$run/launcher_debug.log" 2>/dev/null)
}
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}
missing_text="The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download silently so please wait."
failed_text="The runtime failed to install correctly. Please try again."

# ---- Cancel -------------------------------------------------------------------------------------
start cancel
report=$(box "Missing Requirements" cancel)
screenshot=$ARTIFACTS/missing-requirements.png
DISPLAY=$display import -window root "$screenshot" 2>/dev/null || true
finish
check "cancel: the box's text" [ "$(sed -n 's/^text: //p' <<<"$report")" = "$missing_text" ]
check "cancel: no window beside the box" grep -qx "launcher window: no" <<<"$report"
check "cancel: exit status 0" [ "$status" = 0 ]
check "cancel: the error on standard error" grep -qx "Error: WebView2 runtime not installed" <(tr -d '\r' <"$run/err") || cat "$run/err"
expected_log="=== Tolvaren Launcher Starting ===
Working directory: $(WINEPREFIX=$WINEPREFIX "${WINELOADER:-/usr/lib/wine/wine64}" winepath -w "$run" 2>/dev/null | tr -d '\r')
Server configuration (hardcoded): IPConnect=${TOLVAREN_IPCONNECT:-http://127.0.0.1:47811}, ClientPath=Tolvaren
FATAL ERROR: WebView2 runtime not installed
=== Launcher Closed ==="
check "cancel: the log's lines" [ "$log" = "$expected_log" ] || echo "$log"

# ---- OK, the download fails ---------------------------------------------------------------------
start download TOLVAREN_TEST_WEBVIEW_INSTALLER="$origin/missing.exe"
box "Missing Requirements" ok >/dev/null
report=$(box "Error" ok)
finish
check "download: the Error box names the failure" grep -qx "text: download of the WebView2 installer: http 404" <<<"$report"
check "download: exit status 0" [ "$status" = 0 ]
check "download: FATAL ERROR logged" grep -qx "FATAL ERROR: download of the WebView2 installer: http 404" <<<"$log"

# ---- OK, an unsigned installer ------------------------------------------------------------------
start unsigned TOLVAREN_TEST_WEBVIEW_INSTALLER="$origin/MicrosoftEdgeWebview2Setup.exe"
box "Missing Requirements" ok >/dev/null
report=$(box "Error" ok)
finish
check "unsigned: refused in the Error box" grep -q "^text: the WebView2 installer has no valid signature (0x" <<<"$report" || echo "$report"
check "unsigned: nothing run" [ ! -e "$run/installer-ran" ]
check "unsigned: the download deleted" no_download
check "unsigned: exit status 0, the error logged" [ "$status" = 0 ] && grep -q "^FATAL ERROR: the WebView2 installer has no valid signature" <<<"$log"

# ---- OK, the installer fails (signature check off in the test build) ----------------------------
start failing TOLVAREN_TEST_WEBVIEW_INSTALLER="$origin/MicrosoftEdgeWebview2Setup.exe" \
  TOLVAREN_TEST_ACCEPT_UNSIGNED_INSTALLER=1 TOLVAREN_TEST_INSTALLER_EXIT=3
box "Missing Requirements" ok >/dev/null
report=$(box "Error" ok)
finish
check "installer 3: ran with no arguments" grep -qx "ran with 0 arguments" <(tr -d '\r' <"$run/installer-ran")
check "installer 3: the Error box" [ "$(sed -n 's/^text: //p' <<<"$report")" = "$failed_text" ]
check "installer 3: deleted after it ran" no_download
# The start goes on: Wine has no runtime still, so the environment fails with its code.
check "installer 3: start-up went on to the web view" grep -q "^WebView2: web view environment not created: error 0x" <<<"$log" || echo "$log"
check "installer 3: ended with status 1" [ "$status" = 1 ]

# ---- OK, the installer succeeds -----------------------------------------------------------------
start succeeding TOLVAREN_TEST_WEBVIEW_INSTALLER="$origin/MicrosoftEdgeWebview2Setup.exe" \
  TOLVAREN_TEST_ACCEPT_UNSIGNED_INSTALLER=1 TOLVAREN_TEST_INSTALLER_EXIT=0
box "Missing Requirements" ok >/dev/null
report=$("$WINE_RUN" "$BOX_DRIVER" "Error" ok 5 2>/dev/null | tr -d '\r')
finish
check "installer 0: ran" [ -e "$run/installer-ran" ]
check "installer 0: no Error box" grep -qx "no box" <<<"$report"
check "installer 0: start-up went on" grep -q "^WebView2: web view environment not created: error 0x" <<<"$log"

# ---- An old runtime, and an argument a shortcut added ----------------------------------------
outdated_text="The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will download silently so please wait."
start outdated TOLVAREN_TEST_WEBVIEW_RUNTIME=90.0.0 -- --from-a-game-platform
report=$(box "Missing Requirements" cancel)
finish
check "outdated: the box says the runtime needs updating" [ "$(sed -n 's/^text: //p' <<<"$report")" = "$outdated_text" ] || echo "$report"
check "unknown argument: logged and passed over" grep -qx "passing over an unknown argument: --from-a-game-platform" <<<"$log" || echo "$log"
check "unknown argument: the start went on to the box, status 0" [ "$status" = 0 ]

# ---- A player whose names are not ASCII ---------------------------------------------------------
# The web view's folder under a local application data folder and a working folder named
# "José": read as the system keeps them (UTF-16), whatever the code page.
# Wine sets LOCALAPPDATA from the user's volatile environment in the registry, over the caller's.
local_app_data="$(LC_ALL=C.UTF-8 WINEPREFIX=$WINEPREFIX "${WINELOADER:-/usr/lib/wine/wine64}" winepath -w "$scratch/José" 2>/dev/null | tr -d '\r')\\AppData"
LC_ALL=C.UTF-8 "$WINE_RUN" reg add "HKCU\\Volatile Environment" /v LOCALAPPDATA /d "$local_app_data" /f >/dev/null 2>&1
start "José" LC_ALL=C.UTF-8 \
  TOLVAREN_TEST_WEBVIEW_INSTALLER="$origin/MicrosoftEdgeWebview2Setup.exe" \
  TOLVAREN_TEST_ACCEPT_UNSIGNED_INSTALLER=1 TOLVAREN_TEST_INSTALLER_EXIT=0
box "Missing Requirements" ok >/dev/null
finish
check "non-ASCII: the working folder's name in the log" grep -q "^Working directory: .*José$" <<<"$log" || echo "$log"
check "non-ASCII: the web view's folder made under it" [ -d "$scratch/José/AppData/Tolvaren/WebView2" ] || ls -R "$scratch/José" | head
check "non-ASCII: start-up went on to the web view" grep -q "^WebView2: web view environment not created: error 0x" <<<"$log"

# ---- --version ----------------------------------------------------------------------------------
# The program for players, as the zip carries it.
version=$("$WINE_RUN" "$PRODUCT" --version 2>/dev/null | tr -d '\r')
check "--version answers" [ "$version" = "tolvaren-launcher 1.0.0" ]

[ "$failures" = 0 ] && echo "launcher start-up under Wine: all passed" || echo "launcher start-up under Wine: $failures failed"
[ "$failures" = 0 ]
