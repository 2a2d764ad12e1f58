#!/usr/bin/env bash
# The whole program idle against a bare WebKitGTK window of the same size showing one heading, both started
# together on one Xvfb display: the proportional size (PSS) of each one's whole process tree, from
# /proc/*/smaps_rollup, split into the window's own process, its web process and its network process, and
# the ratio; RUNS runs (default 3). The program runs on an empty data folder with its main window open.
# "Idle" is at least 15 s after the start and only once both trees have settled (neither total moved more
# than 1 % over the last 5 s): on a busy machine the page can still be starting at 15 s, and a tree caught
# half-started reads far too small. All figures of a run come from one reading. With BREAKDOWN=1 the web
# processes and the program's own process are also split by kind of mapping (heap, anonymous, fonts,
# libraries, X shared memory, other files).
#   bench/idle_memory.sh BUILD_DIR [RUNS]
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tests/gui/lib.sh"
RUNS=${2:-3}
IDLE_SECONDS=15
SETTLE_SECONDS=5
SETTLE_DEADLINE=240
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
# reading PID...: one line per process, "pid comm pss_kB" (a process that has ended is left out).
reading() {
  local pid kb
  for pid in "$@"; do
    kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || true)
    [ -n "$kb" ] && echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null || echo gone) $kb"
  done
  return 0
}
# sum_kb READING [COMM]: the summed PSS of a reading, or of its processes named COMM.
sum_kb() { awk -v comm="${2:-}" 'comm == "" || $2 == comm { t += $3 } END { print t + 0 }' <<<"$1"; }
# parts READING OWN_COMM: the reading split into the window's own process, its web and network processes.
parts() {
  echo "own $(mb "$(sum_kb "$1" "$2")"), web $(mb "$(sum_kb "$1" WebKitWebProces)"), network $(mb "$(sum_kb "$1" WebKitNetworkPr)")"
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
      else if (name ~ /^\/SYSV/) kind = "X shared memory (SysV)";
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
  # Settled: both totals within 1 % of the reading SETTLE_SECONDS before.
  totals=()
  while :; do
    kill -0 "$program" 2>/dev/null || fail "the program ended: $(tail -n 5 "$WORK/program.txt")"
    kill -0 "$bare" 2>/dev/null || fail "the bare window ended: $(tail -n 5 "$WORK/bare.txt")"
    # shellcheck disable=SC2046
    program_now=$(reading $(tree "$program"))
    # shellcheck disable=SC2046
    bare_now=$(reading $(tree "$bare"))
    totals+=("$(sum_kb "$program_now")/$(sum_kb "$bare_now")")
    if [ "${#totals[@]}" -gt "$SETTLE_SECONDS" ]; then
      settled=$(awk -v then="${totals[-1 - SETTLE_SECONDS]}" -v now="${totals[-1]}" 'BEGIN {
        split(then, a, "/"); split(now, b, "/");
        print (b[1] > 0 && b[2] > 0 && (a[1] - b[1]) ^ 2 <= (b[1] / 100) ^ 2 && (a[2] - b[2]) ^ 2 <= (b[2] / 100) ^ 2) ? 1 : 0 }')
      [ "$settled" = 1 ] && break
    fi
    [ $((SECONDS - started)) -lt "$SETTLE_DEADLINE" ] ||
      fail "no settled reading within $SETTLE_DEADLINE s; the last totals (program/bare, kB): ${totals[*]: -$((SETTLE_SECONDS + 1))}"
    sleep 1
  done
  program_kb=$(sum_kb "$program_now")
  bare_kb=$(sum_kb "$bare_now")
  ratio=$(awk -v a="$program_kb" -v b="$bare_kb" 'BEGIN { printf "%.2f", a / b }')
  ratios+=("$ratio")
  echo "run $run (settled $((SECONDS - started)) s after the start): program $(mb "$program_kb") ($(parts "$program_now" mirevalt)) | bare window $(mb "$bare_kb") ($(parts "$bare_now" bare_window)) | program/bare $ratio"
  if [ "${BREAKDOWN:-0}" = 1 ]; then
    for pid in $(awk '$2 == "WebKitWebProces" { print $1 }' <<<"$program_now"); do echo "  the program's web process by mapping:"; breakdown "$pid"; done
    for pid in $(awk '$2 == "WebKitWebProces" { print $1 }' <<<"$bare_now"); do echo "  the bare window's web process by mapping:"; breakdown "$pid"; done
    echo "  the program's own process by mapping:"
    breakdown "$program"
    echo "  the bare window's own process by mapping:"
    breakdown "$bare"
  fi
  stop_pids "$program" "$bare"
done
echo "program/bare over $RUNS runs: ${ratios[*]}"
