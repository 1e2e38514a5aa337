#!/usr/bin/env bash
# Updater benchmark: a generated client tree served by nginx on 127.0.0.1.
#   fresh install:  tolvaren-bridge  vs  one curl process + sha256sum -c  vs  aria2c -j1 --check-integrity
#   verification:   tolvaren-bridge (a run that plans nothing)  vs  sha256sum -c  vs  openssl dgst -sha256
#   fresh install, gzip-encoded (the files served pre-compressed, Content-Encoding: gzip):
#                   tolvaren-bridge  vs  curl --compressed + sha256sum -c  (TOLVAREN_BENCH_GZIP=0 skips it)
#   peak memory of the driver (/usr/bin/time -v) for every tree
#   with TOLVAREN_BENCH_SIGNED=DIR (a build with an update key, its secret key in DIR/update.key):
#                   fresh install and verification with the manifest signed  vs  the same unsigned
# BRIDGE may be built with an update key too (the manifest is then signed for it: see sign_for
# in common.sh), in which case "the same unsigned" is signed as well.
# Usage: bench/updater.sh BRIDGE PORT [small] [large]
# BRIDGE must be a tolvaren-bridge built with IPConnect http://127.0.0.1:PORT.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bridge=$1 port=$2
shift 2
trees=${*:-small large}
repeat=${TOLVAREN_BENCH_REPEAT:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-bench-XXXXXX")
chmod 755 "$work"  # nginx workers may run as another user
nginx_pid=
cc -O2 -shared -fPIC -o "$work/nofsync.so" "$here/nofsync.c"
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=common.sh
. "$here/common.sh"

# The driver installs into DIR/client (beside its own copy), exactly as a player's launcher.
# $driver, when set, is run in place of BRIDGE.
driver_run() { # dir, times file [env...]
  local dir=$1 times=$2
  shift 2
  cp "${driver:-$bridge}" "$dir/tolvaren-bridge"
  (cd "$dir" && echo "{\"id\":1,\"method\":\"UpdateFromManifest\",\"args\":[\"/client/manifest.php\",\"$dir/client\"]}" |
    timed "$times" env "$@" ./tolvaren-bridge >"$dir/out.jsonl")
  if ! tail -n1 "$dir/out.jsonl" | grep -q '"result":null'; then
    echo "driver run failed: $(tail -n1 "$dir/out.jsonl")" >&2
    exit 1
  fi
}

signed=${TOLVAREN_BENCH_SIGNED:-}
for tree in $trees; do
  serve_tree "$tree"
  sign_for "$src/www/client/manifest.php" "$bridge" ${signed:+"$signed/tolvaren-bridge"}

  : >"$work/driver.txt" ; : >"$work/curl.txt" ; : >"$work/aria.txt" ; : >"$work/nosync.txt"
  : >"$work/verify.txt" ; : >"$work/sha.txt" ; : >"$work/ossl.txt"
  : >"$work/signed.txt" ; : >"$work/sverify.txt"
  for _ in $(seq "$repeat"); do
    if [ -n "$signed" ]; then
      rm -rf "$work/inst4"; mkdir -p "$work/inst4"; sync
      driver=$signed/tolvaren-bridge driver_run "$work/inst4" "$work/signed.txt"
      driver=$signed/tolvaren-bridge driver_run "$work/inst4" "$work/sverify.txt"
      grep -q '"Up to date"' "$work/inst4/out.jsonl" || { echo "signed verification planned files" >&2; exit 1; }
      rm -rf "$work/inst4"
    fi

    rm -rf "$work/inst" "$work/c" "$work/a"; sync
    mkdir -p "$work/inst"
    driver_run "$work/inst" "$work/driver.txt"

    rm -rf "$work/inst2"; mkdir -p "$work/inst2"; sync
    driver_run "$work/inst2" "$work/nosync.txt" LD_PRELOAD="$work/nofsync.so"
    rm -rf "$work/inst2"

    mkdir -p "$work/c"; sync
    (cd "$work/c" && timed "$work/curl.txt" sh -c \
      "curl -fsS --create-dirs -K '$src/curl.cfg' && sha256sum -c --quiet '$src/SHA256SUMS'")

    mkdir -p "$work/a"; sync
    timed "$work/aria.txt" aria2c -q -i "$src/aria2.txt" -d "$work/a" -j1 --check-integrity=true \
      --allow-overwrite=true --auto-file-renaming=false --file-allocation=none --summary-interval=0
    rm -rf "$work/c" "$work/a"
  done
  for _ in $(seq "$repeat"); do
    driver_run "$work/inst" "$work/verify.txt"
    grep -q '"Up to date"' "$work/inst/out.jsonl" || { echo "verification run planned files" >&2; exit 1; }
    (cd "$work/inst/client" && timed "$work/sha.txt" sha256sum -c --quiet "$src/SHA256SUMS")
    (cd "$work/inst/client" && timed "$work/ossl.txt" sh -c \
      "awk '{print \$2}' '$src/SHA256SUMS' | xargs openssl dgst -sha256 >/dev/null")
  done
  stop_nginx

  : >"$work/gz.txt" ; : >"$work/curlgz.txt"
  if [ "${TOLVAREN_BENCH_GZIP:-1}" = 1 ]; then
    # Every file also as FILE.gz, which nginx sends instead to a client that accepts gzip.
    find "$src/www/client/files" -type f -print0 | xargs -0 -P "$(nproc)" -n 64 gzip -1 -k -n
    start_nginx "$src/www" "gzip_static on;"
    for _ in $(seq "$repeat"); do
      rm -rf "$work/inst3" "$work/c"; mkdir -p "$work/inst3"; sync
      driver_run "$work/inst3" "$work/gz.txt"
      mkdir -p "$work/c"; sync
      (cd "$work/c" && timed "$work/curlgz.txt" sh -c \
        "curl -fsS --compressed --create-dirs -K '$src/curl.cfg' && sha256sum -c --quiet '$src/SHA256SUMS'")
    done
    rm -rf "$work/inst3" "$work/c"
    stop_nginx
    find "$src/www/client/files" -name '*.gz' -delete
  fi

  tree_heading "$tree"
  d=$(col 1 "$work/driver.txt" | median)
  report "fresh install (tolvaren-bridge)" "$d" "curl + sha256sum -c" "$(col 1 "$work/curl.txt" | median)"
  report "" "$d" "aria2c -j1 --check-integrity" "$(col 1 "$work/aria.txt" | median)"
  report "  (same, fsync made a no-op)" "$(col 1 "$work/nosync.txt" | median)" "curl + sha256sum -c" \
    "$(col 1 "$work/curl.txt" | median)"
  if [ -s "$work/gz.txt" ]; then
    report "fresh install, gzip-encoded" "$(col 1 "$work/gz.txt" | median)" "curl --compressed + sha256sum" \
      "$(col 1 "$work/curlgz.txt" | median)"
  fi
  v=$(col 1 "$work/verify.txt" | median)
  report "verification (tolvaren-bridge)" "$v" "sha256sum -c" "$(col 1 "$work/sha.txt" | median)"
  report "" "$v" "openssl dgst -sha256" "$(col 1 "$work/ossl.txt" | median)"
  if [ -s "$work/signed.txt" ]; then
    report "fresh install, signed manifest" "$(col 1 "$work/signed.txt" | median)" \
      "the same unsigned" "$d"
    report "verification, signed manifest" "$(col 1 "$work/sverify.txt" | median)" \
      "the same unsigned" "$v"
  fi
  printf "  %-34s %8.1f MiB (install), %.1f MiB (verification), %.1f MiB (gzip install)\n" \
    "peak memory (tolvaren-bridge)" \
    "$(col 2 "$work/driver.txt" | sort -n | tail -n1 | awk '{print $1/1024}')" \
    "$(col 2 "$work/verify.txt" | sort -n | tail -n1 | awk '{print $1/1024}')" \
    "$(col 2 "$work/gz.txt" | sort -n | tail -n1 | awk '{print $1/1024}')"
  rm -rf "$src" "$work/inst"
done
