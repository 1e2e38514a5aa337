#!/usr/bin/env bash
# The window's overhead on a large update: the same install of a generated client through the
# real launcher window under Xvfb (every progress event delivered to the page) and through
# tolvaren-bridge (events written to a pipe), against nginx on 127.0.0.1. Also checks that the
# page keeps repainting during the run: screenshots about a second apart must differ in the bars
# (the band from the status line down holds both bars whether or not the status panel has data).
#   bench/whole_window.sh LAUNCHER BRIDGE PORT [small|large]
# LAUNCHER and BRIDGE must be built with IPConnect http://127.0.0.1:PORT. fsync is switched off
# in both (bench/nofsync.c) so that the disk's flushes do not drown the difference. A build with
# an update key (scripts/demo's launcher) gets the manifest signed: see sign_for in common.sh for
# where the secret key is found.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../demo/demo-lib.sh"
# shellcheck source=common.sh
source "$here/common.sh"
launcher=$1 bridge=$2 port=$3 kind=${4:-large}
repeat=${TOLVAREN_BENCH_REPEAT:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-bench-window-XXXXXX")
launcher_pid=
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  demo_stop_nginx
  demo_stop_display
  rm -rf "$work"
}
trap cleanup EXIT
cc -O2 -shared -fPIC -o "$work/nofsync.so" "$here/nofsync.c"
python3 "$here/make_tree.py" "$kind" "$work" >/dev/null
sign_for "$work/www/client/manifest.php" "$launcher" "$bridge"
demo_nginx_conf "$work/nginx" "$port" "$work/www"
demo_start_nginx "$work/nginx" "$port"
unset DISPLAY
demo_start_display "$work"

bridge_run() {
  local dir=$work/bridge-$1 start
  mkdir -p "$dir"
  cp "$bridge" "$dir/tolvaren-bridge"
  start=$(now)
  printf '{"id":1,"method":"UpdateFromManifest","args":["/client/manifest.php","%s"]}\n' "$dir/client" |
    (cd "$dir" && LD_PRELOAD="$work/nofsync.so" ./tolvaren-bridge >out.jsonl)
  since "$start"
  grep -q '"id":1,"result"' "$dir/out.jsonl" || { echo "bridge run failed" >&2; tail -3 "$dir/out.jsonl" >&2; exit 1; }
  rm -rf "$dir"
}

window_run() {
  local dir=$work/window-$1 start wid shots=0 changed=0 prev= shot t
  mkdir -p "$dir"
  cp "$launcher" "$dir/tolvaren-launcher"
  if [ "$1" = 1 ]; then
    (cd "$dir" && LD_PRELOAD="$work/nofsync.so" exec ./tolvaren-launcher >stdout.txt 2>&1) &
  else
    # The timed runs hand the launcher's output to one blocking grep through a pipe, so that
    # waiting for the end costs the machine nothing while it is measured.
    mkfifo "$dir/stdout.fifo"
    exec 3<>"$dir/stdout.fifo"
    (cd "$dir" && LD_PRELOAD="$work/nofsync.so" exec ./tolvaren-launcher >stdout.fifo 2>&1) &
  fi
  launcher_pid=$!
  wid=$(demo_find_window "$launcher_pid" 120)
  demo_place_window "$wid"
  sleep 3  # the page asks for its install folder after loading
  demo_press_start "$wid"
  start=$(now)
  if [ "$1" != 1 ]; then
    timeout 300 grep -q -m 1 '^Update completed in:' <&3 || { echo "the window's update did not end" >&2; exit 1; }
    echo "Update completed in:" >"$dir/stdout.txt"
  fi
  until grep -q '^Update completed in:' "$dir/stdout.txt"; do
    grep -q '^Manifest OK' "$dir/stdout.txt" || [ "$(awk -v s="$start" -v n="$(now)" 'BEGIN{print (n-s>20)}')" = 0 ] ||
      { echo "the window's update did not begin (a launcher built with an update key, away from its" \
          "build folder, refuses the unsigned manifest: see sign_for in common.sh)" >&2; exit 1; }
    # Only the first run gets here (the others have waited above): screenshots a second apart.
    shot=$dir/shot-$shots.png
    import -silent -window "$wid" "$dir/window.png" 2>/dev/null &&
      "$DEMO_CONVERT" "$dir/window.png" -crop 840x87+42+581 +repage "$shot" || true
    if [ -n "$prev" ] && [ -f "$shot" ]; then
      [ "$(compare -metric AE "$prev" "$shot" null: 2>&1 || true)" != 0 ] && changed=$((changed + 1))
    fi
    [ -f "$shot" ] && { prev=$shot; shots=$((shots + 1)); }
    sleep 1
  done
  t=$(since "$start")
  echo "$t"
  [ "$1" = 1 ] && echo "  bar pictures taken during the run: $shots, differing from the one before: $changed" >&2
  kill "$launcher_pid"; wait "$launcher_pid" 2>/dev/null || true; launcher_pid=
  [ "$1" = 1 ] || exec 3<&-
  rm -rf "$dir"
}

echo "tree: $kind ($(find "$work/www/client/files" -type f | wc -l) files, $(($(du -sb "$work/www/client/files" | cut -f1) / 1048576)) MiB)"
w1=$(window_run 1)
echo "  window run with screenshots: $w1 s (not counted)"
# The two kinds of run alternate, each after a sync, so that the writeback of the gigabytes an
# earlier run left in the page cache and any drift of the machine weigh on both alike.
: >"$work/bridge.times"; : >"$work/window.times"
for ((i = 0; i < repeat; i++)); do
  sync; bridge_run "$i" >>"$work/bridge.times"
  sync; window_run "$((i + 2))" >>"$work/window.times"
done
b=$(median <"$work/bridge.times")
w=$(median <"$work/window.times")
awk -v w="$w" -v b="$b" 'BEGIN {
  printf "install through the window    %7.3f s\n", w
  printf "install through the bridge    %7.3f s\n", b
  printf "window overhead ratio         %7.3f (target <= 1.10)\n", w / b
}'
echo "  runs (s), window: $(sort -n "$work/window.times" | paste -sd' ')"
echo "  runs (s), bridge: $(sort -n "$work/bridge.times" | paste -sd' ')"
