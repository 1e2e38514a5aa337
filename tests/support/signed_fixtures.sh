#!/usr/bin/env bash
# Makes the signed-update tests' fixtures in OUT with Debian's minisign: two keys (a, b), a client
# of two files, a newer and an older manifest of it, and their signatures in both forms, by
# either key, without a signing time, with an edited trusted comment, for another file name or
# none, and from ahead of the clock (within the launcher's day and far beyond it). The C++ tests
# (also the Windows ones under Wine) only read them.
#   signed_fixtures.sh OUT
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out/files/data"
cd "$out"

for k in a b; do
  minisign -G -W -p "$k.pub" -s "$k.key" >/dev/null
  sed -n 2p "$k.pub" >"$k.line"
done

printf 'signed client 2\n' >files/Tolvaren.exe
printf 'pack of the signed client\n' >files/data/pack.bin
entry() {
  printf '{"path":"%s","size":%d,"sha256":"%s"}' "$1" "$(stat -c %s "files/$1")" \
    "$(sha256sum "files/$1" | cut -d' ' -f1)"
}
printf '{"app":"Tolvaren","version":"2","files":[%s,%s]}\n' \
  "$(entry Tolvaren.exe)" "$(entry data/pack.bin)" >new.json
printf '{"app":"Tolvaren","version":"1","files":[%s]}\n' "$(entry data/pack.bin)" >old.json

sign() {  # KEY MANIFEST SIGNATURE TRUSTED-COMMENT [minisign options]
  minisign -S -s "$1.key" -m "$2" -x "$3" -t "$4" "${@:5}" >/dev/null
}
sign a new.json new.minisig "timestamp:1790000000	file:manifest.php"
sign a new.json legacy.minisig "timestamp:1790000000	file:manifest.php" -l
sign b new.json by-b.minisig "timestamp:1790000000	file:manifest.php"
sign a new.json untimed.minisig "file:manifest.php"
sign a old.json old.minisig "timestamp:1780000000	file:manifest.php"
# What minisign writes by itself: the signing time and the name of the file signed.
cp new.json manifest.php
minisign -S -s a.key -m manifest.php -x default.minisig >/dev/null
rm manifest.php
sign a new.json beta.minisig "timestamp:1790000000	file:manifest-beta.php"
sign a new.json nameless.minisig "timestamp:1790000000"
now=$(date +%s)
sign a new.json ahead.minisig "timestamp:$((now + 3 * 3600))	file:manifest.php"
sign a new.json future.minisig "timestamp:$((now + 3 * 86400))	file:manifest.php"
# The trusted comment moved to a later time without the key: its global signature no longer fits.
sed 's/^trusted comment: timestamp:1790000000/trusted comment: timestamp:1795000000/' \
  new.minisig >edited.minisig
cmp -s new.minisig edited.minisig && { echo "edited.minisig: nothing edited" >&2; exit 1; }
# What minisign itself makes of them.
minisign -Vq -p a.pub -m new.json -x new.minisig
minisign -Vq -p a.pub -m new.json -x legacy.minisig
! minisign -Vq -p a.pub -m new.json -x edited.minisig 2>/dev/null
