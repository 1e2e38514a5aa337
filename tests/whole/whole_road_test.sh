#!/usr/bin/env bash
# The whole road of one start with the real launcher under Xvfb + openbox, against the demo
# game server (nginx) on the build's IPConnect port: status and news arrive, GAME START
# installs the client and starts the stand-in game, a second start finds it up to date, a patch
# whose line breaks continues where it was cut while the page counts down the wait, and with the
# server gone the status turns OFFLINE and a start shows the request error.
# Environment: LAUNCHER, MANIFEST_TOOL, IPCONNECT, SOURCE_DIR, ARTIFACTS.
set -euo pipefail
# shellcheck source=../support/testlib.sh
source "$(dirname "$0")/../support/testlib.sh"
source "$SOURCE_DIR/demo/demo-lib.sh"
# shellcheck source=../support/broken_line.sh
source "$SOURCE_DIR/tests/support/broken_line.sh"

port=${IPCONNECT##*:}
mkdir -p "$ARTIFACTS"
rm -f "$ARTIFACTS"/whole-*.png
scratch_folder whole --keep-on-failure
at_exit demo_stop_display
at_exit demo_stop_nginx

snapshot() { # name -> path of a fresh screenshot of the window, replacing the last of that name
  local file="$ARTIFACTS/whole-$1.png"
  demo_screenshot "$wid" "$file"
  echo "$file"
}
status_line() { demo_read_text "$1" "${DEMO_STATUS_LINE[@]}"; }
status_panel() { demo_read_text "$1" "${DEMO_STATUS_PANEL[@]}"; }

# Polls a screenshot region until its text matches a pattern (grep -E); the last shot stays.
LAST_TEXT=
wait_for_text() { # seconds, name, reader, pattern
  local seconds=$1 name=$2 reader=$3 pattern=$4 shot
  local deadline=$((SECONDS + seconds))
  while :; do
    shot=$(snapshot "$name")
    LAST_TEXT=$($reader "$shot")
    if grep -Eq -- "$pattern" <<<"$LAST_TEXT"; then return 0; fi
    [ "$SECONDS" -lt "$deadline" ] || { echo "  read: '$LAST_TEXT' (want /$pattern/)" >&2; return 1; }
    sleep 1
  done
}

count_requests() { grep -c "\"GET $1 HTTP/1.1\" 200" "$SCRATCH/nginx/access.log" || true; }

# ---- the demo game server and the launcher --------------------------------------------------
require "nginx serves the demo content on 127.0.0.1:$port" \
  demo_start_server "$SCRATCH" "$port" "$MANIFEST_TOOL"

unset DISPLAY
demo_start_display "$SCRATCH"
app=$SCRATCH/launcher
mkdir -p "$app"
cp "$LAUNCHER" "$app/tolvaren-launcher"
# A download rate far above what loopback needs: the option must reach the window's updates.
(cd "$app" && exec ./tolvaren-launcher --max-download-rate 1G >stdout.txt 2>stderr.txt) &
launcher_pid=$!
kill_at_exit "$launcher_pid"

wid=$(demo_find_window "$launcher_pid" 120) || true
require "the launcher window shows" test -n "$wid"
demo_place_window "$wid"

require "the status query reaches the server" wait_for 60 sh -c "grep -q 'GET /client/info.php HTTP/1.1\" 200' '$SCRATCH/nginx/access.log'"
check "the news query reaches the server" wait_for 60 sh -c "grep -q 'GET /get_news_short.php HTTP/1.1\" 200' '$SCRATCH/nginx/access.log'"
check "the status panel shows ONLINE" wait_for_text 60 1-online status_panel 'ONLINE'
check "the status panel shows the players" grep -q '482 */ *1000' <<<"$LAST_TEXT"
# The news may come after the status: until it does, the panel is shorter and the launch panel
# sits higher, so the greeting is read once the news shows.
news_panel() { demo_read_text "$1" 816 300 360 240; }
check "the news items are shown" wait_for_text 60 1-online news_panel 'Patch 1\.4 is live'
check "the launch panel greets the player" grep -q 'Welcome to Tolvaren' <<<"$(status_line "$ARTIFACTS/whole-1-online.png")"

# ---- first start: the whole client is installed, then the game starts -----------------------
started=$app/client/tolvaren-started.log
# The page learns its install folder shortly after loading and refuses a start before that;
# a click that reached no one leaves the welcome text. Either way: press again.
press_until_accepted() {
  local tries text deadline
  for tries in 1 2 3 4 5 6; do
    demo_press_start "$wid"
    deadline=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$deadline" ]; do
      text=$(status_line "$(snapshot 2-press)")
      grep -q 'Resolviendo' <<<"$text" && break
      grep -q 'Welcome' <<<"$text" || return 0
      sleep 0.5
    done
  done
  return 1
}
require "GAME START is accepted" press_until_accepted
require "the stand-in game runs" wait_for 240 test -s "$started"
check "the status line reads Game launched!" wait_for_text 60 3-launched status_line 'Game launched!'
check "both bars are full after the install" test "$(demo_bars "$ARTIFACTS/whole-3-launched.png")" = "full full"
check "the installed client verifies against the manifest" \
  "$MANIFEST_TOOL" verify --ignore-extra "$SCRATCH/www/client/manifest.php" "$app/client"
check "the game was started with the launcher's working directory" grep -q "in $app\$" "$started"

check "the updater's console lines come in order" lines_in_order "$app/stdout.txt" \
  "Manifest OK. base_url: /client/files" \
  "Downloading: http://127.0.0.1:$port/client/files/Tolvaren.exe -> $app/client/Tolvaren.exe" \
  "Downloading: http://127.0.0.1:$port/client/files/data/packs/world.pak -> $app/client/data/packs/world.pak" \
  "Downloading: http://127.0.0.1:$port/client/files/readme.txt -> $app/client/readme.txt" \
  "Update completed in: $app/client"
check "the update ran under the rate given on the command line" \
  grep -q 'update: downloads limited to 1073741824 bytes a second' "$app/launcher_debug.log"
check "every client file was fetched once" test "$(grep -c 'GET /client/files/' "$SCRATCH/nginx/access.log")" -eq 6

# ---- second start: nothing to fetch, the game starts again ----------------------------------
files_before=$(grep -c 'GET /client/files/' "$SCRATCH/nginx/access.log")
manifests_before=$(count_requests /client/manifest.php)
demo_press_start "$wid"
check "the second start launches the game again" wait_for 120 sh -c "[ \$(wc -l <'$started') -ge 2 ]"
# The first start left "Game launched!" too: only the bars tell the second start's picture from
# it. "Up to date" gives way to "Launching game..." within moments; what stays on screen is its
# progress: the total bar full, the update bar emptied at the start and never moved.
line_and_bars() { echo "$(status_line "$1") | $(demo_bars "$1")"; }
check "the second start reads Game launched! over the up-to-date bars" \
  wait_for_text 60 4-second line_and_bars 'Game launched!.*\| full empty$'
check "the second start found the client up to date" lines_in_order "$app/stdout.txt" \
  "Update completed in: $app/client" "Manifest OK. base_url: /client/files" "No files to download."
check "the second start fetched the manifest and no file" \
  test "$(count_requests /client/manifest.php)" -eq $((manifests_before + 1)) -a \
       "$(grep -c 'GET /client/files/' "$SCRATCH/nginx/access.log")" -eq "$files_before"

# ---- a patch over a line that breaks ---------------------------------------------------------
# The first answer is cut halfway, the next is a busy server's 503 with Retry-After: the page
# counts the wait down, and the third request asks for the rest only.
line=$SCRATCH/broken-line
require "a patch is served over a breaking line" \
  broken_line_start "$line" "$SCRATCH/www/client/manifest.php" data/packs/patch.pak 2048
demo_press_start "$wid"
check "the page counts down the wait for a busy server" \
  wait_for_text 60 5-retry status_line 'Server busy, retrying in [1-6] s \(2/3\)'
echo "  status line: $LAST_TEXT"
check "the third start launches the game" wait_for 120 sh -c "[ \$(wc -l <'$started') -ge 3 ]"
check "the patch continued where its line was cut, no byte fetched twice" \
  broken_line_continued "$line" 2048
check "the client with its patch verifies against the manifest" \
  "$MANIFEST_TOOL" verify --ignore-extra "$SCRATCH/www/client/manifest.php" "$app/client"

# ---- the server goes away ---------------------------------------------------------------------
demo_stop_nginx
check "the status panel turns OFFLINE" wait_for_text 60 6-offline status_panel 'OFFLINE'
# Where "482 / 1000" stood, left of the "0" that replaced it, only the panel's own colour is
# left: nothing of the old text shows through the translucent panel.
uniform() { # picture, geometry
  "$DEMO_CONVERT" "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:maxima-minima < 0.005]' info: | grep -qx 1
}
check "the replaced player count leaves no trace" uniform "$ARTIFACTS/whole-6-offline.png" 60x16+1080+238
failed_line=$(grep -m1 'GetServerInfo: HTTP request failed: ' "$app/launcher_debug.log" | sed 's/.*HTTP request failed: //') || true
check "the failed status query is logged" test -n "$failed_line"
demo_press_start "$wid"
# The manifest request fails the same way as the status query did, at another address.
expected_error=${failed_line//\/client\/info.php/\/client\/manifest.php}
check "a start shows Error: and the request error" wait_for_text 60 7-error status_line \
  "^Error: Get .http://127\\.0\\.0\\.1:$port/client/manifest\\.php.: .*connect"
echo "  status line: $LAST_TEXT"
echo "  request error: $expected_error"

# ---- closing ----------------------------------------------------------------------------------
xdotool mousemove --window "$wid" 1171 25 click 1 || true
if ! wait_for 30 sh -c "! kill -0 $launcher_pid 2>/dev/null"; then
  echo "  the close button did not end the launcher; closing the window" >&2
  xdotool windowclose "$wid" 2>/dev/null || kill "$launcher_pid"
fi
wait "$launcher_pid" 2>/dev/null || true

check "the debug log holds the start, the status trail and the close, in order" \
  lines_in_order "$app/launcher_debug.log" \
  "=== Tolvaren Launcher Starting ===" \
  "Working directory: $app" \
  "Server configuration (hardcoded): IPConnect=http://127.0.0.1:$port, ClientPath=Tolvaren" \
  "GetServerInfo: Fetching http://127.0.0.1:$port/client/info.php" \
  "GetServerInfo: Response status: 200" \
  "GetServerInfo: Response body: {" \
  "GetServerInfo: Success - Online=true (type: bool), Uptime=93788, Players=482" \
  "GetServerInfo: Fetching http://127.0.0.1:$port/client/info.php" \
  "GetServerInfo: HTTP request failed: " \
  "=== Launcher Closed ==="

echo "screenshots: $ARTIFACTS"
finish
