# shellcheck shell=bash
# The shell tests' common helpers: reporting checks and the tally that decides the exit status,
# polling with a time limit, a scratch folder and what is torn down at exit. Source it from
# bash; it sets no shell options and works under `set -euo pipefail`. Sourcing it again does
# nothing.
#
#   pass MESSAGE...                  prints "ok: MESSAGE"
#   fail MESSAGE...                  prints "FAIL: MESSAGE" on standard error and counts it; the
#                                    test goes on
#   fail_now MESSAGE...              fail, then end the test at once (status 1)
#   check DESCRIPTION COMMAND...     pass or fail by the command's status; returns 0 either way,
#                                    so that a failed check does not end a `set -e` script
#   require DESCRIPTION COMMAND...   the same, but a failure ends the test at once: what follows
#                                    depends on it
#   finish                           the tally, last: "N check(s) failed" and status 1, or
#                                    "all checks passed"
#   wait_for SECONDS COMMAND...      runs the command (its output dropped) every 0.2 s until it
#                                    succeeds; status 1 when it has not within SECONDS
#   has_line FILE TEXT               whether FILE holds TEXT (as it is, not a pattern)
#   lines_in_order FILE TEXT...      whether FILE holds each TEXT (as it is) on a line after the
#                                    one before; carriage returns are dropped first, so that a
#                                    Windows program's output reads as a Linux program's; each
#                                    TEXT missing is named on standard error
#   scratch_folder NAME [--keep-on-failure]
#                                    a new folder, its path in $SCRATCH, removed at exit;
#                                    with --keep-on-failure kept (and named) when the test fails
#   kill_at_exit PID...              ends these background jobs of the script at exit and waits
#                                    for them; one already waited for is left alone (its number
#                                    may belong to another process by then)
#   at_exit COMMAND                  runs COMMAND (a function or program, no arguments) at exit,
#                                    after the processes have ended and before the scratch
#                                    folder goes; the last one given runs first
# A script that sources this file leaves the EXIT trap to it: at_exit takes its own steps.

[ -z "${TESTLIB_LOADED:-}" ] || return 0
TESTLIB_LOADED=1

FAILURES=0
TESTLIB_SCRATCH=
TESTLIB_KEEP_SCRATCH=
TESTLIB_PIDS=()
TESTLIB_AT_EXIT=()

pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*" >&2; FAILURES=$((FAILURES + 1)); }
fail_now() { fail "$@"; finish; }

finish() {
  if [ "$FAILURES" -gt 0 ]; then
    echo "$FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

check() {
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

require() {
  local what=$1; shift
  if "$@"; then pass "$what"; else fail_now "$what"; fi
}

# The time limits are generous: a loaded 2-core machine can take long to start a web view.
wait_for() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

has_line() { grep -qF -- "$2" "$1"; }

lines_in_order() {
  local file=$1; shift
  local at=0 want n
  for want in "$@"; do
    n=$(tr -d '\r' <"$file" | tail -n +"$((at + 1))" | grep -n -F -m1 -- "$want" | cut -d: -f1) || true
    [ -n "$n" ] || { echo "  missing in order: $want" >&2; return 1; }
    at=$((at + n))
  done
}

scratch_folder() {
  SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-$1.XXXXXX")
  TESTLIB_SCRATCH=$SCRATCH TESTLIB_KEEP_SCRATCH=${2:-}
  trap testlib_exit EXIT
}

kill_at_exit() {
  TESTLIB_PIDS+=("$@")
  trap testlib_exit EXIT
}

at_exit() {
  TESTLIB_AT_EXIT=("$1" "${TESTLIB_AT_EXIT[@]}")
  trap testlib_exit EXIT
}

testlib_exit() {
  local status=$? pid step running alive=()
  running=" $(jobs -p | tr '\n' ' ') "
  for pid in "${TESTLIB_PIDS[@]}"; do
    if [[ $running == *" $pid "* ]]; then alive+=("$pid"); fi
  done
  for pid in "${alive[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${alive[@]}"; do wait "$pid" 2>/dev/null || true; done
  for step in "${TESTLIB_AT_EXIT[@]}"; do "$step" || true; done
  [ -n "$TESTLIB_SCRATCH" ] || return 0
  if [ "$status" != 0 ] && [ "$TESTLIB_KEEP_SCRATCH" = --keep-on-failure ]; then
    echo "kept for inspection: $TESTLIB_SCRATCH" >&2
  else
    rm -rf "$TESTLIB_SCRATCH"
  fi
}
