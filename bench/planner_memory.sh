#!/usr/bin/env bash
# Planning's cost on hostile manifests: `tolvaren-manifest verify` (the launcher's own judgement
# of every entry, as a run plans) against an empty client folder, beside jq and Python reading
# the same file. Shapes: one path 80,000 folders deep, 4,000 paths of 200 long folder names at
# the length limit, and 400,000 entries each in a folder of its own.
#   bench/planner_memory.sh TOOL
# Prints wall seconds and peak memory (from /usr/bin/time) of each, and the ratios ours/peer.
set -euo pipefail
tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-bench-plan-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/client"

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def write(name, paths):
    with open(f"{work}/{name}.json", "w") as f:
        json.dump({"files": [{"path": p, "size": 1} for p in paths]}, f)
write("deep", ["a/" * 80000 + "x"])
write("near-limit", [f"{i}/" + "f" * 18 + ("/" + "f" * 18) * 199 + "/x" for i in range(4000)])
write("many-folders", [f"d{i}/f" for i in range(400000)])
PY

measure() { # out, command...
  local out=$1; shift
  /usr/bin/time -f "%e %M" -o "$out" "$@" >/dev/null 2>&1 || true
}
printf '%-14s %9s  %-18s %9s %9s  %-18s %9s %9s\n' shape MB "tolvaren verify" s MiB peer s MiB
for shape in deep near-limit many-folders; do
  m=$work/$shape.json
  measure "$work/ours" "$tool" verify -q "$m" "$work/client"
  for peer in jq python3; do
    case $peer in
      jq) measure "$work/peer" jq length "$m" ;;
      python3) measure "$work/peer" python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$m" ;;
    esac
    # The last line: /usr/bin/time puts "Command exited with non-zero status" before it, as
    # verify ends with 1 when it finds differences (every entry is missing here).
    read -r ot om < <(tail -n 1 "$work/ours")
    read -r pt pm < <(tail -n 1 "$work/peer")
    awk -v s="$shape" -v size="$(stat -c %s "$m")" -v ot="$ot" -v om="$om" -v p="$peer" \
      -v pt="$pt" -v pm="$pm" 'BEGIN {
        printf "%-14s %9.1f  %-18s %9.2f %9.1f  %-18s %9.2f %9.1f   time %.2fx, memory %.2fx\n",
          s, size / 1048576, "", ot, om / 1024, p, pt, pm / 1024, ot / pt, om / pm }'
  done
done
