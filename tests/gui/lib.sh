# Shared by the GUI tests: a private X display (Xvfb) with a window manager (openbox), a fresh HOME per
# run, and clean-up of everything started here. Needs xvfb, openbox, xdotool, x11-utils and imagemagick.
# Every wait is for the event itself, with a deadline generous enough for a machine busy with a build.
# A script that ends early says where and why in one FAIL line: fail gives the reason, and any other command
# that fails under set -e is named with its file, line and callers.
set -Eeuo pipefail

# A subshell's failure is reported by the command that ran it, and a fail in a command substitution has said
# why already (it leaves $WORK/failed), so only the main shell speaks, once. Commands whose failure is
# expected (conditions, || lists, ! commands) never reach this trap.
on_error() {
  local status=$1 line=$2 command=$3 i message
  [ "$BASHPID" = "$$" ] || return 0
  if [ -n "${WORK:-}" ] && [ -e "$WORK/failed" ]; then
    rm -f "$WORK/failed"
    return 0
  fi
  message="${BASH_SOURCE[1]}:$line: $command (status $status"
  for ((i = 1; i < ${#FUNCNAME[@]} - 1; i++)); do
    message+="; in ${FUNCNAME[i]}, called from ${BASH_SOURCE[i + 1]}:${BASH_LINENO[i]}"
  done
  echo "FAIL: $message)" >&2
}
trap 'on_error $? "$LINENO" "$BASH_COMMAND"' ERR

BUILD=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
SHOTS=$BUILD/gui-shots
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/mirevalt-gui.XXXXXX)
DISPLAY_PIDS=()
OTHER_PIDS=()

fail() {
  echo "FAIL: $*" >&2
  [ "$BASHPID" = "$$" ] || : >"$WORK/failed"
  exit 1
}

stop_pids() {
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}

cleanup() {
  stop_pids ${OTHER_PIDS[@]+"${OTHER_PIDS[@]}"}
  stop_pids ${DISPLAY_PIDS[@]+"${DISPLAY_PIDS[@]}"}
  rm -rf "$WORK"
}
trap cleanup EXIT

# start_display WIDTHxHEIGHT: a new X display with openbox on it, as DISPLAY; stops the previous one.
start_display() {
  stop_pids ${DISPLAY_PIDS[@]+"${DISPLAY_PIDS[@]}"}
  DISPLAY_PIDS=()
  local fifo=$WORK/displayfd number
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  DISPLAY_PIDS+=($!)
  read -r -t 60 number <"$fifo" || fail "Xvfb did not start"
  export DISPLAY=:$number
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  local wm=$!
  DISPLAY_PIDS+=($wm)
  eventually 60 window_manager_running ||
    fail "openbox did not start ($(kill -0 "$wm" 2>/dev/null && echo 'still running' || echo ended)): $(tail -n 5 "$WORK/openbox.log")"
}

window_manager_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# fresh_home NAME: an empty HOME; the program's data folder is then $DATA.
fresh_home() {
  export HOME=$WORK/home-$1
  mkdir -p "$HOME"
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
  export DATA=$HOME/.local/share/org.mirevalt.app
}

# A private runtime folder, and a PulseAudio server with a silent microphone and a silent output in it. Without
# an output the web view's audio never runs, and feeding it a microphone hangs the page.
start_audio() {
  export XDG_RUNTIME_DIR=$WORK/runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --load=module-native-protocol-unix \
    --load="module-null-source source_name=nullsrc" --load="module-null-sink sink_name=nullsink" \
    >"$WORK/pulseaudio.log" 2>&1 &
  OTHER_PIDS+=($!)
  eventually 60 test -S "$XDG_RUNTIME_DIR/pulse/native" || fail "pulseaudio did not start: $(cat "$WORK/pulseaudio.log")"
}

# wait_window TITLE: prints the id of the visible window with exactly that title, as the search that found
# it saw it. A search fails whenever any window on the display goes away while it looks, as windows do while
# a program starts, so a second search cannot be counted on.
wait_window() {
  eventually 60 window_titled "$1" || fail "no window titled '$1'"
  echo "$FOUND_WINDOW"
}

# window_titled TITLE: true when a visible window has exactly that title; its id is then in FOUND_WINDOW.
window_titled() {
  FOUND_WINDOW=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
  [ -n "$FOUND_WINDOW" ]
}

# wait_exit PID SECONDS [ERR_FILE]: waits for the process (a child of this shell) to end; its status is then
# in EXIT_STATUS. A process that does not end is reported with the end of its standard error, when given.
wait_exit() {
  eventually "$2" ended "$1" || fail "process $1 did not end within $2 s${3:+; stderr: $(tail -n 20 "$3")}"
  EXIT_STATUS=0
  wait "$1" || EXIT_STATUS=$?
}

ended() { ! kill -0 "$1" 2>/dev/null; }

# eventually SECONDS COMMAND...: true once COMMAND succeeds, false if it never does within SECONDS.
eventually() {
  local end=$((SECONDS + $1))
  until "${@:2}"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# shot NAME: a picture of the whole screen, kept under the build folder for a look.
shot() {
  import -window root "$SHOTS/$1.png"
  echo "$SHOTS/$1.png"
}

# close_window ID: asks the window to close, as its close button does: the window manager sends it the close
# request whichever window has the keyboard, which a close key would depend on. Waits for the window to go.
close_window() {
  wmctrl -i -c "$1"
  eventually 60 window_gone "$1" || fail "window $1 did not close; visible windows: $(visible_windows)"
}

window_gone() { ! xwininfo -id "$1" >/dev/null 2>&1; }
visible_windows() { xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | paste -sd'|' || true; }
