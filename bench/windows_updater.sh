#!/usr/bin/env bash
# The Windows build's updater against the Linux build's, on the same machine: a generated
# client tree served by nginx on 127.0.0.1, a fresh install and then a verification run (one
# that plans nothing), each with tolvaren-bridge (Linux) and tolvaren-bridge.exe under Wine.
# The ratio is Windows/Linux: what the Windows build costs here, Wine's own cost included (a
# prefix made beforehand; the Wine start-up is measured alone and shown too).
# Usage: bench/windows_updater.sh LINUX_BRIDGE WINDOWS_BUILD_DIR PORT [small] [large]
# Both drivers must be built with IPConnect http://127.0.0.1:PORT; WINDOWS_BUILD_DIR holds
# tolvaren-bridge.exe with its DLLs. Builds with an update key get the manifest signed (sign_for
# in common.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
linux=$1 windows=$2 port=$3
shift 3
trees=${*:-large}
repeat=${TOLVAREN_BENCH_REPEAT:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-wbench-XXXXXX")
chmod 755 "$work"
nginx_pid=
export WINEPREFIX=$work/prefix
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  /usr/lib/wine/wineserver64 -k 2>/dev/null || wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=common.sh
. "$here/common.sh"

# The driver installs into DIR/client beside its own copy, as a player's launcher does.
run() { # linux|windows, dir, times file
  local kind=$1 dir=$2 times=$3
  local request="{\"id\":1,\"method\":\"UpdateFromManifest\",\"args\":[\"/client/manifest.php\",\"client\"]}"
  if [ "$kind" = linux ]; then
    cp "$linux" "$dir/tolvaren-bridge"
    (cd "$dir" && echo "$request" | timed "$times" ./tolvaren-bridge >"$dir/out.jsonl")
  else
    cp "$windows"/tolvaren-bridge.exe "$windows"/*.dll "$dir/"
    (cd "$dir" && echo "$request" | timed "$times" "$here/../cmake/wine-run" ./tolvaren-bridge.exe \
      >"$dir/out.jsonl")
  fi
  if ! tail -n1 "$dir/out.jsonl" | tr -d '\r' | grep -q '"result":null'; then
    echo "$kind driver run failed: $(tail -n1 "$dir/out.jsonl")" >&2
    exit 1
  fi
}

# The prefix is made once, outside every timing; then Wine's start-up alone, for reference.
"$here/../cmake/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
: >"$work/wine.txt"
for _ in $(seq "$repeat"); do timed "$work/wine.txt" "$here/../cmake/wine-run" cmd /c exit 0; done

for tree in $trees; do
  serve_tree "$tree"
  sign_for "$src/www/client/manifest.php" "$linux" "$windows/tolvaren-bridge.exe"
  for kind in linux windows; do
    : >"$work/$kind-install.txt"; : >"$work/$kind-verify.txt"
  done
  for _ in $(seq "$repeat"); do
    for kind in linux windows; do
      rm -rf "$work/$kind"; mkdir -p "$work/$kind"; sync
      run "$kind" "$work/$kind" "$work/$kind-install.txt"
      (cd "$work/$kind/client" && sha256sum -c --quiet "$src/SHA256SUMS") ||
        { echo "$kind: the installed tree does not match" >&2; exit 1; }
      run "$kind" "$work/$kind" "$work/$kind-verify.txt"
      grep -q '"Up to date"' "$work/$kind/out.jsonl" ||
        { echo "$kind: the verification run planned files" >&2; exit 1; }
    done
  done
  stop_nginx
  tree_heading "$tree"
  report "fresh install (Windows, Wine)" "$(col 1 "$work/windows-install.txt" | median)" \
    "the Linux build" "$(col 1 "$work/linux-install.txt" | median)"
  report "verification (Windows, Wine)" "$(col 1 "$work/windows-verify.txt" | median)" \
    "the Linux build" "$(col 1 "$work/linux-verify.txt" | median)"
  printf "  %-34s %8.2f s\n" "Wine start-up alone (cmd /c exit)" "$(col 1 "$work/wine.txt" | median)"
  rm -rf "$src" "$work/linux" "$work/windows"
done
