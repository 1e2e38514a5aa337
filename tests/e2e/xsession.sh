# Shared by the window tests: a private X display (Xvfb) with openbox and the launcher's runs in
# it, over tests/support/testlib.sh (checks, polling, the scratch folder and clean-up of
# everything started here). Source it, then call start_session.
set -uo pipefail
# shellcheck source=../support/testlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/testlib.sh"

scratch_folder shell-e2e
ARTIFACTS=${ARTIFACTS:-$SCRATCH/artifacts}
mkdir -p "$ARTIFACTS"
export NO_AT_BRIDGE=1

# Each script runs its own copies of the programs: a launcher keeps its client folder beside
# itself and lets only one window serve it, and the scripts run side by side.
mkdir -p "$SCRATCH/bin"
for program in LAUNCHER LAUNCHER_NOINDEX LAUNCHER_MINIMISED; do
  if [ -n "${!program:-}" ]; then
    cp "${!program}" "$SCRATCH/bin/" && printf -v "$program" '%s' "$SCRATCH/bin/$(basename "${!program}")"
  fi
done

# start_session [WIDTHxHEIGHT]: the screen's size, 1600x1000 unless given.
start_session() {
  : >"$SCRATCH/display"
  Xvfb -displayfd 5 -screen 0 "${1:-1600x1000}x24" -nolisten tcp 5>"$SCRATCH/display" \
    >"$SCRATCH/xvfb.log" 2>&1 &
  kill_at_exit "$!"
  wait_for 60 test -s "$SCRATCH/display" || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$SCRATCH/display")"
  start_window_manager
}

# (Re)starts openbox and waits until it owns the screen (xprop exits 0 even when the property
# is missing: the window id must be there).
start_window_manager() {
  openbox --sm-disable --replace >>"$SCRATCH/openbox.log" 2>&1 &
  kill_at_exit "$!"
  wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' \
    || { echo "openbox did not start: $(tail -n5 "$SCRATCH/openbox.log")" >&2; exit 1; }
}

# Waits until the window manager manages window WID (it has set WM_STATE). A window it does not
# manage cannot be minimised or raised; this has been seen on loaded machines, so the manager is
# started again once (it takes over the windows already there), and the test says so.
ensure_managed() {
  managed() { xprop -id "$1" WM_STATE | grep -q "window state"; }
  wait_for 10 managed "$1" && return 0
  echo "note: the window manager does not manage window $1 ($(pgrep -a openbox || echo "openbox not running")); starting it again" >&2
  tail -n5 "$SCRATCH/openbox.log" >&2
  start_window_manager
  wait_for 20 managed "$1"
}

# start_launcher EXE [ENV=VALUE...]: runs the program in its own working folder $RUN.
start_launcher() {
  local exe=$1; shift
  RUN=$(mktemp -d "$SCRATCH/run.XXXX")
  (cd "$RUN" && exec env "$@" stdbuf -oL -eL "$exe" >"$RUN/out" 2>"$RUN/err") &
  LAUNCHER_PID=$!
  kill_at_exit "$LAUNCHER_PID"
}

# Waits for the launcher to end and sets EXIT_STATUS.
wait_exit() {
  local limit=$1
  if ! wait_for "$limit" sh -c "! kill -0 $LAUNCHER_PID"; then
    EXIT_STATUS=timeout
    return 1
  fi
  wait "$LAUNCHER_PID"
  EXIT_STATUS=$?
}

main_window() { xdotool search --onlyvisible --name '^Tolvaren Launcher$' 2>/dev/null | head -n1; }
named_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
# geometry WID: sets X Y WIDTH HEIGHT
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
# The log's messages without their date and time stamps.
log_messages() { cut -c21- "$RUN/launcher_debug.log"; }
