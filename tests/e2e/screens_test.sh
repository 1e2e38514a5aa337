#!/usr/bin/env bash
# The real launcher on screens other than the usual one, under Xvfb + openbox against the demo
# game server:
#   scale2  a high-density screen (GDK_SCALE=2): the window is 2400x1600 device pixels, the page
#           is laid out as at scale 1 (the status panel and GAME START where they belong, at twice
#           the coordinates) and drawn at full density, not enlarged from a scale-1 picture
#   small   a 1366x768 laptop screen: the window fits the screen and GAME START stays in view
# Environment: LAUNCHER (the real program), MANIFEST_TOOL, SOURCE_DIR, ARTIFACTS,
# TOLVAREN_IPCONNECT.
mode=${1:?scale2 or small}
source "$(dirname "$0")/xsession.sh"
source "$SOURCE_DIR/demo/demo-lib.sh"
at_exit demo_stop_nginx

port=${TOLVAREN_IPCONNECT##*:}
demo_start_server "$SCRATCH" "$port" "$MANIFEST_TOOL" 1 \
  || { echo "the demo game server did not start" >&2; exit 1; }

case $mode in
  scale2) start_session 2560x1700; factor=2; env=(GDK_SCALE=2) ;;
  small) start_session 1366x768; factor=1; env=() ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
start_launcher "$LAUNCHER" "${env[@]}"
wait_for 120 sh -c "xdotool search --onlyvisible --name '^Tolvaren Launcher\$' | grep -q ." || fail "no window"
WID=$(main_window)
[ -n "$WID" ] || { finish; exit 1; }
xdotool windowmove --sync "$WID" 0 0 >/dev/null 2>&1
geometry "$WID"

# The region X Y W H of the window (given at scale 1) read by OCR from a screenshot, scaled to
# the screen's density first.
read_region() { # png x y w h
  local png=$1; shift
  local crop=$SCRATCH/crop.png
  convert "$png" -crop "$(($3 * factor))x$(($4 * factor))+$(($1 * factor))+$(($2 * factor))" +repage \
    -resize "$((100 / factor))%" "$crop"
  demo_read_text "$crop" 0 0 "$3" "$4"
}
shot=$ARTIFACTS/screen-$mode.png
# The status may come before the page's art has loaded, and the launch panel moves down when it
# does: the picture is taken once both the status and the button are in place (or at the end).
online() {
  import -silent -window "$WID" "$shot"
  read_region "$shot" "${DEMO_STATUS_PANEL[@]}" | grep -q ONLINE &&
    read_region "$shot" 930 605 220 50 | grep -q "GAME START"
}

if [ "$mode" = scale2 ]; then
  [ "$WIDTH" = 2400 ] && [ "$HEIGHT" = 1600 ] && pass "window 2400x1600 device pixels" \
    || fail "window ${WIDTH}x${HEIGHT}"
  wait_for 60 online && pass "the status panel shows ONLINE where it belongs" \
    || fail "status panel: $(read_region "$shot" "${DEMO_STATUS_PANEL[@]}")"
  read_region "$shot" 930 605 220 50 | grep -q "GAME START" && pass "GAME START where it belongs" \
    || fail "button: $(read_region "$shot" 930 605 220 50)"
  # Drawn at full density: a picture enlarged from scale 1 loses almost nothing when taken
  # down to scale 1 and up again; one drawn at scale 2 loses its fine detail. Compared with
  # the same round trip of that loss itself (which is enlarged by construction).
  convert "$shot" -resize 50% -resize 200% "$SCRATCH/roundtrip.png"
  convert "$SCRATCH/roundtrip.png" -resize 50% -resize 200% "$SCRATCH/roundtrip2.png"
  loss() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed 's/.*(\(.*\))/\1/'; }
  sharp=$(loss "$shot" "$SCRATCH/roundtrip.png")
  enlarged=$(loss "$SCRATCH/roundtrip.png" "$SCRATCH/roundtrip2.png")
  awk -v s="$sharp" -v e="$enlarged" 'BEGIN { exit !(s > 2 * e) }' \
    && pass "drawn at full density (detail $sharp against $enlarged when enlarged)" \
    || fail "blurred: detail $sharp against $enlarged when enlarged"
else
  [ "$WIDTH" -le 1366 ] && [ "$HEIGHT" -le 768 ] && pass "window ${WIDTH}x${HEIGHT} fits the 1366x768 screen" \
    || fail "window ${WIDTH}x${HEIGHT} on a 1366x768 screen"
  wait_for 60 online && pass "the status panel shows ONLINE" \
    || fail "status panel: $(read_region "$shot" "${DEMO_STATUS_PANEL[@]}")"
  read_region "$shot" 930 605 220 50 | grep -q "GAME START" && pass "GAME START in view" \
    || fail "button: $(read_region "$shot" 930 605 220 50)"
  read_region "$shot" "${DEMO_STATUS_LINE[@]}" | grep -q "Welcome" && pass "the launch panel's status line in view" \
    || fail "status line: $(read_region "$shot" "${DEMO_STATUS_LINE[@]}")"
fi
pass "screenshot $shot"
grep -q CRITICAL "$RUN/err" && fail "criticals on standard error: $(grep CRITICAL "$RUN/err" | head -n3)"
finish
