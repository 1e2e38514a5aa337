#!/usr/bin/env bash
# The real launcher on a Wayland desktop: sway (wlroots) with a headless output drawn in
# software, windows floating as on a stacking desktop, screenshots with grim, keys typed through
# a virtual keyboard (wtype). wlroots compositors refuse to run as root, so the compositor
# and the launcher run as the unprivileged user "nobody" in a folder of their own. Against the
# demo game server: the window appears at 1200x800 once the page has loaded, the status panel
# shows ONLINE, GAME START reached with the keyboard installs the client and starts the stand-in
# game, and SIGTERM closes it with the closing line.
# Environment: LAUNCHER (the real program), MANIFEST_TOOL, SOURCE_DIR, ARTIFACTS,
# TOLVAREN_IPCONNECT.
set -uo pipefail
for tool in sway swaymsg grim wtype setpriv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup installs it)"; exit 77; }
done
# shellcheck source=../support/testlib.sh
source "$(dirname "$0")/../support/testlib.sh"
source "$SOURCE_DIR/demo/demo-lib.sh"

# In /tmp whatever TMPDIR says: the unprivileged user must reach it.
TMPDIR=/tmp scratch_folder wayland
mkdir -p "$ARTIFACTS"
user=65534 # nobody
home=$SCRATCH/home
mkdir -p "$home" && chmod 700 "$home" && chown "$user:$user" "$home"
chmod 755 "$SCRATCH"
sway_pid= launcher_pid=
# Not waited for: what runs as the user is killed outright after half a second.
stop_desktop() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null
  sleep 0.5
  pkill -KILL -u "$user" -f "$home" 2>/dev/null
}
at_exit demo_stop_nginx
at_exit stop_desktop

# Runs a command as the unprivileged user in the session's environment (nothing of root's).
as_user() {
  setpriv --reuid="$user" --regid="$user" --clear-groups env -i HOME="$home" XDG_RUNTIME_DIR="$home" \
    PATH=/usr/bin:/bin LANG=C.UTF-8 WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$home/sway.sock" "$@"
}

port=${TOLVAREN_IPCONNECT##*:}
demo_start_server "$SCRATCH" "$port" "$MANIFEST_TOOL" 1 \
  || { echo "the demo game server did not start" >&2; exit 1; }

cat >"$SCRATCH/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1600x1000 position 0 0
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
CONF
chmod 644 "$SCRATCH/sway.conf"
(cd "$home" && exec setpriv --reuid="$user" --regid="$user" --clear-groups env -i HOME="$home" \
  XDG_RUNTIME_DIR="$home" PATH=/usr/bin:/bin SWAYSOCK="$home/sway.sock" WLR_BACKENDS=headless \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$SCRATCH/sway.conf" >"$SCRATCH/sway.log" 2>&1) &
sway_pid=$!
wait_for 30 test -S "$home/wayland-1" || { echo "sway did not start: $(tail -n5 "$SCRATCH/sway.log")" >&2; exit 1; }
wait_for 30 as_user swaymsg -t get_version || { echo "sway does not answer" >&2; exit 1; }

app=$home/launcher
mkdir -p "$app" && cp "$LAUNCHER" "$app/tolvaren-launcher" && chown -R "$user:$user" "$app"
(cd "$app" && exec setpriv --reuid="$user" --regid="$user" --clear-groups env -i HOME="$home" \
  XDG_RUNTIME_DIR="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 WAYLAND_DISPLAY=wayland-1 GDK_BACKEND=wayland \
  ./tolvaren-launcher >"$SCRATCH/out" 2>"$SCRATCH/err") &
launcher_pid=$!

# The launcher's window in sway's tree: "x y width height", empty while there is none.
window_rect() {
  as_user swaymsg -t get_tree | node -e '
    let text = ""; process.stdin.on("data", (d) => (text += d)).on("end", () => {
      const find = (n) => n.app_id === "tolvaren-launcher" ? n
        : [...(n.nodes || []), ...(n.floating_nodes || [])].map(find).find(Boolean);
      const w = find(JSON.parse(text));
      if (w) console.log(w.rect.x, w.rect.y, w.rect.width, w.rect.height);
    });'
}
has_window() { [ -n "$(window_rect)" ]; }
wait_for 120 has_window || fail_now "no window: $(tail -n5 "$SCRATCH/err")"
read -r X Y WIDTH HEIGHT <<<"$(window_rect)"
[ "$WIDTH" = 1200 ] && [ "$HEIGHT" = 800 ] && pass "window 1200x800" || fail "window ${WIDTH}x${HEIGHT}"
grep -q "web view environment created" "$app/launcher_debug.log" && pass "the page was loaded before the window showed" \
  || fail "no web view line in the log"

shot=$ARTIFACTS/wayland.png
snapshot() {
  read -r X Y WIDTH HEIGHT <<<"$(window_rect)"
  as_user grim -g "$X,$Y ${WIDTH}x$HEIGHT" "$home/shot.png" && cp "$home/shot.png" "$shot"
}
online() { snapshot && demo_read_text "$shot" "${DEMO_STATUS_PANEL[@]}" | grep -q ONLINE; }
wait_for 60 online && pass "the status panel shows ONLINE" \
  || fail "status panel: $(demo_read_text "$shot" "${DEMO_STATUS_PANEL[@]}")"

# The keyboard, through a virtual keyboard (wtype): Tab moves the focus on until its gold ring
# shows around GAME START (past the two title-bar buttons and the news list), and Enter presses
# it. Pointer input cannot be made here: sway's seat commands move a cursor that no client sees
# without a pointer device, and Debian has no virtual-pointer tool for wlroots; the window suite
# drives the pointer under X.
started=$app/client/tolvaren-started.log
ring_on_start() { # the focus ring, 4 px left of the button's edge, in the page's gold
  snapshot && [ "$(convert "$shot" -crop 6x1+919+630 +repage -fuzz 4% -fill white -opaque '#D4AF37' \
    -fill black +opaque white -format '%[fx:mean>0]' info:)" = 1 ]
}
tabs=0
until ring_on_start || [ "$tabs" -ge 8 ]; do
  as_user wtype -s 300 -k Tab
  tabs=$((tabs + 1))
  sleep 0.5
done
ring_on_start && pass "Tab reaches GAME START with a visible focus ring ($tabs presses)" \
  || fail "no focus ring on GAME START after $tabs presses of Tab"
cp "$shot" "$ARTIFACTS/wayland-focus.png"
as_user wtype -s 300 -k Return
wait_for 60 test -s "$started" && pass "Enter on GAME START installs the client and starts the game" \
  || fail "the game did not start: $(tail -n3 "$app/launcher_debug.log")"
snapshot && pass "screenshot $shot"

! grep -q CRITICAL "$SCRATCH/err" && pass "no criticals on standard error" \
  || fail "criticals: $(grep CRITICAL "$SCRATCH/err" | head -n3)"
kill -TERM "$launcher_pid"
wait_for 30 sh -c "! kill -0 $launcher_pid" && wait "$launcher_pid"
status=$?
launcher_pid=
[ "$status" = 0 ] && [ "$(tail -n1 "$app/launcher_debug.log" | cut -c21-)" = "=== Launcher Closed ===" ] \
  && pass "SIGTERM closes it with the closing line" || fail "SIGTERM: status $status, log $(tail -n1 "$app/launcher_debug.log")"
finish
