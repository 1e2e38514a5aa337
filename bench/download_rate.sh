#!/usr/bin/env bash
# The download rate limit: one file of MIB MiB from nginx on loopback (far faster than any limit)
# by tolvaren-bridge with --max-download-rate RATE and by curl --limit-rate RATE, each line of
# the driver's output stamped as it arrives. Reports each one's average against the limit, and
# the driver's fastest and slowest 5-second window (from its file progress events) against it.
#   bench/download_rate.sh BRIDGE PORT [RATE] [MIB]      (defaults: 2M, 40 MiB)
# BRIDGE must be built with IPConnect http://127.0.0.1:PORT. RATE is written as the option takes
# it (k, M: 1024, 1024²).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bridge=$1 port=$2 rate=${3:-2M} mib=${4:-40}

# shellcheck source=common.sh
. "$here/common.sh"
make_work rate
src=$work/tree
python3 "$here/make_tree.py" "one:$mib" "$src" "http://127.0.0.1:$port" >/dev/null
sign_for "$src/www/client/manifest.php" "$bridge"
start_nginx "$src/www"
bytes=$((mib << 20))
limit=$(python3 -c "import sys; t=sys.argv[1]; m={'k':1024,'K':1024,'m':1<<20,'M':1<<20,'g':1<<30,'G':1<<30}
print(int(float(t[:-1]) * m[t[-1]]) if t[-1] in m else int(t))" "$rate")

dir=$work/inst
mkdir -p "$dir"
cp "$bridge" "$dir/tolvaren-bridge"
# The stamper is up and waiting before the driver starts, so that no line waits for it.
mkfifo "$work/lines"
python3 -c 'import sys, time
with open(sys.argv[1]) as lines:
    for line in lines: print(f"{time.monotonic():.4f} {line}", end="", flush=True)' \
  "$work/lines" >"$work/stamped" &
stamper=$!
sleep 1
printf '{"id":1,"method":"UpdateFromManifest","args":["/client/manifest.php","%s"]}\n' "$dir/client" |
  (cd "$dir" && ./tolvaren-bridge --max-download-rate "$rate") >"$work/lines"
wait "$stamper"
grep -q '"id":1,"result":null' "$work/stamped" || { echo "driver run failed: $(tail -n1 "$work/stamped")" >&2; exit 1; }

start=$(now)
curl -fsS --limit-rate "$rate" -o "$work/curl.bin" "http://127.0.0.1:$port/client/files/Tolvaren0.pak"
curl_s=$(since "$start")

python3 - "$work/stamped" "$bytes" "$limit" "$curl_s" "$rate" "$mib" <<'PY'
import json, sys
path, size, limit, curl_s, rate, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5], sys.argv[6]
points = []  # (time, bytes in)
for line in open(path):
    stamp, _, rest = line.partition(" ")
    msg = json.loads(rest)
    if msg.get("event") == "update:fileProgress":
        points.append((float(stamp), msg["data"] * size))
t0, t1 = points[0][0], points[-1][0]
average = (points[-1][1] - points[0][1]) / (t1 - t0)
windows = []
j = 0
for i, (t, b) in enumerate(points):
    while j < len(points) and points[j][0] < t + 5:
        j += 1
    if j < len(points):
        windows.append(((points[j][1] - b) / (points[j][0] - t), t - t0))
print(f"== one file of {mib} MiB at --max-download-rate {rate} ({limit} bytes a second)")
print(f"  tolvaren-bridge: {average / limit:.3f} of the limit on average over {t1 - t0:.1f} s")
if windows:
    fast, slow = max(windows), min(windows)
    print(f"  its 5-second windows: fastest {fast[0] / limit:.3f} (from {fast[1]:.1f} s),"
          f" slowest {slow[0] / limit:.3f} (from {slow[1]:.1f} s) of the limit")
curl_rate = size / curl_s
print(f"  curl --limit-rate: {curl_rate / limit:.3f} of the limit ({curl_s:.1f} s); ratio bridge/curl {average / curl_rate:.3f}")
PY
