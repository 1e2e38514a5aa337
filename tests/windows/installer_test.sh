#!/usr/bin/env bash
# The Windows installer (packaging/windows/tolvaren-launcher.wxs through cmake/windows-msi.cmake)
# built from this build's programs and run by Wine's own Windows Installer (msiexec), in a prefix
# of the test's own. Groups: the build (no word from wixl, the tables, the properties, the
# summary, the product code by version), the signature (a throwaway certificate made here), an
# older version installed without the desktop shortcut, the major upgrade over it (the programs
# replaced, client\ and the log kept), the shortcuts and the installed-programs entry, the
# installed launcher's start (its runtime box, read and answered by box_driver.exe under Xvfb),
# the uninstall (what the package laid down gone, client\ and the log kept), a per-machine
# install refused.
# Environment: BUILD_DIR, SOURCE_DIR, VERSION (the project's), ICON (the launcher's .ico),
# BOX_DRIVER, WINE_RUN.
# shellcheck disable=SC2153  # VERSION, ICON: from the environment, beside the local names
set -uo pipefail
# shellcheck source=wine_session.sh
source "$(dirname "$0")/wine_session.sh"

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; return 1; fi
}
# expect NAME: after a compound condition, the verdict on its status.
expect() { if [ "$?" = 0 ]; then pass "$1"; else fail "$1"; return 1; fi; }

for tool in wixl msiinfo osslsigncode openssl Xvfb; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup installs it)"; exit 1; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-msi.XXXXXX")
# Wine links the prefix's desktop to the home folder's, and its menu builder writes launchers
# into the home folder: both stay in the scratch folder.
export HOME=$scratch/home
mkdir -p "$HOME/Desktop"
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
wine_loader=/usr/lib/wine/wine64
[ -x "$wine_loader" ] || wine_loader=wine
cleanup() {
  wine_session_end
  rm -rf "$scratch"
}
trap cleanup EXIT
# A session of its own from the prefix's first program on: the launcher's box needs a display.
wine_session "$scratch" 1280x800x24 || exit 1

