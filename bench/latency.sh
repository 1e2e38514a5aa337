#!/usr/bin/env bash
# The cost of latency: FILES small files (1 to 8 KiB) installed through a relay that delays
# every byte by half of RTT_MS each way (bench/delay_relay.py) in front of nginx, by
# tolvaren-bridge (as the launcher installs them) and by one curl -K process (one connection,
# one request after the other). Small files make each request cost its round trip and little
# else, so that the figures show what the launcher adds to the round trips, against curl and
# against the limit of one round trip per file (FILES x RTT).
#   bench/latency.sh BRIDGE PORT [RTT_MS] [FILES]      (defaults: 20 ms, 300 files)
# BRIDGE must be built with IPConnect http://127.0.0.1:PORT: the relay listens there and nginx
# on PORT+1. The driver runs once with fsync as it is and once with fsync made a no-op
# (bench/nofsync.c), so that the disk's flushes can be told from the round trips.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bridge=$1 relay_port=$2 rtt=${3:-20} count=${4:-300}
port=$((relay_port + 1))
repeat=${TOLVAREN_BENCH_REPEAT:-3}

# shellcheck source=common.sh
. "$here/common.sh"
make_work latency
cc -O2 -shared -fPIC -o "$work/nofsync.so" "$here/nofsync.c"

src=$work/tree
python3 "$here/make_tree.py" "files:$count" "$src" "http://127.0.0.1:$relay_port" >/dev/null
sign_for "$src/www/client/manifest.php" "$bridge"
start_nginx "$src/www"
python3 "$here/delay_relay.py" "$relay_port" "$port" "$(awk -v r="$rtt" 'BEGIN {print r / 2}')" &
helper_pids+=("$!")
for _ in $(seq 50); do curl -fsS -o /dev/null "http://127.0.0.1:$relay_port/client/manifest.php" 2>/dev/null && break; sleep 0.1; done

driver_run() { # dir [env...]
  local dir=$1 start
  shift
  rm -rf "$dir"; mkdir -p "$dir"
  cp "$bridge" "$dir/tolvaren-bridge"
  start=$(now)
  printf '{"id":1,"method":"UpdateFromManifest","args":["/client/manifest.php","%s"]}\n' "$dir/client" |
    (cd "$dir" && env "$@" ./tolvaren-bridge >out.jsonl)
  since "$start"
  grep -q '"id":1,"result":null' "$dir/out.jsonl" || { echo "driver run failed: $(tail -n1 "$dir/out.jsonl")" >&2; exit 1; }
  rm -rf "$dir"
}

curl_run() {
  local dir=$work/curl start
  rm -rf "$dir"; mkdir -p "$dir"
  start=$(now)
  (cd "$dir" && curl -fsS --create-dirs -K "$src/curl.cfg")
  since "$start"
  (cd "$dir" && sha256sum -c --quiet "$src/SHA256SUMS") || { echo "curl's files differ" >&2; exit 1; }
  rm -rf "$dir"
}

: >"$work/driver.times"; : >"$work/nosync.times"; : >"$work/curl.times"
for _ in $(seq "$repeat"); do
  sync; driver_run "$work/inst" >>"$work/driver.times"
  sync; driver_run "$work/inst" LD_PRELOAD="$work/nofsync.so" >>"$work/nosync.times"
  sync; curl_run >>"$work/curl.times"
done

echo "== $count files of 1-8 KiB through a relay of $rtt ms round trip, median of $repeat runs"
d=$(median <"$work/driver.times")
n=$(median <"$work/nosync.times")
c=$(median <"$work/curl.times")
limit=$(awk -v f="$count" -v r="$rtt" 'BEGIN {print f * r / 1000}')
report "install (tolvaren-bridge)" "$d" "curl -K (one connection)" "$c"
report "  (same, fsync made a no-op)" "$n" "curl -K (one connection)" "$c"
report "" "$n" "files x round trip" "$limit"
report "curl -K (one connection)" "$c" "files x round trip" "$limit"
echo "  runs (s), bridge: $(sort -n "$work/driver.times" | paste -sd' '), without fsync:" \
  "$(sort -n "$work/nosync.times" | paste -sd' '), curl: $(sort -n "$work/curl.times" | paste -sd' ')"
