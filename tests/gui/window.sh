#!/usr/bin/env bash
# The real program under Xvfb with openbox: the main window, its fit to the screen, the data folder, the
# page's content, zoom keys and dropped files that change nothing, and the exit when the window closes.
#   tests/gui/window.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"

PROGRAM=$BUILD/mirevalt
TITLE="Velkoran Rere"

start_program() {
  "$PROGRAM" >"$WORK/out.txt" 2>"$WORK/err.txt" &
  PROGRAM_PID=$!
  OTHER_PIDS+=($PROGRAM_PID)
}

# Waits until the page has drawn something and stopped changing, and answers the screenshot. Whatever
# the page shows, it has text: many colours, none covering nearly everything. Unchanged over four shots
# (2 s), since an overlay scroll bar stays fully drawn for about a second after the pointer last moved.
wait_page() {
  local i picture previous="" same=0
  for i in $(seq 120); do
    picture=$(shot "$1")
    if [ -n "$previous" ] && [ "$(compare -metric AE "$previous" "$picture" null: 2>&1 || true)" = 0 ]; then
      same=$((same + 1))
    else
      same=0
    fi
    if [ "$same" -ge 4 ] && [ "$(colours "$picture")" -ge 20 ] && [ "$(top_colour_share "$picture")" -lt 98 ]; then
      echo "$picture"
      return 0
    fi
    cp "$picture" "$WORK/previous.png"
    previous=$WORK/previous.png
    sleep 0.5
  done
  fail "the page shows nothing, or never settles (see $picture; stderr: $(cat "$WORK/err.txt"))"
}

colours() { convert "$1" -format '%k' info:; }
top_colour_share() {
  convert "$1" -format %c histogram:info:- | sort -rn | head -n1 |
    awk -v total="$(convert "$1" -format '%[fx:w*h]' info:)" '{ printf "%d", $1 * 100 / total }'
}

# Drawn anew (the window hidden and shown), the page may come out with a column of edge pixels up to 14 of
# 255 levels from the drawing before (the panel's right edges under the first-run dialog's backdrop): pixels
# within 10 % are the same. A page zoomed, replaced or showing a dropped file's text differs far more.
same_picture() {
  local diff
  diff=$(compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 || true)
  [ "$diff" = 0 ] || fail "$3: $diff pixels differ ($1, $2)"
}

