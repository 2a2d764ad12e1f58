# Shared by the GUI tests: a private X display (Xvfb) with a window manager (openbox), a fresh HOME per
# run, and clean-up of everything started here. Needs xvfb, openbox, xdotool, x11-utils and imagemagick.
set -euo pipefail

BUILD=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
SHOTS=$BUILD/gui-shots
mkdir -p "$SHOTS"
WORK=$(mktemp -d /tmp/mirevalt-gui.XXXXXX)
DISPLAY_PIDS=()
OTHER_PIDS=()

fail() {
  echo "FAIL: $*" >&2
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
  read -r -t 10 number <"$fifo" || fail "Xvfb did not start"
  export DISPLAY=:$number
  openbox --sm-disable >/dev/null 2>&1 &
  DISPLAY_PIDS+=($!)
  local i
  for i in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  fail "openbox did not start"
}

# fresh_home NAME: an empty HOME; the program's data folder is then $DATA.
fresh_home() {
  export HOME=$WORK/home-$1
  mkdir -p "$HOME"
  unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
  export DATA=$HOME/.local/share/org.mirevalt.app
}

# A private runtime folder, and a PulseAudio server with a silent microphone in it.
start_audio() {
  export XDG_RUNTIME_DIR=$WORK/runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --load=module-native-protocol-unix \
    --load="module-null-source source_name=nullsrc" >"$WORK/pulseaudio.log" 2>&1 &
  OTHER_PIDS+=($!)
  local i
  for i in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && return 0
    sleep 0.1
  done
  fail "pulseaudio did not start: $(cat "$WORK/pulseaudio.log")"
}

# wait_window TITLE: prints the id of the visible window with exactly that title.
wait_window() {
  local i id
  for i in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "no window titled '$1'"
}

# wait_exit PID SECONDS: waits for the process (a child of this shell) to end; its status is then in
# EXIT_STATUS.
wait_exit() {
  local i
  for i in $(seq $(($2 * 10))); do
    if ! kill -0 "$1" 2>/dev/null; then
      EXIT_STATUS=0
      wait "$1" || EXIT_STATUS=$?
      return 0
    fi
    sleep 0.1
  done
  fail "process $1 did not end within $2 s"
}

# eventually SECONDS COMMAND...: true once COMMAND succeeds, false if it never does within SECONDS.
eventually() {
  local i
  for i in $(seq $(($1 * 10))); do
    "${@:2}" && return 0
    sleep 0.1
  done
  return 1
}

# shot NAME: a picture of the whole screen, kept under the build folder for a look.
shot() {
  import -window root "$SHOTS/$1.png"
  echo "$SHOTS/$1.png"
}

# close_window ID: asks the window to close, as its close button does.
close_window() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+F4
}
