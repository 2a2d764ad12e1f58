#!/usr/bin/env bash
# The page's script API in the real web view: the probe program (the real shell and core, with a page of
# checks and a few echo commands of its own) runs twice in one HOME under Xvfb with openbox.
#   tests/gui/page_api.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"

PROBE=$BUILD/mirevalt-shell-probe
CHECKS=(
  api-before-page-scripts secure-context real-command command-error-is-its-text unknown-names json-arguments
  raw-body-and-header answered-on-ui-thread-or-later raw-answer events 40-MiB-round-trip frames-get-no-api
  no-new-windows storage-persists microphone encoders loaded-once
)

# run_probe N: runs the probe until its page is done; its lines are in $WORK/probe-N.txt.
run_probe() {
  local out=$WORK/probe-$1.txt
  "$PROBE" >"$out" 2>"$WORK/probe-$1.err" &
  local pid=$!
  OTHER_PIDS+=($pid)
  wait_exit "$pid" 120
  sed 's/^/  /' "$out"
  [ "$EXIT_STATUS" = 0 ] || fail "probe run $1 ended with status $EXIT_STATUS; stderr: $(tail -n 20 "$WORK/probe-$1.err")"
  ! grep -q '^FAIL' "$out" || fail "probe run $1: $(grep '^FAIL' "$out")"
  local name
  for name in "${CHECKS[@]}"; do
    grep -q "^PASS $name\b" "$out" || fail "probe run $1: no result for $name"
  done
  # The page tried to leave its origin last; it was still there to say so.
  grep -qx 'DONE mirevalt://app/index.html' "$out" || fail "probe run $1: the page left its origin or never finished"
}

start_display 1024x768
start_audio
fresh_home probe

echo "== first run"
run_probe 1
grep -q '^PASS storage-persists runs-before=0$' "$WORK/probe-1.txt" || fail "storage before the first run"

echo "== second run: the page's storage is still there"
run_probe 2
grep -q '^PASS storage-persists runs-before=1$' "$WORK/probe-2.txt" || fail "storage lost between runs"

echo "PASS"
