#!/usr/bin/env bash
# The whole program idle against a bare WebKitGTK window of the same size showing one heading, both started
# together on one Xvfb display: the proportional size (PSS) of each one's whole process tree 15 s after the
# start, from /proc/*/smaps_rollup, the web processes alone, and the ratio; RUNS runs (default 3). The
# program runs on an empty data folder with its main window open. With BREAKDOWN=1 the program's web
# process is also split by kind of mapping (heap, anonymous, fonts, libraries, other files).
#   bench/idle_memory.sh BUILD_DIR [RUNS]
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tests/gui/lib.sh"
RUNS=${2:-3}
IDLE_SECONDS=15
WIDTH=1280
HEIGHT=820
PROGRAM=$BUILD/mirevalt
[ -x "$PROGRAM" ] || fail "no program at $PROGRAM: build it with ninja -C $BUILD"
BARE=$WORK/bare_window
# shellcheck disable=SC2046
gcc -O2 -o "$BARE" "$ROOT/bench/bare_window.c" $(pkg-config --cflags --libs webkit2gtk-4.1) ||
  fail "the bare window did not build (gcc with pkg-config webkit2gtk-4.1)"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# tree PID: the process and all its descendants, one a line.
tree() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END { for (p in parent) { q = p; while (q != "" && q != root && q > 1) q = parent[q]; if (q == root) print p } }'
}
# pss PID...: the summed Pss of those processes in kB (a process that has ended counts nothing).
pss() {
  local pid total=0 kb
  for pid in "$@"; do
    kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}
# web_pids PID: the web processes under PID.
web_pids() {
  local pid
  for pid in $(tree "$1"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = WebKitWebProces ] && echo "$pid"
  done
  return 0
}
mb() { awk -v kb="$1" 'BEGIN { printf "%.0f MB", kb / 1024 }'; }

# breakdown PID: the Pss of one process by kind of mapping, largest first.
breakdown() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = $6; kind = "anonymous";
      if (name == "[heap]") kind = "heap";
      else if (name ~ /^\[stack/) kind = "stacks";
      else if (name ~ /^\[/) kind = "other kernel";
      else if (name ~ /fonts?\// || name ~ /\.(ttf|otf|ttc|woff2?)$/) kind = "font files";
      else if (name ~ /\.so(\.[0-9]+)*$/) kind = "libraries";
      else if (name ~ /^\/memfd:/) kind = "shared memory (memfd)";
      else if (name ~ /^\/dev\//) kind = "devices";
      else if (name != "") kind = "other files";
      next }
    /^Pss:/ { sum[kind] += $2 }
    END { for (k in sum) printf "%.1f\t%s\n", sum[k] / 1024, k }' "/proc/$1/smaps" | sort -rn |
    awk -F'\t' '{ printf "    %-24s %8s MB\n", $2, $1 }'
}

start_display 1400x1000
ratios=()
for run in $(seq "$RUNS"); do
  fresh_home "idle$run"
  mkdir -p "$DATA"
  printf '{"port": %s, "setup_done": true}' "$(free_port)" >"$DATA/settings.json"
  "$PROGRAM" >"$WORK/program.txt" 2>&1 &
  program=$!
  "$BARE" "$WIDTH" "$HEIGHT" "Bare window" >"$WORK/bare.txt" 2>&1 &
  bare=$!
  OTHER_PIDS+=("$program" "$bare")
  started=$SECONDS
  wait_window "Velkoran Rere" >/dev/null
  wait_window "Bare window" >/dev/null
  sleep $((IDLE_SECONDS - (SECONDS - started) > 0 ? IDLE_SECONDS - (SECONDS - started) : 0))
  kill -0 "$program" 2>/dev/null || fail "the program ended: $(tail -n 5 "$WORK/program.txt")"
  # shellcheck disable=SC2046
  program_kb=$(pss $(tree "$program"))
  # shellcheck disable=SC2046
  bare_kb=$(pss $(tree "$bare"))
  # shellcheck disable=SC2046
  program_web_kb=$(pss $(web_pids "$program"))
  # shellcheck disable=SC2046
  bare_web_kb=$(pss $(web_pids "$bare"))
  ratio=$(awk -v a="$program_kb" -v b="$bare_kb" 'BEGIN { printf "%.2f", a / b }')
  ratios+=("$ratio")
  echo "run $run: program $(mb "$program_kb") (web process $(mb "$program_web_kb")) | bare window $(mb "$bare_kb") (web process $(mb "$bare_web_kb")) | program/bare $ratio"
  if [ "${BREAKDOWN:-0}" = 1 ]; then
    for pid in $(web_pids "$program"); do echo "  the program's web process by mapping:"; breakdown "$pid"; done
    for pid in $(web_pids "$bare"); do echo "  the bare window's web process by mapping:"; breakdown "$pid"; done
  fi
  stop_pids "$program" "$bare"
done
echo "program/bare over $RUNS runs: ${ratios[*]}"
