#!/usr/bin/env bash
# Manifest tool benchmark: tolvaren-manifest against sha256sum over the same generated client
# tree, read from the page cache (the tree is read once before the runs).
#   bench/manifest_tool.sh TOOL [small|large]     (default large: about 2,000 files, 1 GiB)
# Prints the median of TOLVAREN_BENCH_REPEAT runs (default 3) for each, and the ratios.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$1 kind=${2:-large}
repeat=${TOLVAREN_BENCH_REPEAT:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-bench-manifest-XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=common.sh
. "$here/common.sh"
python3 "$here/make_tree.py" "$kind" "$work" >/dev/null
tree=$work/www/client/files
find "$tree" -type f -exec cat {} + >/dev/null

seconds() { # command... -> wall seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
measure() { # label, command...
  local label=$1; shift
  local i
  for ((i = 0; i < repeat; i++)); do seconds "$@"; done | median
}

tool_run() { "$tool" -q -o "$work/manifest.json" "$tree"; }
sums_one() { (cd "$tree" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/sums"; }
sums_two() { (cd "$tree" && find . -type f -print0 | sort -z | xargs -0 -P 2 -n 64 sha256sum) >"$work/sums2"; }

files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)
echo "tree: $kind, $files files, $((bytes / 1048576)) MiB, $(nproc) cores"
t_tool=$(measure tool tool_run)
t_one=$(measure sha256sum sums_one)
t_two=$(measure "sha256sum -P2" sums_two)

# The same digests, or the comparison means nothing.
python3 - "$work/manifest.json" "$work/sums" <<'PY'
import json, sys
m = {e["path"]: e["sha256"] for e in json.load(open(sys.argv[1]))["files"]}
s = {l[66:].strip().removeprefix("./"): l[:64] for l in open(sys.argv[2])}
sys.exit(0 if m == s else "digests differ between the tool and sha256sum")
PY

awk -v t="$t_tool" -v a="$t_one" -v b="$t_two" 'BEGIN {
  printf "tolvaren-manifest (hashing on all cores)   %7.3f s\n", t
  printf "sha256sum, one process                     %7.3f s   ratio %.1fx\n", a, a / t
  printf "sha256sum, xargs -P 2                      %7.3f s   ratio %.1fx\n", b, b / t
}'
