#!/usr/bin/env bash
# The Debian package of a build configured with TOLVAREN_LAYOUT=packaged: cpack makes it,
# lintian accepts it without errors, its menu entry and AppStream data validate, it holds what a
# system-wide install needs, and the program unpacked from it runs under Xvfb against the demo
# game server: the client lands in the user's XDG data folder, the log in the state folder,
# nothing is written beside the program.
# Environment: BUILD_DIR, MANIFEST_TOOL, IPCONNECT, SOURCE_DIR, ARTIFACTS.
set -euo pipefail
# shellcheck source=../support/testlib.sh
source "$(dirname "$0")/../support/testlib.sh"
source "$SOURCE_DIR/demo/demo-lib.sh"

port=${IPCONNECT##*:}
mkdir -p "$ARTIFACTS"
scratch_folder deb --keep-on-failure
at_exit demo_stop_display
at_exit demo_stop_nginx

# ---- the package ------------------------------------------------------------------------------
(cd "$SCRATCH" && cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$SCRATCH/pkg" >"$SCRATCH/cpack.log" 2>&1) \
  || { cat "$SCRATCH/cpack.log" >&2; exit 1; }
deb=$(ls "$SCRATCH"/pkg/tolvaren-launcher_*.deb)
require "cpack made $(basename "$deb")" test -f "$deb"

lintian --tag-display-limit 0 "$deb" >"$SCRATCH/lintian.txt" 2>&1 || true
cp "$SCRATCH/lintian.txt" "$ARTIFACTS/lintian.txt"
no_lintian_errors() { ! grep '^E: ' "$SCRATCH/lintian.txt" >&2; }  # shows the errors
check "lintian reports no errors" no_lintian_errors
grep '^[WI]: ' "$SCRATCH/lintian.txt" | sed 's/^/  lintian: /' || true

depends=$(dpkg-deb -f "$deb" Depends)
has_depends() { local lib; for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libssl3 libsodium23 zlib1g; do
  grep -q "\b$lib\b" <<<"$depends" || { echo "  Depends lacks $lib: $depends" >&2; return 1; }; done; }
check "the runtime dependencies come from the program's libraries" has_depends
description=$(dpkg-deb -f "$deb" Description)
check "the description is the summary and lines of text" test "$(head -n 1 <<<"$description")" = \
  "updates and starts the online game Tolvaren" -a -z "$(tail -n +2 <<<"$description" | grep -v '^ [A-Za-z(]')"
check "the package names its home page and maintainer" test "$(dpkg-deb -f "$deb" Homepage Maintainer)" = \
  "$(printf 'Homepage: %s\nMaintainer: %s' https://play.tolvaren.net/ 'Tolvaren <launcher@tolvaren.net>')"

listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort)
want=$(printf '%s\n' usr/bin/tolvaren-launcher \
  usr/share/applications/net.tolvaren.Launcher.desktop \
  usr/share/doc/tolvaren-launcher/changelog.gz usr/share/doc/tolvaren-launcher/copyright \
  usr/share/icons/hicolor/scalable/apps/tolvaren-launcher.svg \
  usr/share/man/man1/tolvaren-launcher.1.gz usr/share/metainfo/net.tolvaren.Launcher.metainfo.xml
  for s in 16 22 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${s}x${s}/apps/tolvaren-launcher.png"; done)
want=$(sort <<<"$want")
listing_as_wanted() { [ "$listing" = "$want" ] || { diff <(echo "$want") <(echo "$listing") >&2; return 1; }; }
check "the package holds the program, its entry, icons, metadata, manual and documents" listing_as_wanted

root=$SCRATCH/root
dpkg-deb -x "$deb" "$root"
check "desktop-file-validate accepts the menu entry" \
  desktop-file-validate "$root/usr/share/applications/net.tolvaren.Launcher.desktop"
check "appstreamcli accepts the metainfo" \
  appstreamcli validate --no-net "$root/usr/share/metainfo/net.tolvaren.Launcher.metainfo.xml"
check "the entry starts the program by name" \
  grep -qx 'Exec=tolvaren-launcher' "$root/usr/share/applications/net.tolvaren.Launcher.desktop"
check "the copyright file names what the program carries (React, nlohmann/json)" sh -c \
  'grep -q "^Comment: React 18" "$1" && grep -q "^Comment: nlohmann/json" "$1"' _ "$root/usr/share/doc/tolvaren-launcher/copyright"
check "the icons are the sizes they say" test "$(identify -format '%wx%h' \
  "$root/usr/share/icons/hicolor/48x48/apps/tolvaren-launcher.png")" = 48x48

# ---- the program from the package, as a user with a fresh home -------------------------------
require "nginx serves the demo content on 127.0.0.1:$port" \
  demo_start_server "$SCRATCH" "$port" "$MANIFEST_TOOL"
unset DISPLAY XDG_DATA_HOME XDG_STATE_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
demo_start_display "$SCRATCH"

export HOME=$SCRATCH/home
mkdir -p "$HOME" "$SCRATCH/work"
touch "$SCRATCH/before"
sleep 1
(cd "$SCRATCH/work" && exec "$root/usr/bin/tolvaren-launcher" >"$SCRATCH/stdout.txt" 2>"$SCRATCH/stderr.txt") &
launcher_pid=$!
kill_at_exit "$launcher_pid"
wid=$(demo_find_window "$launcher_pid" 120) || true
require "the window shows" test -n "$wid"
demo_place_window "$wid"

client=$HOME/.local/share/tolvaren/client
state=$HOME/.local/state/tolvaren
started=$client/tolvaren-started.log
press_until_started() {
  local tries
  for tries in 1 2 3 4 5 6; do
    demo_press_start "$wid"
    wait_for 40 test -s "$started" && return 0
  done
  return 1
}
require "GAME START installs the client and starts the game" press_until_started
demo_screenshot "$wid" "$ARTIFACTS/deb-launched.png"
check "the client is in the XDG data folder and verifies" \
  "$MANIFEST_TOOL" verify --ignore-extra "$SCRATCH/www/client/manifest.php" "$client"
mode() { stat -c %a "$1"; }
check "the folders the launcher made are private (0700)" test "$(mode "$HOME/.local/share/tolvaren")$(mode "$client")$(mode "$state")" = 700700700
check "the log is in the XDG state folder" grep -q "=== Tolvaren Launcher Starting ===" "$state/launcher_debug.log"
check "nothing is written in the working folder" test -z "$(ls -A "$SCRATCH/work")"
check "nothing is written beside the program" test -z "$(find "$root" -newer "$SCRATCH/before" -print -quit)"

# A second start for the same user ends at once and leaves the window to the first.
second=0
(cd "$SCRATCH/work" && timeout 60 "$root/usr/bin/tolvaren-launcher" >"$SCRATCH/second.txt" 2>&1) || second=$?
check "a second start ends with status 0" test "$second" = 0
check "the first launcher runs on" kill -0 "$launcher_pid"
finish
