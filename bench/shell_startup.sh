#!/usr/bin/env bash
# Start-up benchmark of the desktop shell: time from starting tolvaren-launcher to its window
# being shown with the page loaded, and the peak proportional set size of its whole process tree
# (launcher plus WebKit's helper processes), against headless Chromium loading the same page
# tree from disk with --dump-dom, in the same run. Not part of the tests.
#   bash bench/shell_startup.sh [build-dir]     (default: build; needs Xvfb, openbox, xdotool, chromium)
# Environment: TOLVAREN_BENCH_REPEAT  runs per figure, the median is shown (default 5)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
launcher=$build/tolvaren-launcher
page=$root/frontend/dist
repeat=${TOLVAREN_BENCH_REPEAT:-5}
[ -x "$launcher" ] || { echo "no $launcher: build with -DTOLVAREN_WITH_SHELL=ON" >&2; exit 1; }
[ -f "$page/index.html" ] || { echo "no $page/index.html: build the page first" >&2; exit 1; }
chromium=$(command -v chromium || command -v chromium-browser) || { echo "chromium missing" >&2; exit 1; }

source "$root/tests/e2e/xsession.sh"
# shellcheck source=common.sh
source "$root/bench/common.sh"
start_session

now_ms() { date +%s%3N; }
tree_pids() { local p; echo "$1"; for p in $(pgrep -P "$1"); do tree_pids "$p"; done; }
tree_pss_kb() {
  local total=0 p v
  for p in $(tree_pids "$1"); do
    v=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

# The launcher: shown = the window is mapped, which the shell does when the first load completes.
# Memory is sampled for 3 s after that, while the page runs its first calls.
run_launcher() {
  local dir t0 t1 pid peak=0 pss end
  dir=$(mktemp -d "$SCRATCH/bench.XXXX")
  t0=$(now_ms)
  (cd "$dir" && exec "$launcher" >/dev/null 2>&1) &
  pid=$!
  while ! xdotool search --onlyvisible --name '^Tolvaren Launcher$' >/dev/null 2>&1; do
    pss=$(tree_pss_kb "$pid"); [ "$pss" -gt "$peak" ] && peak=$pss
    sleep 0.02
  done
  t1=$(now_ms)
  end=$((SECONDS + 3))
  while [ "$SECONDS" -lt "$end" ]; do
    pss=$(tree_pss_kb "$pid"); [ "$pss" -gt "$peak" ] && peak=$pss
    sleep 0.1
  done
  kill "$pid"; wait "$pid" 2>/dev/null
  echo "$((t1 - t0)) $peak"
}

# Chromium: from start to --dump-dom having printed the loaded document and exited.
run_chromium() {
  local t0 t1 pid peak=0 pss profile
  profile=$(mktemp -d "$SCRATCH/chromium.XXXX")
  t0=$(now_ms)
  "$chromium" --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir="$profile" \
    --dump-dom "file://$page/index.html" >/dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    pss=$(tree_pss_kb "$pid"); [ "$pss" -gt "$peak" ] && peak=$pss
    sleep 0.02
  done
  t1=$(now_ms)
  wait "$pid" 2>/dev/null
  echo "$((t1 - t0)) $peak"
}

: >"$SCRATCH/launcher" ; : >"$SCRATCH/chromium"
run_launcher >/dev/null; run_chromium >/dev/null  # warm the page cache for both
for _ in $(seq 1 "$repeat"); do
  run_launcher >>"$SCRATCH/launcher"
  run_chromium >>"$SCRATCH/chromium"
done
lt=$(cut -d' ' -f1 "$SCRATCH/launcher" | median); lm=$(cut -d' ' -f2 "$SCRATCH/launcher" | median)
ct=$(cut -d' ' -f1 "$SCRATCH/chromium" | median); cm=$(cut -d' ' -f2 "$SCRATCH/chromium" | median)
awk -v lt="$lt" -v lm="$lm" -v ct="$ct" -v cm="$cm" 'BEGIN {
  printf "%-34s %8s %12s\n", "", "start ms", "peak PSS MiB"
  printf "%-34s %8d %12.1f\n", "tolvaren-launcher (window shown)", lt, lm / 1024
  printf "%-34s %8d %12.1f\n", "chromium --headless --dump-dom", ct, cm / 1024
  printf "ratios launcher/chromium: start-up %.2f (target <= 1.0), memory %.2f (target <= 0.5)\n", lt / ct, lm / cm
}'
echo "median of $repeat runs each"