to_windows() { WINEPREFIX=$WINEPREFIX "$wine_loader" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
to_unix() { WINEPREFIX=$WINEPREFIX "$wine_loader" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
msiexec() { "$WINE_RUN" msiexec "$@" >/dev/null 2>&1; }
reg_query() { "$WINE_RUN" reg query "$@" 2>/dev/null | tr -d '\r'; }
reg_key_exists() { "$WINE_RUN" reg query "$1" >/dev/null 2>&1; }
# reg_value KEY NAME: the value's data, as reg query prints it.
reg_value() { reg_query "$1" /v "$2" | awk -v n="$2" '$1 == n { sub(/^[ \t]*[^ \t]+[ \t]+REG_[A-Z_]+[ \t]*/, ""); print; exit }'; }

# ---- the packages -----------------------------------------------------------------------------
# The product's package, signed with a throwaway code-signing certificate as an operator signs
# with theirs; an older version and a rebuild of this one, both from placeholder files.
work=$scratch/work
mkdir -p "$work"
(
  cd "$work" || exit 1
  umask 077
  openssl rand -hex 16 >password
  for name in signer stranger; do
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tolvaren test $name" \
      -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
      -keyout "$name.key" -out "$name.pem" 2>/dev/null
  done
  openssl pkcs12 -export -inkey signer.key -in signer.pem -out signer.p12 -passout file:password
) || { echo "could not make the test certificate"; exit 1; }

build() {  # build NAME VERSION (BUILD_DIR=... | STAGE=...) [-DSIGN...]
  local name=$1 version=$2
  shift 2
  cmake -DVERSION="$version" -DICON="$ICON" -DOUTPUT="$work/$name.msi" -DWORK="$work/$name" \
    "$@" -P "$SOURCE_DIR/cmake/windows-msi.cmake" >"$work/$name.out" 2>&1
}
check "build: the product's package, signed" \
  build product "$VERSION" -DBUILD_DIR="$BUILD_DIR" -DSIGN_PKCS12="$work/signer.p12" \
  -DSIGN_PASSWORD_FILE="$work/password" || cat "$work/product.out"
stage=$work/product/stage
placeholders=$work/placeholders
mkdir -p "$placeholders"
(cd "$stage" && find . -type f) | while read -r file; do
  mkdir -p "$placeholders/$(dirname "$file")"
  echo "placeholder of $file in an older version" >"$placeholders/$file"
done
check "build: an older version" build older 0.9.0 -DSTAGE="$placeholders" || cat "$work/older.out"
check "build: this version again, from other files" build rebuilt "$VERSION" -DSTAGE="$placeholders" ||
  cat "$work/rebuilt.out"
# Any wixl warning fails the build: a source it can only warn about is refused.
mkdir -p "$work/bogus/packaging/windows" "$work/bogus/cmake"
sed 's/<Package /<Package Bogus="1" /' "$SOURCE_DIR/packaging/windows/tolvaren-launcher.wxs" \
  >"$work/bogus/packaging/windows/tolvaren-launcher.wxs"
cp "$SOURCE_DIR/cmake/windows-msi.cmake" "$work/bogus/cmake/"
cmake -DVERSION="$VERSION" -DICON="$ICON" -DOUTPUT="$work/bogus.msi" -DWORK="$work/bogus-work" \
  -DSTAGE="$placeholders" -P "$work/bogus/cmake/windows-msi.cmake" >"$work/bogus.out" 2>&1
grep -q "wixl failed or warned" "$work/bogus.out" && [ ! -e "$work/bogus.msi" ]
expect "build: a wixl warning fails it, no package left"

product=$work/product.msi
older=$work/older.msi
# Without the packages the rest tells nothing.
if [ ! -f "$product" ] || [ ! -f "$older" ] || [ ! -f "$work/rebuilt.msi" ]; then
  echo "installer under Wine: $failures failed, the packages not built"
  exit 1
fi
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v p="$2" '$1 == p { print $2 }'; }
tables=$(msiinfo tables "$product" 2>/dev/null)
missing=
for table in File Component Feature FeatureComponents Directory Shortcut Registry RemoveFile Upgrade \
  Property Icon Media InstallExecuteSequence LaunchCondition; do
  grep -qx "$table" <<<"$tables" || missing+=" $table"
done
check "tables: the expected ones present" [ -z "$missing" ] || echo "missing:$missing"
files=$(msiinfo export "$product" File | tr -d '\r' | tail -n +4 | cut -f3 | sed 's/^[^|]*|//' | sort)
staged=$(cd "$stage" && find . -type f -printf '%f\n' | sort)
check "files: the package carries exactly the zip's files" [ "$files" = "$staged" ] ||
  diff <(echo "$files") <(echo "$staged")
product_code=$(property "$product" ProductCode)
upgrade_code=$(property "$product" UpgradeCode)
named="$(property "$product" ProductName)|$(property "$product" ProductVersion)|$(property "$product" Manufacturer)"
check "properties: name, version, manufacturer" [ "$named" = "Tolvaren Launcher|$VERSION|Tolvaren" ] || echo "$named"
[ -z "$(property "$product" ALLUSERS)" ] && [ "$(property "$product" ARPNOMODIFY)" = 1 ] &&
  [ "$(property "$product" ARPPRODUCTICON)" = tolvaren.ico ]
expect "properties: per user (no ALLUSERS), no modify or repair, the icon"
check "properties: the same version gives the same product code" \
  [ "$(property "$work/rebuilt.msi" ProductCode)" = "$product_code" ]
[ "$(property "$older" ProductCode)" != "$product_code" ] &&
  [ "$(property "$older" UpgradeCode)" = "$upgrade_code" ]
expect "properties: another version another product code, the same upgrade code"
check "upgrade table: the older versions of the upgrade code removed" \
  grep -qP "^\Q$upgrade_code\E\t\t$VERSION\t\t1\t\tWIX_UPGRADE_DETECTED" <(msiinfo export "$product" Upgrade | tr -d '\r')
summary=$(msiinfo suminfo "$product" 2>/dev/null)
grep -qx "Template: x64;1033" <<<"$summary" && grep -qx "Author: Tolvaren" <<<"$summary"
expect "summary: x64, English, by Tolvaren"
# Word count 10: compressed (2) and no elevation needed (8).
check "summary: compressed, installs without elevation" grep -qx "Source: 10 (a)" <<<"$summary" || echo "$summary"

# ---- the signature ----------------------------------------------------------------------------
verify() { osslsigncode verify -CAfile "$2" -in "$1" >"$work/verify.out" 2>&1; }
check "signature: the package verifies against the signer's certificate" verify "$product" "$work/signer.pem" ||
  cat "$work/verify.out"
check "signature: the launcher in it too" verify "$stage/tolvaren-launcher.exe" "$work/signer.pem"
! verify "$product" "$work/stranger.pem"
expect "signature: not against another certificate"
! verify "$older" "$work/signer.pem"
expect "signature: the older, unsigned package has none"

# ---- an older version, without the desktop shortcut ---------------------------------------------
"$WINE_RUN" cmd /c echo >/dev/null 2>&1   # the prefix, made once
local_app_data=$(to_unix "$("$WINE_RUN" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
app_data=$(to_unix "$("$WINE_RUN" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")
folder="$local_app_data/Programs/Tolvaren Launcher"
start_menu="$app_data/Microsoft/Windows/Start Menu/Programs/Tolvaren Launcher.lnk"
desktop="$HOME/Desktop/Tolvaren Launcher.lnk"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall'
# arp_entries: the installed products of our upgrade code's name, as "code version" lines, from
# both hives (Windows keeps a per-user product's entry in HKCU, Wine's msi in HKLM).
arp_entries() {
  local hive
  for hive in HKCU HKLM; do
    reg_query "$hive\\$uninstall_key" /s | awk '
      /^HKEY_/ { key = $0; sub(/.*\\/, "", key) }
      $1 == "DisplayName" && /Tolvaren Launcher/ { named[key] = 1 }
      $1 == "DisplayVersion" { version[key] = $3 }
      END { for (k in named) print k, version[k] }'
  done | sort -u
}

check "older: installed" msiexec /i "$(to_windows "$older")" /qn ADDLOCAL=Launcher
check "older: its files in %LOCALAPPDATA%\\Programs\\Tolvaren Launcher" \
  grep -q "placeholder" "$folder/tolvaren-launcher.exe"
[ -f "$start_menu" ] && [ ! -e "$desktop" ]
expect "older: the Start menu shortcut, no desktop shortcut"
mkdir -p "$folder/client/Data"
echo "the game" >"$folder/client/Data/game.dat"
echo "an earlier start" >"$folder/launcher_debug.log"

# ---- the upgrade --------------------------------------------------------------------------------
check "upgrade: installed over the older version" msiexec /i "$(to_windows "$product")" /qn
replaced=yes
while read -r file; do cmp -s "$stage/$file" "$folder/$file" || { replaced=no; echo "not replaced: $file"; }; done \
  < <(cd "$stage" && find . -type f)
check "upgrade: every program file replaced by the new version's" [ "$replaced" = yes ]
check "upgrade: client\\ kept" grep -qx "the game" "$folder/client/Data/game.dat"
check "upgrade: launcher_debug.log kept" grep -qx "an earlier start" "$folder/launcher_debug.log"
check "upgrade: one installed-programs entry, the new version" \
  [ "$(arp_entries)" = "$product_code $VERSION" ] || arp_entries
check "upgrade: the installed launcher's signature verifies" verify "$folder/tolvaren-launcher.exe" "$work/signer.pem"
! msiexec /i "$(to_windows "$older")" /qn && [ "$(arp_entries)" = "$product_code $VERSION" ] &&
  cmp -s "$stage/tolvaren-launcher.exe" "$folder/tolvaren-launcher.exe"
expect "downgrade: the older package refused, the new version left as it was"

# ---- the shortcuts and the entry ----------------------------------------------------------------
link=$(python3 "$SOURCE_DIR/tests/windows/lnk_target.py" "$start_menu" 2>&1)
field() { sed -n "s/^$1: //p" <<<"$link"; }
check "Start menu: the shortcut starts the installed launcher" \
  [ "$(to_unix "$(field target)")" = "$folder/tolvaren-launcher.exe" ] || echo "$link"
[ "$(to_unix "$(field workdir)" | sed 's:/$::')" = "$folder" ]
expect "Start menu: in the launcher's folder (the log lands there)"
icon=$(to_unix "$(field icon)")
check "Start menu: the program's icon" cmp -s "$icon" "$ICON"
desktop_link=$([ -f "$desktop" ] && python3 "$SOURCE_DIR/tests/windows/lnk_target.py" "$desktop")
grep -qxF "target: $(to_windows "$folder/tolvaren-launcher.exe")" <<<"$desktop_link"
expect "desktop: the shortcut of a default install"
arp_key=HKCU\\$uninstall_key\\$product_code
[ -n "$(reg_value "$arp_key" DisplayName)" ] || arp_key=HKLM\\$uninstall_key\\$product_code
entry="$(reg_value "$arp_key" DisplayName)|$(reg_value "$arp_key" DisplayVersion)|$(reg_value "$arp_key" Publisher)"
check "entry: name, version, publisher" [ "$entry" = "Tolvaren Launcher|$VERSION|Tolvaren" ] || echo "$entry"
[ "$(reg_value "$arp_key" NoModify)" = 0x1 ] && [ "$(reg_value "$arp_key" NoRepair)" = 0x1 ] &&
  grep -qiF "msiexec.exe /x$product_code" <<<"$(reg_value "$arp_key" UninstallString)"
expect "entry: no modify, no repair, removed by msiexec /x"
display_icon=$(reg_value "HKCU\\$uninstall_key\\$product_code" DisplayIcon)
check "entry: DisplayIcon, the installed launcher's icon" \
  [ "$display_icon" = "$(to_windows "$folder/tolvaren-launcher.exe"),0" ]
# The product is registered per user: its key under the user's Installer\Products, named by the
# packed product code, holds the icon that the installed-programs list shows.
packed=$(python3 -c 'import sys
g = sys.argv[1].strip("{}").split("-")
pairs = [p[i + 1] + p[i] for p in g[3:] for i in range(0, len(p), 2)]
print("".join([g[0][::-1], g[1][::-1], g[2][::-1]] + pairs))' "$product_code")
product_icon=$(to_unix "$(reg_value "HKCU\\Software\\Microsoft\\Installer\\Products\\$packed" ProductIcon)")
[ -n "$product_icon" ] && cmp -s "$product_icon" "$ICON"
expect "entry: registered per user, with the product's icon"
! reg_key_exists "HKLM\\Software\\Classes\\Installer\\Products\\$packed"
expect "entry: not registered per machine"

# ---- the installed launcher starts --------------------------------------------------------------
# Through the Start menu shortcut, as a player starts it: Wine has no WebView2 runtime, so the
# launcher's runtime check shows its box, which the driver answers with Cancel.
# (start.exe does not wait for a program started through a shortcut: the log's closing line
# tells when the launcher has ended.)
report="no shortcut"
if [ -f "$start_menu" ]; then
  timeout 30 "$WINE_RUN" start /unix "$start_menu" >/dev/null 2>&1
  report=$(timeout 90 "$WINE_RUN" "$BOX_DRIVER" "Missing Requirements" cancel 60 2>/dev/null | tr -d '\r')
fi
for _ in $(seq 1 300); do
  grep -q "=== Launcher Closed ===" "$folder/launcher_debug.log" && break
  sleep 0.1
done
check "start: the runtime box of the installed launcher" grep -q "^text: The WebView2 runtime is required" <<<"$report" || echo "$report"
grep -qx "FATAL ERROR: WebView2 runtime not installed" <(sed -E 's/^[0-9\/]+ [0-9:]+ //' "$folder/launcher_debug.log") &&
  grep -qx "an earlier start" "$folder/launcher_debug.log"
expect "start: its log in the launcher's folder, after the earlier lines"

# ---- the uninstall ------------------------------------------------------------------------------
check "uninstall: msiexec /x" msiexec /x "$product_code" /qn
left=$(cd "$folder" && find . -type f | sort)
check "uninstall: only client\\ and the log left in the folder" \
  [ "$left" = "$(printf '%s\n' ./client/Data/game.dat ./launcher_debug.log)" ] || echo "$left"
check "uninstall: LICENSES\\ removed" [ ! -e "$folder/LICENSES" ]
[ ! -e "$start_menu" ] && [ ! -e "$desktop" ]
expect "uninstall: the shortcuts removed"
check "uninstall: no installed-programs entry" [ -z "$(arp_entries)" ]
! reg_key_exists 'HKCU\Software\Tolvaren\Tolvaren Launcher'
expect "uninstall: the launcher's registry key removed"

# ---- a per-machine install is refused -----------------------------------------------------------
! msiexec /i "$(to_windows "$product")" /qn ALLUSERS=1 && [ ! -e "$folder/tolvaren-launcher.exe" ] &&
  [ -z "$(arp_entries)" ]
expect "per machine: ALLUSERS=1 refused, nothing installed"

[ "$failures" = 0 ] && echo "installer under Wine: all passed" || echo "installer under Wine: $failures failed"
[ "$failures" = 0 ]