close_and_expect_exit_0() {
  close_window "$1"
  wait_exit "$PROGRAM_PID" 20 "$WORK/err.txt"
  [ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after the window closed; stderr: $(cat "$WORK/err.txt")"
}

echo "== a screen smaller than the window: maximised"
start_display 1024x768
fresh_home small
start_program
window=$(wait_window "$TITLE")
picture=$(wait_page small-screen)
maximised() {
  local state
  state=$(xprop -id "$1" _NET_WM_STATE)
  [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
eventually 10 maximised "$window" || fail "not maximised: $(xprop -id "$window" _NET_WM_STATE)"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
[[ $hints == *"minimum size: 800 by 520"* ]] || fail "smallest size: $hints"
[ -f "$DATA/settings.json" ] && [ -f "$DATA/gurbani.db" ] || fail "data folder: $(ls -la "$DATA")"
[ "$(stat -c %a "$DATA")" = 700 ] || fail "data folder mode $(stat -c %a "$DATA")"

echo "== zoom keys leave the page as it is"
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
# The pointer rests on the title bar, off the page, whose scroll bars show while the pointer moves over it.
xdotool mousemove 300 8
before=$(wait_page zoom-before)
xdotool key --clearmodifiers ctrl+plus ctrl+plus ctrl+equal
sleep 1
same_picture "$before" "$(wait_page zoom-in)" "Ctrl+plus zoomed the page"
xdotool key --clearmodifiers ctrl+minus ctrl+minus
sleep 1
same_picture "$before" "$(wait_page zoom-out)" "Ctrl+minus zoomed the page"

echo "== a file dropped on the window changes nothing"
echo "dropped text that must not show" >"$WORK/dropped.txt"
"$BUILD/drag-source" "$WORK/dropped.txt" &
OTHER_PIDS+=($!)
source_window=$(wait_window "drag source")
eval "$(xdotool getwindowgeometry --shell "$source_window")"
xdotool mousemove --sync $((X + 100)) $((Y + 100)) mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove --sync $((X + 100 + step * 40)) $((Y + 100 + step * 25))
  sleep 0.05
done
xdotool mousemove --sync 600 450
sleep 0.3
xdotool mousemove --sync 610 455
sleep 0.3
xdotool mouseup 1
sleep 1.5
xdotool windowminimize --sync "$source_window" >/dev/null 2>&1 || true
# Hiding and showing the window makes it draw itself anew, without the drag picture's traces.
xdotool windowminimize --sync "$window" >/dev/null 2>&1 || true
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool mousemove 300 8
sleep 1
kill -0 "$PROGRAM_PID" || fail "the program ended after the drop"
same_picture "$before" "$(wait_page after-drop)" "the drop changed the page"

echo "== closing the window ends the program with status 0"
close_and_expect_exit_0 "$window"

echo "== a screen larger than the window: 1280 x 820, centred, not maximised"
start_display 1920x1080
fresh_home large
# The program's own memory rules alone, whatever the machine's environment sets.
unset GLIBC_TUNABLES JSC_useGenerationalGC
start_program
window=$(wait_window "$TITLE")
wait_page large-screen >/dev/null
web=$(ps -o pid=,comm= --ppid "$PROGRAM_PID" | awk '$2 ~ /^WebKitWebProc/ {print $1; exit}')
[ -n "$web" ] || fail "no web process under the program: $(ps -o pid=,comm= --ppid "$PROGRAM_PID" | tr '\n' ' ')"
tunables=$(tr '\0' '\n' <"/proc/$web/environ" | sed -n 's/^GLIBC_TUNABLES=//p')
# Big blocks stay mapped in the web process, so the stream's pictures of each line go back when freed.
[ "$tunables" = glibc.malloc.mmap_threshold=131072 ] ||
  fail "the web process's GLIBC_TUNABLES: '$tunables'"
# Every collection of its script heaps is a full one, so what the stream had in flight at one is not kept.
generational=$(tr '\0' '\n' <"/proc/$web/environ" | sed -n 's/^JSC_useGenerationalGC=//p')
[ "$generational" = false ] || fail "the web process's JSC_useGenerationalGC: '$generational'"
state=$(xprop -id "$window" _NET_WM_STATE)
[[ $state != *MAXIMIZED* ]] || fail "maximised on a large screen: $state"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 820 ] || fail "size ${WIDTH}x$HEIGHT"
centre_x=$((X + WIDTH / 2)) centre_y=$((Y + HEIGHT / 2))
[ $((centre_x - 960)) -ge -20 ] && [ $((centre_x - 960)) -le 20 ] || fail "not centred: at $X,$Y"
[ $((centre_y - 540)) -ge -60 ] && [ $((centre_y - 540)) -le 60 ] || fail "not centred: at $X,$Y"
xdotool windowsize --sync "$window" 300 200 >/dev/null 2>&1 || true
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -ge 800 ] && [ "$HEIGHT" -ge 520 ] || fail "made smaller than 800 x 520: ${WIDTH}x$HEIGHT"
close_and_expect_exit_0 "$window"

echo "== a data folder that cannot be made: the reason on standard error, non-zero exit"
fresh_home blocked
mkdir -p "$(dirname "$DATA")"
echo "not a folder" >"$DATA"
status=0
timeout 30 "$PROGRAM" >/dev/null 2>"$WORK/err.txt" || status=$?
[ "$status" != 0 ] && [ "$status" != 124 ] || fail "exit status $status"
grep -q "^Velkoran Rere could not start: .*org.mirevalt.app" "$WORK/err.txt" || fail "stderr: $(cat "$WORK/err.txt")"

echo "== no display: one sentence on standard error, non-zero exit"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$PROGRAM" >/dev/null 2>"$WORK/err.txt" || status=$?
[ "$status" != 0 ] || fail "exit status 0 without a display"
[ "$(wc -l <"$WORK/err.txt")" = 1 ] || fail "stderr: $(cat "$WORK/err.txt")"
grep -q "^Velkoran Rere could not start: there is no graphical display" "$WORK/err.txt" || fail "stderr: $(cat "$WORK/err.txt")"

echo "PASS"
