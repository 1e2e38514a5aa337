#!/usr/bin/env bash
# The real window under Xvfb + openbox: it shows only once the page has loaded, at 1200x800 and
# centred; the test page's calls and events; moving, resizing, minimising from the page;
# QuitLauncher ends the program with the closing log line.
source "$(dirname "$0")/xsession.sh"
start_session
# The remote origin the page tries to load from (fixture.js): it answers anything, and writes
# down every request line that reaches it.
: >"$SCRATCH/remote.log"
python3 - "$SCRATCH/remote.log" <<'PY' &
import socketserver, sys
log = sys.argv[1]
class Remote(socketserver.StreamRequestHandler):
    def handle(self):
        with open(log, "a") as f:
            f.write(self.rfile.readline().decode("latin-1"))
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nAccess-Control-Allow-Origin: *\r\n\r\n")
socketserver.TCPServer.allow_reuse_address = True
socketserver.ThreadingTCPServer(("127.0.0.1", 39517), Remote).serve_forever()
PY
kill_at_exit "$!"
wait_for 30 bash -c "exec 3<>/dev/tcp/127.0.0.1/39517" || fail "the remote origin did not start"
: >"$SCRATCH/remote.log"
# No desktop handlers: OpenLink must fail quietly, in the debug log.
mkdir -p "$SCRATCH/no-desktop"
start_launcher "$LAUNCHER" XDG_DATA_DIRS="$SCRATCH/no-desktop" XDG_DATA_HOME="$SCRATCH/no-desktop" \
  XDG_CONFIG_HOME="$SCRATCH/no-desktop" XDG_CONFIG_DIRS="$SCRATCH/no-desktop"

# The page's first script runs while the first load is still under way: no window yet.
if wait_for 120 has_line "$RUN/out" "E2E early"; then
  [ -z "$(main_window)" ] && pass "no window while the page loads" || fail "window shown before the page loaded"
  has_line "$RUN/out" 'E2E early ["object","object"]' && pass "runtime in place before the page's scripts" \
    || fail "runtime missing for the page's first script: $(grep 'E2E early' "$RUN/out")"
else
  fail "the page never ran: $(cat "$RUN/err")"
fi
wait_for 120 sh -c "xdotool search --onlyvisible --name '^Tolvaren Launcher\$' | grep -q ." || fail "no window"
WID=$(main_window)
geometry "$WID"
[ "$WIDTH" = 1200 ] && [ "$HEIGHT" = 800 ] && pass "window 1200x800" || fail "window ${WIDTH}x${HEIGHT}"
[ "$X" = 200 ] && [ "$Y" = 100 ] && pass "window centred" || fail "window at $X,$Y"
xprop -id "$WID" _MOTIF_WM_HINTS | grep -q "0x2, 0x0, 0x0" && pass "no system frame" \
  || fail "frame hints: $(xprop -id "$WID" _MOTIF_WM_HINTS)"
xprop -id "$WID" -f _NET_WM_ICON 32c _NET_WM_ICON | grep -q "= 256, 256," && pass "application icon set" || fail "no 256px icon"

wait_for 120 has_line "$RUN/out" "E2E done" || fail "page checks did not finish: $(grep E2E "$RUN/out")"
install_dir="$(cd "$(dirname "$LAUNCHER")" && pwd -P)/client"
expect() { has_line "$RUN/out" "E2E $1 $2" && pass "$1" || fail "$1: $(grep "E2E $1 " "$RUN/out")"; }
expect methods '["CheckUpdates","EmitTestEvents","GetGameExecutable","GetInstallDir","GetNews","GetServerInfo","OpenLink","ReportTestLine","StartGame","UpdateFromManifest"]'
expect result "{\"resolved\":\"$install_dir\"}"
has_line "$RUN/out" 'E2E error {"rejected":"' && has_line "$RUN/out" '","type":"string","message":false}' \
  && pass "error text as a plain string" || fail "error: $(grep 'E2E error ' "$RUN/out")"
expect count "{\"rejected\":\"error parsing arguments: received 0 arguments to method 'GetNews', expected 1\",\"type\":\"string\",\"message\":false}"
expect type '{"rejected":"error parsing arguments: json: cannot unmarshal number into value of type string","type":"string","message":false}'
expect unknown "{\"rejected\":\"method 'NoSuchMethod' not registered\",\"type\":\"string\",\"message\":false}"
expect events '{"a":["one","two","three",{"n":1.5}],"b":["one","two"]}'
expect openlink '{"resolved":null}'
# The content policy: nothing from another origin, no inline script but the shell's, no eval;
# the page's own files load. The refusals were the policy's, and no request left the window.
expect policy '{"script":"refused","style":"refused","image":"refused","fetch":"refused","socket":"refused","inline":"refused","eval":"refused","own":"loaded"}'
grep -q '^E2E policy-refusals .*"script-src".*' "$RUN/out" && grep -q '^E2E policy-refusals .*"connect-src"' "$RUN/out" \
  && pass "refused by the content policy: $(grep "^E2E policy-refusals" "$RUN/out" | cut -d" " -f3-)" || fail "policy refusals: $(grep 'E2E policy-refusals' "$RUN/out")"
