#!/usr/bin/env bash
# The main window's page in the real program under Xvfb with openbox, on a data folder that the harness
# filled with the small corpus: the Search view answers a typed first-letter search, a result opens in the
# reader, its line goes on screen, the local server's /viewer draws that line, and the page's security
# policy refuses nothing (the page's console goes to standard output).
#   tests/gui/main_window.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"

PROGRAM=$BUILD/mirevalt
HARNESS=$BUILD/mirevalt-harness
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SMALL=$BUILD/test-corpus/small/packs
TITLE="Velkoran Rere"

[ -f "$SMALL/verses.jsonl" ] && [ -f "$SMALL/base.json" ] || fail "the small corpus is missing: run the browser tests or ../shared/corpus/build $BUILD/test-corpus/small --small"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

echo "== a data folder with the small corpus, made by the harness"
start_display 1400x1000
fresh_home main
mkdir -p "$DATA"
PORT=$(free_port)
printf '{"port": %s, "setup_done": true}' "$PORT" >"$DATA/settings.json"
"$HARNESS" --data-dir "$DATA" --port 0 --load-verses "$SMALL/verses.jsonl" --load-base "$SMALL/base.json" \
  >"$WORK/harness.txt" 2>&1 &
HARNESS_PID=$!
OTHER_PIDS+=($HARNESS_PID)
eventually 60 grep -q '^listening' "$WORK/harness.txt" || fail "the harness did not start: $(cat "$WORK/harness.txt")"
kill "$HARNESS_PID"
wait "$HARNESS_PID" 2>/dev/null || true

echo "== the window shows Search; a typed search, a result and its line"
"$PROGRAM" >"$WORK/out.txt" 2>"$WORK/err.txt" &
OTHER_PIDS+=($!)
window=$(wait_window "$TITLE")
state() { curl -sf "http://127.0.0.1:$PORT/state"; }
eventually 30 state >/dev/null || fail "the local server never answered on port $PORT: $(cat "$WORK/err.txt")"
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
# The page has drawn once the picture has many colours; then a click into the search field, which sits
# at the same place of the 1280 × 820 window on every run. Each key press waits for the page to show what
# the last one did: it is drawn anew and then holds still.
# Pictures of the window's page area only (the title bar has many colours of its own).
page_picture() { import -window root -crop 1100x600+150+250 +repage "$1"; }
page_colours() { convert "$1" -format '%k' info:; }
changed_pixels() { compare -metric AE -fuzz 5% "$1" "$2" null: 2>&1 | awk '{ printf "%d", $1 }'; }
drawn() {
  page_picture "$WORK/page.png"
  [ "$(page_colours "$WORK/page.png")" -ge 20 ]
}
# page_settled: true once two pictures in a row differ in fewer pixels than a blinking caret would make;
# the last picture is then $WORK/page.png.
page_settled() {
  [ ! -f "$WORK/page.png" ] || mv "$WORK/page.png" "$WORK/page-before.png"
  page_picture "$WORK/page.png"
  [ -f "$WORK/page-before.png" ] && [ "$(changed_pixels "$WORK/page-before.png" "$WORK/page.png")" -lt 100 ]
}
# settled_apart_from PICTURE: the page has settled on a picture far from PICTURE (another view, or a list).
settled_apart_from() { page_settled && [ "$(changed_pixels "$1" "$WORK/page.png")" -ge 5000 ]; }
# wait_page_change WHAT: waits for the page to settle on a picture far from the last settled one. Settling
# takes two looks after the change, and on a machine loaded seven times over one look takes 15-25 s.
wait_page_change() {
  cp "$WORK/page.png" "$WORK/page-last.png"
  eventually 120 settled_apart_from "$WORK/page-last.png" ||
    fail "the page never showed $1 (last picture: $(cp "$WORK/page.png" "$SHOTS/main-window-last.png" &&
      echo "$SHOTS/main-window-last.png")); console: $(cat "$WORK/out.txt")"
}
eventually 180 drawn || fail "the page never drew; console: $(cat "$WORK/out.txt"); stderr: $(cat "$WORK/err.txt")"
eventually 60 page_settled || fail "the page never held still; console: $(cat "$WORK/out.txt")"
cp "$WORK/page.png" "$SHOTS/main-window-start.png"
xdotool mousemove --window "$window" 420 200 click 1
# The web view takes mouse and key presses in two queues of their own, so on a busy machine the first keys
# typed can reach the page before the click has put the caret in the field, and go to the page's shortcuts
# instead. Ctrl+K (go to Search) travels with the keys, so the field has the caret before they arrive.
xdotool key --clearmodifiers ctrl+k
xdotool type --delay 60 '<snk'
xdotool key --clearmodifiers Return
wait_page_change "the results of the search"
cp "$WORK/page.png" "$SHOTS/main-window-results.png"
# From the field: the search button, the keyboard button, the kinds, the book, then the first result.
for _ in $(seq 5); do xdotool key --clearmodifiers Tab; done
xdotool key --clearmodifiers Return
wait_page_change "the reader"
xdotool key --clearmodifiers Return
on_screen() { state | python3 -c 'import json,sys; s=json.load(sys.stdin); sys.exit(0 if s["live"]["visible"] and s["verse"] and s["verse"]["id"] == 1 else 1)'; }
eventually 120 on_screen || fail "line 1 never went on screen: $(state | head -c 200); console: $(cat "$WORK/out.txt")"
shot main-window-shown >/dev/null

echo "== /viewer on the local server draws that line"
node "$ROOT/tests/gui/viewer_line.mjs" "http://127.0.0.1:$PORT/viewer" "$(state | python3 -c 'import json,sys; print(json.load(sys.stdin)["verse"]["uni"])')" ||
  fail "the viewer did not draw the line on screen"

echo "== nothing was refused by the page's policy, and the page raised no error"
if grep -Ei 'Content Security Policy|Refused to|Error' "$WORK/out.txt"; then fail "the page's console reported the lines above"; fi
close_window "$window"
echo "PASS"
