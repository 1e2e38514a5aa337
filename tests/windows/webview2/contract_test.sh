#!/usr/bin/env bash
# The stand-in web view holds WebView2's contract against a program that breaks it
# (contract_probe.exe): completions never run inside the call that started them, a call from
# another thread is refused and reported, an object never released is reported when the
# program ends, and a program that keeps the rules leaves no fault.
# Environment: PROBE (contract_probe.exe, the stand-in beside it), WINE_RUN, SOURCE_DIR.
set -euo pipefail
# shellcheck source=../../support/testlib.sh
source "$(dirname "$0")/../../support/testlib.sh"
source "$SOURCE_DIR/demo/demo-lib.sh"

scratch_folder webview-contract --keep-on-failure
export WINEPREFIX=$SCRATCH/prefix
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=wineserver
stop_wine() { "$wineserver" -k 2>/dev/null || true; }
at_exit demo_stop_display
at_exit stop_wine
unset DISPLAY
demo_start_display "$SCRATCH"
export TOLVAREN_WINE_DISPLAY=$DISPLAY

node "$SOURCE_DIR/tests/windows/webview2/relay.mjs" "$SCRATCH/relay" >"$SCRATCH/relay.out" 2>&1 &
kill_at_exit $!
require "the relay listens" wait_for 60 test -s "$SCRATCH/relay/relay.env"
# shellcheck disable=SC1091
source "$SCRATCH/relay/relay.env"
report=$SCRATCH/report.txt
: >"$report"
out=$(cd "$(dirname "$PROBE")" && TOLVAREN_WEBVIEW2_RELAY=127.0.0.1:$RELAY_PORT \
  TOLVAREN_WEBVIEW2_REPORT=$("${WINELOADER:-/usr/lib/wine/wine64}" winepath -w "$report" 2>/dev/null | tr -d '\r') \
  "$WINE_RUN" "$PROBE" 2>"$SCRATCH/probe.err" | tr -d '\r') || true
echo "$out" | sed 's/^/  probe: /'
sed 's/^/  report: /' "$report"

check "the environment's completion comes after its call" grep -qx "environment completion inside its call: no" <<<"$out"
check "the controller's completion comes after its call" grep -qx "controller completion inside its call: no" <<<"$out"
check "the window's thread is answered" grep -qx "the window's thread answers: yes" <<<"$out"
check "another thread gets RPC_E_WRONG_THREAD" grep -qx "another thread is refused: yes" <<<"$out"
check "the call from another thread is reported" \
  grep -qx "fault: ICoreWebView2::Navigate called on another thread than the window's" "$report"
check "the settings never released are reported at the end" \
  grep -qx "fault: alive when the program ended: Settings x1" "$report"
check "nothing else is reported" \
  test "$(grep -c '^fault: ' "$report")" = 2
check "the environment itself was released" grep -qx "trace: environment released" "$report"
finish
