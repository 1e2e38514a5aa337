# Shell functions shared by scripts/demo, scripts/windows-check and the whole-road test: the demo
# game server (nginx on 127.0.0.1, or on DEMO_LISTEN, from a generated configuration), a display (the current one, or Xvfb with
# openbox), and the launcher window (find it, press GAME START, take and read screenshots).
# Source it from bash with `set -euo pipefail`. Polling (wait_for) comes from the tests' shell
# library, sourced here.

DEMO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../tests/support/testlib.sh
source "$DEMO_DIR/../tests/support/testlib.sh"
DEMO_NGINX_PID=
DEMO_XVFB_PID=
DEMO_WM_PID=
DEMO_LISTEN=${DEMO_LISTEN:-127.0.0.1}
DEMO_CONVERT=convert
[ -x /usr/bin/convert ] && DEMO_CONVERT=/usr/bin/convert

# Whether something listens on the server's address (127.0.0.1, or DEMO_LISTEN) at PORT.
demo_port_open() {
  (exec 3<>"/dev/tcp/$DEMO_LISTEN/$1") 2>/dev/null
}

# Writes PREFIX/nginx.conf serving ROOT on the server's address at PORT; logs and pid go to
# PREFIX.
demo_nginx_conf() {
  local prefix=$1 port=$2 root=$3 user_line=""
  # Only a master that runs as root reads "user"; elsewhere nginx warns about it.
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  mkdir -p "$prefix/tmp"
  sed -e "s|@PREFIX@|$prefix|g" -e "s|@PORT@|$port|g" -e "s|@ROOT@|$root|g" -e "s|@LISTEN@|$DEMO_LISTEN|g" \
      -e "s|@USER_LINE@|$user_line|" "$DEMO_DIR/nginx.conf.in" >"$prefix/nginx.conf"
}

# Starts nginx in the foreground of a background job and waits until it answers on PORT.
demo_start_nginx() {
  local prefix=$1 port=$2
  if demo_port_open "$port"; then
    echo "demo: $DEMO_LISTEN:$port is already in use" >&2
    return 1
  fi
  nginx -p "$prefix" -c "$prefix/nginx.conf" 2>>"$prefix/error.log" &
  DEMO_NGINX_PID=$!
  if ! wait_for 30 demo_port_open "$port"; then
    echo "demo: nginx did not come up; its log:" >&2
    cat "$prefix/error.log" >&2
    return 1
  fi
}

# The demo game server: writes its content into PREFIX/www (demo/make-content, with the
# operator's tool TOOL and a data pack of PACK_MIB MiB, 24 unless given) and serves it on
# 127.0.0.1:PORT, nginx's configuration and logs in PREFIX/nginx.
demo_start_server() { # prefix port tool [pack MiB]
  "$DEMO_DIR/make-content" "$1/www" "$3" "${4:-24}" &&
    demo_nginx_conf "$1/nginx" "$2" "$1/www" &&
    demo_start_nginx "$1/nginx" "$2"
}

# The operator's signing key: a minisign key pair without a password in FOLDER (update.pub,
# update.key); prints the public key's base64 line, the launcher's TOLVAREN_UPDATE_PUBLIC_KEY.
demo_make_key() {
  minisign -G -W -p "$1/update.pub" -s "$1/update.key" >/dev/null && sed -n 2p "$1/update.pub"
}

# Signs the manifest that demo_start_server serves from PREFIX/www with the secret key KEY:
# client/manifest.php.minisig beside it, its trusted comment carrying the signing time.
demo_sign_manifest() {
  minisign -S -s "$2" -m "$1/www/client/manifest.php" >/dev/null
}

demo_stop_nginx() {
  if [ -n "$DEMO_NGINX_PID" ]; then
    kill "$DEMO_NGINX_PID" 2>/dev/null || true
    wait "$DEMO_NGINX_PID" 2>/dev/null || true
    DEMO_NGINX_PID=
  fi
}

# Uses the current display when one answers; otherwise starts Xvfb (a free display number
# chosen by the server itself) with openbox, and exports DISPLAY.
demo_start_display() {
  local scratch=$1
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local fifo="$scratch/displayfd"
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$fifo" >"$scratch/xvfb.log" 2>&1 &
  DEMO_XVFB_PID=$!
  local number
  read -r -t 30 number <"$fifo" || { echo "demo: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$number"
  wait_for 30 xdpyinfo
  openbox >"$scratch/openbox.log" 2>&1 &
  DEMO_WM_PID=$!
  # The window manager owns the screen once it has set its supporting-check property.
  wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' || true
}

demo_stop_display() {
  local pid
  for pid in "$DEMO_WM_PID" "$DEMO_XVFB_PID"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  DEMO_WM_PID= DEMO_XVFB_PID=
}

# The id of the visible launcher window of process PID, waiting up to SECONDS.
demo_find_window() {
  local pid=$1 seconds=$2 id
  local deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --pid "$pid" --name '^Tolvaren Launcher$' 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}

# The page's layout inside the 1200x800 window (logical pixels at scale 1): the GAME START
# button and the status line of the launch panel, as x y [w h] from the window's top-left.
DEMO_START_BUTTON=(1041 629)
DEMO_STATUS_LINE=(38 578 870 46)
DEMO_STATUS_PANEL=(816 125 360 135)

# Moves the window to the screen's top-left so that window and screen pixels agree.
demo_place_window() {
  xdotool windowmove --sync "$1" 0 0 >/dev/null 2>&1 || xdotool windowmove "$1" 0 0
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
}

demo_press_start() {
  local wid=$1
  xdotool mousemove --window "$wid" "${DEMO_START_BUTTON[0]}" "${DEMO_START_BUTTON[1]}" click 1
}

# Whether the bars of the launch panel are filled at their right end, as "total update", each
# "full" or "empty", read from a screenshot (gold fill against the dark track).
demo_bars() {
  local png=$1 y out=()
  for y in 633 669; do
    local rgb
    rgb=$("$DEMO_CONVERT" "$png" -format "%[fx:int(255*p{900,$y}.r)] %[fx:int(255*p{900,$y}.b)]" info:)
    if [ "${rgb% *}" -gt 150 ] && [ "${rgb#* }" -lt 120 ]; then out+=(full); else out+=(empty); fi
  done
  echo "${out[*]}"
}

# Saves a screenshot of the launcher window to FILE (PNG).
demo_screenshot() {
  import -silent -window "$1" "$2"
}

# The text in a region X Y W H of a screenshot, read by OCR on a magnified, inverted copy
# (light text on the dark panels reads best as dark on white).
demo_read_text() {
  local png=$1 x=$2 y=$3 w=$4 h=$5 crop
  crop=$(mktemp --suffix=.png)
  "$DEMO_CONVERT" "$png" -crop "${w}x${h}+${x}+${y}" +repage -colorspace Gray -negate \
    -resize 300% -normalize "$crop"
  tesseract "$crop" - --psm 6 2>/dev/null | tr -s ' \n' ' ' | sed 's/ *$//'
  rm -f "$crop"
}
