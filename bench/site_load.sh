#!/usr/bin/env bash
# Load on the example site (deploy/nginx-site.conf) on 127.0.0.1: the site as it is, over TLS
# with a self-signed certificate (HTTP/1.1: wrk speaks no HTTP/2), its paths moved into a
# scratch folder, in front of a stand-in back end (bench/status_backend.py, which answers each
# request after DELAY_MS and counts them). wrk runs for SECONDS with 2 threads and CONNECTIONS
# connections, nine status requests for each news request, against the site with its
# microcache and against the same site with the cache taken out (every request proxied
# straight through), and reports requests/s, latency percentiles and the back end's requests
# against the cache periods that elapsed. Before the load it checks what a launcher gets and
# measures the replies' sizes and the memory a kept connection costs nginx.
#   bench/site_load.sh PORT [SECONDS] [CONNECTIONS] [DELAY_MS]
# nginx listens on PORT (and PORT+1 for the site's plain-http redirect), the back end on PORT+2.
# Defaults: 10 s, 200 connections, 5 ms.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
port=$1 seconds=${2:-10} connections=${3:-200} delay=${4:-5}
backend_port=$((port + 2))
for tool in wrk nginx openssl curl python3; do
  command -v "$tool" >/dev/null || { echo "site_load: $tool is missing (scripts/bench installs it)" >&2; exit 1; }
done

# shellcheck source=common.sh
. "$here/common.sh"
make_work site

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
mkdir -p "$work/www/client" "$work/tmp"
echo '{}' >"$work/www/client/manifest.php"

# The example site with its addresses, certificate and folders moved into $work; "uncached"
# leaves out its proxy_cache lines, so that every request goes through to the back end.
site_conf() { # cached|uncached
  sed -e "s|listen 443 ssl http2;|listen 127.0.0.1:$port ssl http2;|" \
      -e "s|listen 80;|listen 127.0.0.1:$((port + 1));|" \
      -e '/listen \[::\]/d' \
      -e "s|/etc/letsencrypt/live/play.tolvaren.example/fullchain.pem|$work/cert.pem|" \
      -e "s|/etc/letsencrypt/live/play.tolvaren.example/privkey.pem|$work/key.pem|" \
      -e "s|/var/cache/nginx/tolvaren|$work/cache|" \
      -e "s|/srv/tolvaren|$work/www|" \
      -e "s|server 127.0.0.1:8080;|server 127.0.0.1:$backend_port;|" \
      "$here/../deploy/nginx-site.conf" |
    if [ "$1" = cached ]; then cat; else sed '/proxy_cache tolvaren_json;/d'; fi
}

start_site() { # cached|uncached
  site_conf "$1" >"$work/site.conf"
  cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  include $work/site.conf;
}
CONF
  rm -rf "$work/cache"
  nginx -q -t -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
  nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
  for _ in $(seq 50); do [ -s "$work/nginx.pid" ] && break; sleep 0.1; done
  nginx_pid=$(cat "$work/nginx.pid")
  for _ in $(seq 50); do curl -fsSk -o /dev/null "https://127.0.0.1:$port/client/manifest.php" && break; sleep 0.1; done
}

stop_site() {
  kill "$nginx_pid"; nginx_pid=
  for _ in $(seq 50); do [ -e "$work/nginx.pid" ] || break; sleep 0.1; done
}

hits() { # path
  curl -fsS "http://127.0.0.1:$backend_port/hits" |
    python3 -c "import json, sys; print(json.load(sys.stdin).get('$1', 0))"
}

cat >"$work/mix.lua" <<'LUA'
local n = 0
request = function()
  n = n + 1
  if n % 10 == 0 then return wrk.format("GET", "/get_news_short.php") end
  return wrk.format("GET", "/client/info.php")
end
LUA

python3 "$here/status_backend.py" "$backend_port" "$delay" &
helper_pids+=("$!")
for _ in $(seq 50); do curl -fsS -o /dev/null "http://127.0.0.1:$backend_port/hits" 2>/dev/null && break; sleep 0.1; done

# What a launcher gets, checked before the load: status 200, the JSON type, gzip on request,
# no-store, no cookie, and the back end's status JSON.
start_site cached
headers=$(curl -fsSk -o "$work/reply.gz" -D - -H 'Accept-Encoding: gzip' "https://127.0.0.1:$port/client/info.php")
grep -qi '^content-type: application/json' <<<"$headers" || { echo "site_load: not JSON: $headers" >&2; exit 1; }
grep -qi '^content-encoding: gzip' <<<"$headers" || { echo "site_load: not gzip'd: $headers" >&2; exit 1; }
grep -qi '^cache-control: no-store' <<<"$headers" || { echo "site_load: no no-store: $headers" >&2; exit 1; }
if grep -qi '^set-cookie' <<<"$headers"; then echo "site_load: the back end's cookie went out" >&2; exit 1; fi
gzip -dc "$work/reply.gz" | python3 -c 'import json, sys; assert json.load(sys.stdin)["Online"] is True'
# The replies' sizes as a launcher gets them: HTTP/1.1 header and body bytes from curl, and over
# HTTP/2 on one kept connection (as a launcher polls) the bytes per reply, frames and HPACK'd
# headers included, from h2load when it is installed.
echo "== the replies' sizes (bytes)"
polls=200
for path in /client/info.php /get_news_short.php; do
  plain=$(curl -fsSk -o /dev/null -w '%{size_download}' "https://127.0.0.1:$port$path")
  read -r head body < <(curl -fsSk -o /dev/null -H 'Accept-Encoding: gzip' \
    -w '%{size_header} %{size_download}\n' "https://127.0.0.1:$port$path")
  line="  $path: JSON $plain, gzip'd $body, HTTP/1.1 headers $head"
  if command -v h2load >/dev/null; then
    line+=$(h2load -n "$polls" -c 1 -H 'accept-encoding: gzip' "https://127.0.0.1:$port$path" |
      awk -v n="$polls" '/^traffic:/ { gsub(/[()]/, ""); printf ", HTTP/2 %.0f per reply (%.0f of them headers)", $3 / n, $6 / n }')
  fi
  echo "$line"
