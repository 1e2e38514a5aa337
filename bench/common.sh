# Shared by the benchmarks: nginx on 127.0.0.1:$port serving a generated client tree, timing
# with /usr/bin/time, medians and the report lines. The nginx and tree functions expect $work (a
# scratch folder) and $port; tree_heading expects $repeat too.
# shellcheck disable=SC2154  # those come from the script that sources this file

start_nginx() { # root [extra directives for the server]
  local root=$1 extra=${2:-} conf=$work/nginx.conf
  mkdir -p "$work/nginx-tmp"
  cat >"$conf" <<CONF
worker_processes 1;
daemon on;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  types { }
  default_type application/octet-stream;
  client_body_temp_path $work/nginx-tmp/body;
  proxy_temp_path $work/nginx-tmp/proxy;
  fastcgi_temp_path $work/nginx-tmp/fastcgi;
  uwsgi_temp_path $work/nginx-tmp/uwsgi;
  scgi_temp_path $work/nginx-tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $root;
    $extra
  }
}
CONF
  nginx -p "$work" -c "$conf" -e "$work/nginx-error.log"
  for _ in $(seq 50); do [ -s "$work/nginx.pid" ] && break; sleep 0.1; done
  nginx_pid=$(cat "$work/nginx.pid")
  curl -fsS -o /dev/null "http://127.0.0.1:$port/client/manifest.php"
}

# Generates the client tree TREE (small or large, bench/make_tree.py) in $work/TREE and serves
# its www folder: sets src (the tree's folder) and files (how many client files it has).
serve_tree() {
  src=$work/$1
  mkdir -p "$src"
  python3 "$(dirname "${BASH_SOURCE[0]}")/make_tree.py" "$1" "$src" "http://127.0.0.1:$port"
  files=$(wc -l <"$src/SHA256SUMS")
  start_nginx "$src/www"
}

stop_nginx() {
  kill "$nginx_pid"; nginx_pid=
  for _ in $(seq 50); do [ -e "$work/nginx.pid" ] || break; sleep 0.1; done
}

# Makes the scratch folder $work, removed at exit after nginx ($nginx_pid) and the processes in
# $helper_pids (a script's servers and relays) are ended.
make_work() { # name
  work=$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-$1-XXXXXX")
  chmod 755 "$work"  # nginx workers may run as another user
  nginx_pid= helper_pids=()
  trap end_work EXIT
}
end_work() {
  local pid
  for pid in $nginx_pid "${helper_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

# Runs a command, appending "SECONDS PEAK_KIB" to the file named first.
timed() { # out, command...
  local out=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@"
  cat "$work/time.txt" >>"$out"
}

# Wall-clock time: now, and the seconds since a time taken with now.
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f\n", b - a }'; }

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
col() { awk -v c="$1" '{print $c}' "$2"; }

tree_heading() { # tree
  echo "== $1 tree: $files files, $(du -sm "$src/www/client/files" | cut -f1) MiB, median of $repeat runs"
}

report() { # label, ours, peer name, peer
  awk -v l="$1" -v a="$2" -v p="$3" -v b="$4" \
    'BEGIN {printf "  %-34s %8.2f s   %-28s %8.2f s   ratio %.2f\n", l, a, p, b, a / b}'
}


# The update key built into PROGRAM, read from its build folder's CMakeCache.txt (empty for a
# build without one, or a program away from its build folder).
built_key() { # program
  sed -n 's/^TOLVAREN_UPDATE_PUBLIC_KEY:[A-Z]*=//p' "$(dirname "$1")/CMakeCache.txt" 2>/dev/null || true
}

# Signs MANIFEST (MANIFEST.minisig beside it) when any of the PROGRAMs was built with an update
# key, so that a signed build runs the benchmarks as an unsigned one does. The secret key is
# $TOLVAREN_BENCH_UPDATE_KEY, else update.key in a signed program's build folder (scripts/bench
# keeps BUILD-signed's there); the signature must verify with the key of every signed PROGRAM.
sign_for() { # manifest program...
  local manifest=$1 program key keys=() secret=${TOLVAREN_BENCH_UPDATE_KEY:-} ok
  shift
  for program in "$@"; do
    key=$(built_key "$program")
    [ -n "$key" ] || continue
    keys+=("$program=$key")
    [ -n "$secret" ] || [ ! -f "$(dirname "$program")/update.key" ] || secret=$(dirname "$program")/update.key
  done
  [ ${#keys[@]} -gt 0 ] || return 0
  if [ -z "$secret" ]; then
    echo "${keys[0]%%=*} was built with the update key ${keys[0]#*=}: give its secret key file in" \
      "TOLVAREN_BENCH_UPDATE_KEY or as update.key in its build folder (where scripts/demo keeps" \
      "its own)" >&2
    return 1
  fi
  minisign -S -s "$secret" -m "$manifest" >/dev/null
  for key in "${keys[@]}"; do
    ok=no
    while read -r -d, one; do
      minisign -V -q -P "$one" -m "$manifest" >/dev/null 2>&1 && ok=yes
    done <<<"${key#*=},"
    [ "$ok" = yes ] || { echo "$secret does not sign for ${key%%=*} (update key ${key#*=})" >&2; return 1; }
  done
}