expect policy-header '{"/":true,"/sub/":true,"/assets/mark.svg":true,"/assets/fixture.js":true,"/missing.txt":true}'
[ ! -s "$SCRATCH/remote.log" ] && pass "no request reached the remote origin" \
  || fail "the remote origin was asked: $(cat "$SCRATCH/remote.log")"
wait_for 30 has_line "$RUN/launcher_debug.log" 'cannot open https://example.com/news?id=1&x=$(id):' \
  && pass "OpenLink failure in the debug log" || fail "OpenLink failure: $(log_messages | tail -n3)"
expect overlap true
expect served '{"/":200,"/index.html":200,"/sub/":200,"/sub":500,"/assets/":404,"/assets/fixture.js/":500,"/missing.txt":404,"POST /":405,"css type":"text/css; charset=utf-8"}'
expect window.open true
expect stayed '"tolvaren://app/"'
import -window "$WID" "$ARTIFACTS/window.png" && pass "screenshot $ARTIFACTS/window.png"

# Pointer gestures. Moves go in small steps over time so that the window manager's loop, once it
# has the window, sees most of the way.
glide() { # from-x from-y dx dy
  local i
  for i in $(seq 1 15); do
    xdotool mousemove $(($1 + $3 * i / 15)) $(($2 + $4 * i / 15))
    sleep 0.08
  done
}
press_glide_release() { # x y dx dy [double]
  xdotool mousemove "$1" "$2"
  sleep 0.3
  if [ "${5:-}" = double ]; then xdotool click 1; fi
  xdotool mousedown 1
  sleep 0.3
  xdotool mousemove $(($1 + 1)) $(($2 + 1))
  sleep 0.5
  glide "$1" "$2" "$3" "$4"
  sleep 0.3
  xdotool mouseup 1
  sleep 0.5
}
settled_geometry() { # waits until the geometry stops changing
  local before=""
  for _ in $(seq 1 20); do
    geometry "$WID"
    [ "$before" = "$X,$Y,$WIDTH,$HEIGHT" ] && return
    before="$X,$Y,$WIDTH,$HEIGHT"
    sleep 0.3
  done
}
between() { [ "$1" -ge "$2" ] && [ "$1" -le "$3" ]; }

ensure_managed "$WID" || fail "the window manager does not manage the window"
# Minimise from the page; a second start of the launcher for the same client folder brings the
# window back and ends at once with status 0.
settled_geometry
xdotool mousemove $((X + WIDTH - 12 - 44 - 18)) $((Y + 20))
sleep 0.3
xdotool click 1
hidden() { xprop -id "$WID" WM_STATE | grep -q Iconic || xwininfo -id "$WID" | grep -q IsUnMapped; }
wait_for 30 hidden && pass "MinimiseWindow iconifies" \
  || fail "not minimised: $(xprop -id "$WID" WM_STATE _NET_WM_STATE; xwininfo -id "$WID" | grep 'Map State')
    window manager: $(pgrep -a openbox || echo "not running"); parent: $(xwininfo -children -id "$WID" | grep -m1 Parent)
    $(tail -n5 "$SCRATCH/openbox.log")"
second=$(mktemp -d "$SCRATCH/second.XXXX")
(cd "$second" && timeout 60 "$LAUNCHER" >"$second/out" 2>"$second/err"; echo $? >"$second/status") &
wait_for 60 test -s "$second/status"
[ "$(cat "$second/status" 2>/dev/null)" = 0 ] && has_line "$second/out" "already running" \
  && pass "a second start for the same folder ends with status 0" \
  || fail "second start: status $(cat "$second/status" 2>/dev/null), out $(cat "$second/out"), err $(cat "$second/err")"
[ ! -e "$second/launcher_debug.log" ] && pass "the second start writes no log" || fail "the second start wrote a log"
wait_for 30 sh -c "xwininfo -id $WID | grep -q IsViewable" && pass "the second start brings the window back" \
  || fail "window not restored by the second start: $(xprop -id "$WID" WM_STATE)"
has_line "$RUN/launcher_debug.log" "another start of the launcher: showing the window" \
  || fail "no log line for the second start"
kill -0 "$LAUNCHER_PID" 2>/dev/null && pass "the first launcher runs on" || fail "the first launcher ended"
xdotool windowactivate "$WID" 2>/dev/null

