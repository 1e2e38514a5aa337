#!/usr/bin/env bash
# The ways a start can end other than with the page's close button: no index.html in the page
# tree, a web view runtime below the minimum (both answers of its box), the web process dying
# under a shown window, the window manager's close request and the end of the session.
source "$(dirname "$0")/xsession.sh"
start_session

# Real key presses go to the focused window; events sent to a window directly are ignored by GTK.
press_key() { # window key
  xdotool windowactivate --sync "$1" 2>/dev/null
  xdotool windowfocus --sync "$1" 2>/dev/null
  sleep 0.3
  xdotool key --clearmodifiers "$2"
}

# No index.html: the error goes to the log and the process ends with status 1, before any
# window and without the closing line.
start_launcher "$LAUNCHER_NOINDEX"
wait_exit 120 || fail "no-index run did not end"
[ "$EXIT_STATUS" = 1 ] && pass "no index.html: exit 1" || fail "no index.html: exit $EXIT_STATUS"
[ "$(log_messages | tail -n1)" = "the embedded page files hold no index.html" ] \
  && pass "no index.html: logged, no closing line" || fail "no index.html log: $(log_messages | tail -n2)"

# A runtime below the minimum: the box, and either answer fails the start.
for answer in Escape Return; do
  start_launcher "$LAUNCHER" TOLVAREN_TEST_WEBVIEW_RUNTIME=2.38.0
  if wait_for 120 sh -c "xdotool search --onlyvisible --name '^Missing Requirements\$' | grep -q ."; then
    box=$(named_window "Missing Requirements")
    [ "$answer" = Escape ] && import -window "$box" "$ARTIFACTS/missing-requirements.png"
    [ -z "$(main_window)" ] || fail "main window shown beside the runtime box"
    press_key "$box" "$answer"
  else
    fail "no Missing Requirements box"
  fi
  wait_exit 60 || fail "runtime box ($answer) did not end the program"
  [ "$EXIT_STATUS" = 0 ] && pass "old runtime ($answer): exit 0" || fail "old runtime ($answer): exit $EXIT_STATUS"
  has_line "$RUN/err" "Error: web view runtime not installed" && pass "old runtime ($answer): stderr line" \
    || fail "stderr: $(cat "$RUN/err")"
  log_messages | tail -n2 >"$SCRATCH/tail"
  printf '%s\n' "FATAL ERROR: web view runtime not installed" "=== Launcher Closed ===" | diff - "$SCRATCH/tail" >/dev/null \
    && pass "old runtime ($answer): FATAL ERROR then closing line" || fail "log tail: $(cat "$SCRATCH/tail")"
  has_line "$RUN/launcher_debug.log" "web view environment created" && fail "web view created despite the old runtime"
  grep -q "needs the WebKitGTK web view 2.40.0 or newer, and this system has 2.38.0\. Install libwebkit2gtk-4.1-0\.\$" \
    "$RUN/launcher_debug.log" && pass "old runtime ($answer): the log names the version and the package" \
    || fail "no runtime line in the log: $(log_messages | tail -n3)"
done

# The web process dies while the window is up: an error box, then a failure status and no
# closing line, whether the box is answered or the session ends the program (SIGTERM).
for answer in Return TERM; do
  start_launcher "$LAUNCHER"
  wait_for 120 has_line "$RUN/out" "E2E loaded" || fail "page did not load"
  wait_for 60 sh -c "xdotool search --onlyvisible --name '^Tolvaren Launcher\$' | grep -q ."
  web_process=""
  for child in $(pgrep -P "$LAUNCHER_PID"; for p in $(pgrep -P "$LAUNCHER_PID"); do pgrep -P "$p"; done); do
    case "$(cat /proc/"$child"/comm 2>/dev/null)" in WebKitWebProces*) web_process=$child ;; esac
  done
  if [ -z "$web_process" ]; then
    fail "web process not found among $(pgrep -P "$LAUNCHER_PID" | tr '\n' ' ')"
    continue
  fi
  kill -KILL "$web_process"  # JavaScriptCore handles SIGSEGV itself
  if wait_for 60 sh -c "xdotool search --onlyvisible --name '^Error\$' | grep -q ."; then
    box=$(named_window Error)
    if [ "$answer" = Return ]; then
      import -window "$box" "$ARTIFACTS/crash-box.png"
      press_key "$box" Return
    else
      kill -TERM "$LAUNCHER_PID"
    fi
  else
    fail "no error box after the web process died"
  fi
  wait_exit 60 || fail "the program did not end after the crash box ($answer)"
  [ "$EXIT_STATUS" != 0 ] && [ "$EXIT_STATUS" != timeout ] && pass "web process crash ($answer): failure status $EXIT_STATUS" \
    || fail "crash ($answer): exit $EXIT_STATUS"
  has_line "$RUN/launcher_debug.log" "=== Launcher Closed ===" && fail "closing line after a crash ($answer)" \
    || pass "crash ($answer): no closing line"
done

# The window manager's close request (Alt+F4 in openbox) ends the program like QuitLauncher.
start_launcher "$LAUNCHER"
wait_for 120 sh -c "xdotool search --onlyvisible --name '^Tolvaren Launcher\$' | grep -q ." || fail "no window"
WID=$(main_window)
press_key "$WID" alt+F4
wait_exit 60 || fail "close request did not end the program"
[ "$EXIT_STATUS" = 0 ] && [ "$(log_messages | tail -n1)" = "=== Launcher Closed ===" ] \
  && pass "close request: exit 0 with the closing line" || fail "close request: exit $EXIT_STATUS, $(log_messages | tail -n1)"

# MinimiseWindow before the first show: the window appears minimised, never in the normal state.
start_launcher "$LAUNCHER_MINIMISED"
any_window() { xdotool search --name '^Tolvaren Launcher$' 2>/dev/null | head -n1; }
iconic_now() { w=$(any_window); [ -n "$w" ] && xprop -id "$w" WM_STATE | grep -q Iconic; }
wait_for 120 iconic_now && pass "minimised before the first show: appears minimised" \
  || fail "early minimise: $(w=$(any_window); [ -n "$w" ] && xprop -id "$w" WM_STATE)"
[ -z "$(main_window)" ] || fail "early minimise: the window is showing"
kill -TERM "$LAUNCHER_PID"
wait_exit 60 || fail "minimised launcher did not end"

# The end of the session (SIGTERM) closes it the same way.
start_launcher "$LAUNCHER"
wait_for 120 sh -c "xdotool search --onlyvisible --name '^Tolvaren Launcher\$' | grep -q ." || fail "no window"
kill -TERM "$LAUNCHER_PID"
wait_exit 60 || fail "SIGTERM did not end the program"
[ "$EXIT_STATUS" = 0 ] && [ "$(log_messages | tail -n1)" = "=== Launcher Closed ===" ] \
  && pass "SIGTERM: exit 0 with the closing line" || fail "SIGTERM: exit $EXIT_STATUS, $(log_messages | tail -n1)"
finish
