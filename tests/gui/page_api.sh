#!/usr/bin/env bash
# The page's script API in the real web view, and second windows: the probe program (the real shell and
# core, with a page of checks and a few commands of its own) runs twice in one HOME under Xvfb with
# openbox. Its page opens a second window on a loopback page, which must get no script API; the program
# must go on while that window is open and end with status 0 when it closes.
#   tests/gui/page_api.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"

PROBE=$BUILD/mirevalt-shell-probe
CHECKS=(
  api-before-page-scripts secure-context real-command command-error-is-its-text unknown-names json-arguments
  raw-body-and-header answered-on-ui-thread-or-later raw-answer events 40-MiB-round-trip frames-get-no-api
  no-new-windows storage-persists microphone encoders monitors second-windows loaded-once
  workers-and-worklets listen-capture reloaded-after-web-process-ended
)
VIEWER_TITLE="Velkoran Rere: sangat screen"

no_window() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null; }
finished() { grep -q '^DONE' "$1" || ! kill -0 "$2" 2>/dev/null; }
full_screen() { [[ $(xprop -id "$1" _NET_WM_STATE) == *_NET_WM_STATE_FULLSCREEN* ]]; }
covers_screen() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  [ "$X,$Y,$WIDTH,$HEIGHT" = 0,0,1024,768 ]
}

# run_probe N: runs the probe until its page is done; its lines are in $WORK/probe-N.txt.
run_probe() {
  local out=$WORK/probe-$1.txt
  : >"$WORK/viewer.log"
  "$PROBE" >"$out" 2>"$WORK/probe-$1.err" &
  local pid=$!
  OTHER_PIDS+=($pid)
  eventually 300 finished "$out" "$pid" || true
  sed 's/^/  /' "$out"
  ! grep -q '^FAIL' "$out" || fail "probe run $1: $(grep '^FAIL' "$out"); stderr: $(tail -n 20 "$WORK/probe-$1.err")"
  local name
  for name in "${CHECKS[@]}"; do
    grep -q "^PASS $name\b" "$out" || fail "probe run $1: no result for $name; stderr: $(tail -n 20 "$WORK/probe-$1.err")"
  done
  # The page tried to leave its origin last; it was still there to say so.
  grep -qx 'DONE mirevalt://app/index.html' "$out" || fail "probe run $1: the page left its origin or never finished"

  # The main window is closed now; the sangat screen is still open, full screen, alone, without the API.
  local viewer
  viewer=$(wait_window "$VIEWER_TITLE")
  [ "$(xdotool search --onlyvisible --name "^$VIEWER_TITLE\$" | wc -l)" = 1 ] || fail "more than one sangat-screen window"
  eventually 60 no_window "spare window" || fail "the closed window is still there"
  eventually 60 no_window "Velkoran Rere" || fail "the main window is still there"
  eventually 60 grep -q '^/report' "$WORK/viewer.log" ||
    fail "the second window's page never reported; requests: $(tr '\n' ' ' <"$WORK/viewer.log")"
  grep -qx "/report?api=undefined&ipc=refused" "$WORK/viewer.log" || fail "second window: $(cat "$WORK/viewer.log")"
  [ "$(grep -c '^COUNTED' "$out")" = 2 ] || fail "a command ran for the second window's page"
  eventually 60 full_screen "$viewer" || fail "sangat screen not full screen: $(xprop -id "$viewer" _NET_WM_STATE)"
  eventually 60 covers_screen "$viewer" || fail "sangat screen at $(xdotool getwindowgeometry "$viewer")"
  shot "sangat-screen-$1" >/dev/null
  kill -0 "$pid" 2>/dev/null || fail "the program ended while a window was open"

  close_window "$viewer"
  wait_exit "$pid" 60 "$WORK/probe-$1.err"
  [ "$EXIT_STATUS" = 0 ] || fail "probe run $1 ended with status $EXIT_STATUS; stderr: $(tail -n 20 "$WORK/probe-$1.err")"
}

start_display 1024x768
start_audio
fresh_home probe
python3 "$(dirname "$0")/viewer_server.py" "$WORK/viewer.port" "$WORK/viewer.log" &
OTHER_PIDS+=($!)
eventually 60 test -s "$WORK/viewer.port" || fail "the viewer page's server did not start"
export PROBE_VIEWER_URL=http://127.0.0.1:$(cat "$WORK/viewer.port")/viewer

echo "== first run"
run_probe 1
grep -q '^PASS storage-persists runs-before=0$' "$WORK/probe-1.txt" || fail "storage before the first run"

echo "== second run: the page's storage is still there"
run_probe 2
grep -q '^PASS storage-persists runs-before=1$' "$WORK/probe-2.txt" || fail "storage lost between runs"

echo "PASS"