# The resize band's cursors, 6 px deep on every edge and corner; none inside it.
settled_geometry
cursor_is() { [ "$(grep '^E2E cursor ' "$RUN/out" | tail -n 1)" = "E2E cursor \"$1\"" ]; }
bad_cursors=
for spot in "nw 2 2" "n 600 3" "ne -3 5" "e -6 400" "se -2 -2" "s 600 -6" "sw 5 -3" "w 0 400"; do
  read -r edge dx dy <<<"$spot"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  wait_for 10 sh -c "! grep '^E2E cursor ' '$RUN/out' | tail -n 1 | grep -q resize" || bad_cursors+=" inside"
  ((dx < 0)) && dx=$((WIDTH + dx)); ((dy < 0)) && dy=$((HEIGHT + dy))
  xdotool mousemove $((X + dx)) $((Y + dy))
  wait_for 10 cursor_is "$edge-resize" || bad_cursors+=" $edge:$(grep '^E2E cursor ' "$RUN/out" | tail -n 1)"
done
[ -z "$bad_cursors" ] && pass "resize cursors on every edge and corner" || fail "resize cursors:$bad_cursors"

settled_geometry; x0=$X; y0=$Y; w0=$WIDTH; h0=$HEIGHT
press_glide_release $((X + 100)) $((Y + 20)) 150 100
settled_geometry
between $((X - x0)) 90 165 && between $((Y - y0)) 60 115 && [ "$WIDTH" = "$w0" ] \
  && pass "title bar drag moves the window" || fail "drag: moved by $((X - x0)),$((Y - y0)), size ${WIDTH}x${HEIGHT}"

x0=$X; y0=$Y
press_glide_release $((X + 100)) $((Y + 20)) 120 80 double
settled_geometry
[ "$X" = "$x0" ] && [ "$Y" = "$y0" ] && pass "double click does not move" || fail "double click moved to $X,$Y from $x0,$y0"

# Between the two buttons: inside the no-drag group.
press_glide_release $((X + WIDTH - 52)) $((Y + 20)) -120 80
settled_geometry
[ "$X" = "$x0" ] && [ "$Y" = "$y0" ] && pass "no-drag group does not move" || fail "no-drag moved to $X,$Y from $x0,$y0"

w0=$WIDTH; h0=$HEIGHT
press_glide_release $((X + WIDTH - 2)) $((Y + HEIGHT - 2)) -100 -60
settled_geometry
between $((w0 - WIDTH)) 60 110 && between $((h0 - HEIGHT)) 30 70 && [ "$X" = "$x0" ] \
  && pass "south-east corner resizes" || fail "corner resize: ${w0}x${h0} -> ${WIDTH}x${HEIGHT} at $X,$Y"

# The band wins over the drag marker: the top edge of the title bar resizes.
y0=$Y; h0=$HEIGHT; w0=$WIDTH
press_glide_release $((X + 300)) $((Y + 2)) 0 -60
settled_geometry
between $((HEIGHT - h0)) 30 70 && between $((y0 - Y)) 30 70 && [ "$WIDTH" = "$w0" ] \
  && pass "top band on the title bar resizes" || fail "top resize: height ${h0} -> ${HEIGHT}, y ${y0} -> ${Y}"
import -window "$WID" "$ARTIFACTS/window-resized.png"

# The page's close button calls QuitLauncher.
sleep 0.5
geometry "$WID"
xdotool mousemove $((X + WIDTH - 12 - 18)) $((Y + 20)) click 1
wait_exit 60 || fail "QuitLauncher did not end the program"
[ "$EXIT_STATUS" = 0 ] && pass "exit status 0" || fail "exit status $EXIT_STATUS"
log_messages >"$SCRATCH/messages"
cp "$RUN/launcher_debug.log" "$ARTIFACTS/window-run.log"
head -n4 "$SCRATCH/messages" | sed -e 's/^Working directory: .*/Working directory: -/' \
  -e 's/^WebKitGTK [0-9.]*: /WebKitGTK -: /' >"$SCRATCH/head"
printf '%s\n' "=== Tolvaren Launcher Starting ===" "Working directory: -" \
  "Server configuration (hardcoded): IPConnect=$TOLVAREN_IPCONNECT, ClientPath=Tolvaren" \
  "WebKitGTK -: web view environment created" \
  >"$SCRATCH/want"
diff "$SCRATCH/want" "$SCRATCH/head" >/dev/null && pass "log starts in order" \
  || fail "log start: $(diff "$SCRATCH/want" "$SCRATCH/head")"
has_line "$SCRATCH/messages" "Working directory: $RUN" || fail "working directory line"
[ "$(tail -n1 "$SCRATCH/messages")" = "=== Launcher Closed ===" ] && pass "closing line last" \
  || fail "last log line: $(tail -n1 "$SCRATCH/messages")"
finish
