# A file that reaches the launcher over a line that breaks (broken_line_server.py): the road
# tests' check that a cut download continues where it stopped and that the page shows the wait.
# Source it after testlib.sh.

BROKEN_LINE_SERVER=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/broken_line_server.py

# Serves a new file of KIB KiB from FOLDER over the breaking line and adds it to the manifest at
# MANIFEST as ENTRY, at the server's own address. Its requests are logged in
# FOLDER/requests.log.
broken_line_start() { # folder manifest entry kib
  local folder=$1 manifest=$2 entry=$3 kib=$4
  mkdir -p "$folder"
  head -c $((kib * 1024)) /dev/urandom >"$folder/file"
  python3 "$BROKEN_LINE_SERVER" "$folder/file" "$folder" &
  kill_at_exit $!
  wait_for 30 test -s "$folder/port" || return 1
  python3 - "$manifest" "$entry" "$folder/file" "http://127.0.0.1:$(cat "$folder/port")/${entry##*/}" <<'PY'
import hashlib, json, os, sys
manifest, entry, path, url = sys.argv[1:]
with open(manifest) as f:
    document = json.load(f)
body = open(path, "rb").read()
document["files"].append({"path": entry, "size": len(body),
                          "sha256": hashlib.sha256(body).hexdigest(), "url": url})
with open(manifest + ".new", "w") as f:
    json.dump(document, f, indent=2)
os.replace(manifest + ".new", manifest)
PY
}

# The requests the server saw, one "range=R if-range=V status=S sent=N" line each.
broken_line_requests() { cat "$1/requests.log" 2>/dev/null; }

# Whether the file came whole in exactly three requests: the cut first half, the busy answer,
# and the rest asked for with Range and If-Range; no byte was fetched twice.
broken_line_continued() { # folder kib
  local half=$(($2 * 1024 / 2)) rest=$(($2 * 1024 - $2 * 1024 / 2))
  diff <(broken_line_requests "$1") - <<LOG
range=- if-range=- status=200 sent=$half
range=bytes=$half- if-range="broken-line-1" status=503 sent=0
range=bytes=$half- if-range="broken-line-1" status=206 sent=$rest
LOG
}