done
# The memory a kept connection costs: nginx's workers' resident memory with $held launcher-like
# connections open (one poll done on each, as between two polls), against none.
held=2000
workers_kib() { ps --ppid "$nginx_pid" -o rss= | awk '{s += $1} END {print s}'; }
before=$(workers_kib)
mkfifo "$work/hold.in"
python3 "$here/hold_connections.py" "$port" "$held" <"$work/hold.in" >"$work/hold.out" &
hold_pid=$!
helper_pids+=("$hold_pid")
exec 5>"$work/hold.in"
for _ in $(seq 600); do grep -q ready "$work/hold.out" && break; kill -0 "$hold_pid" || break; sleep 0.1; done
grep -q ready "$work/hold.out" || { echo "site_load: the connections were not opened" >&2; exit 1; }
after=$(workers_kib)
exec 5>&-
wait "$hold_pid"
awk -v n="$held" -v a="$before" -v b="$after" \
  'BEGIN {printf "  nginx workers: %.0f MiB with %d kept TLS connections, %.0f MiB without: %.1f KiB each\n", b / 1024, n, a / 1024, (b - a) / n}'
stop_site

# One wrk run against the site: "REQ_PER_S P50 P90 P99 STATUS_HITS NEWS_HITS ELAPSED MINUTES"
# (latencies in ms; MINUTES: how many times the minute changed during the run).
load() { # cached|uncached
  local s0 n0 t0 t1 m0 m1
  start_site "$1"
  s0=$(hits /client/info.php); n0=$(hits /get_news_short.php)
  t0=$(date +%s.%N); m0=$(date +%s)
  wrk -t2 -c"$connections" -d"${seconds}s" --latency -s "$work/mix.lua" "https://127.0.0.1:$port" >"$work/wrk-$1.txt"
  t1=$(date +%s.%N); m1=$(date +%s)
  stop_site
  grep -q 'Non-2xx\|Socket errors' "$work/wrk-$1.txt" && { echo "site_load: errors in the $1 run:" >&2; cat "$work/wrk-$1.txt" >&2; }
  awk -v s="$(($(hits /client/info.php) - s0))" -v n="$(($(hits /get_news_short.php) - n0))" \
      -v e="$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')" -v m="$((m1 / 60 - m0 / 60))" '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; return v * 1000 }
    /Requests\/sec/ { rps = $2 }
    $1 == "50%" { p50 = ms($2) } $1 == "90%" { p90 = ms($2) } $1 == "99%" { p99 = ms($2) }
    END { print rps, p50, p90, p99, s, n, e, m }' "$work/wrk-$1.txt"
}

read -r c_rps c_p50 c_p90 c_p99 c_status c_news c_elapsed c_minutes < <(load cached)
read -r u_rps u_p50 u_p90 u_p99 u_status u_news _ _ < <(load uncached)

echo "== the example site on 127.0.0.1 (TLS, HTTP/1.1), $(nproc) cores, wrk -t2 -c$connections -d${seconds}s," \
  "9 status : 1 news, back end answering after $delay ms"
awk -v r="$c_rps" -v a="$c_p50" -v b="$c_p90" -v c="$c_p99" -v R="$u_rps" -v A="$u_p50" -v B="$u_p90" -v C="$u_p99" 'BEGIN {
  printf "  %-22s %10s %9s %9s %9s\n", "", "requests/s", "p50 ms", "p90 ms", "p99 ms"
  printf "  %-22s %10.0f %9.2f %9.2f %9.2f\n", "microcached", r, a, b, c
  printf "  %-22s %10.0f %9.2f %9.2f %9.2f\n", "proxied straight", R, A, B, C
  printf "  requests/s ratio, microcached / proxied straight: %.1f\n", r / R
}'
# At most one back-end request per cache period and address, plus the first one, plus one
# more each time the minute (part of the cache key) changed.
ok=yes
for row in "status $c_status 1 $u_status" "news $c_news 2 $u_news"; do
  read -r name got period straight <<<"$row"
  bound=$(awk -v e="$c_elapsed" -v p="$period" -v m="$c_minutes" 'BEGIN {print int(e / p) + 1 + m}')
  printf "  back end, %-6s %6d requests microcached over %.1f s (%d s periods: at most %d), %d proxied straight\n" \
    "$name:" "$got" "$c_elapsed" "$period" "$bound" "$straight"
  [ "$got" -le "$bound" ] || ok=no
done
[ "$ok" = yes ] || { echo "site_load: the back end got more than one request per period" >&2; exit 1; }
