#!/usr/bin/env bash
# tolvaren-manifest.exe under Wine, as an operator on Windows runs it: a manifest for a client
# folder with UTF-8 names, nested folders and a dot file, its digests against sha256sum's, the
# output file replaced whole, and `verify` telling a changed file and an extra one.
# Usage: manifest_tool.sh BUILD_DIR WINE_RUN (the Windows build's ctest runs it)
set -euo pipefail
# shellcheck source=../support/testlib.sh
source "$(dirname "$0")/../support/testlib.sh"
build=$1 wine_run=$2
scratch_folder manifest-win
tool() { "$wine_run" "$build/tolvaren-manifest.exe" "$@"; }

cd "$SCRATCH"
mkdir -p "client/Überall/Ünter" client/data
printf 'grün' >"client/Überall/Ünter/Käse.txt"
head -c 300000 /dev/urandom >client/data/big.pak
printf '' >client/data/empty.bin
printf 'hidden' >client/.secret

printf 'old' >manifest.json
tool -o manifest.json client 2>err.txt || fail_now "make: $(cat err.txt)"
python3 - client manifest.json <<'PY'
import hashlib, json, os, sys
root, manifest = sys.argv[1], json.load(open(sys.argv[2], encoding="utf-8"))
listed = {f["path"]: f for f in manifest["files"]}
expected = {}
for folder, _, names in os.walk(root):
    for name in names:
        path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
        if not name.startswith("."):
            expected[path] = hashlib.sha256(open(os.path.join(folder, name), "rb").read()).hexdigest()
if set(listed) != set(expected):
    sys.exit(f"listed {sorted(listed)}, want {sorted(expected)}")
for path, digest in expected.items():
    entry = listed[path]
    if entry["sha256"] != digest or entry["size"] != os.path.getsize(os.path.join(root, path)):
        sys.exit(f"{path}: {entry} does not match the file")
if [f["path"] for f in manifest["files"]] != sorted(listed, key=lambda p: p.encode()):
    sys.exit("paths are not in byte order")
PY
ls "$SCRATCH" | grep -q '^manifest.json\.' && fail "a temporary file was left beside the output"

tool verify manifest.json client >out.txt 2>&1 || fail "verify of an unchanged folder: $(cat out.txt)"
printf 'gelb' >"client/Überall/Ünter/Käse.txt"
printf 'new' >client/extra.bin
status=0; tool verify manifest.json client >out.txt 2>&1 || status=$?
[ "$status" = 1 ] || fail "verify of a changed folder exited $status: $(cat out.txt)"
grep -q 'Überall/Ünter/Käse.txt' out.txt || fail "verify did not name the changed file: $(cat out.txt)"
grep -q 'extra.bin' out.txt || fail "verify did not name the extra file: $(cat out.txt)"
[ "$FAILURES" -gt 0 ] || pass "tolvaren-manifest.exe: make and verify under Wine as expected"
finish
