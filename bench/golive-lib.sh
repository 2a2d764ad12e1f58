# Shared by the go-live benchmarks (sourced with the build folder as $1): the real program under Xvfb with
# the small corpus loaded, a local nginx-rtmp that records, the live probe running bench/golive-probe.js, and
# the resident and proportional sizes of the program's processes sampled while it is live.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/tests/gui/lib.sh"
source "$ROOT/tests/lib/nginx-rtmp.sh"
SMALL=$BUILD/test-corpus/small/packs
[ -f "$SMALL/verses.jsonl" ] || fail "the small corpus is missing: run ctest -R corpus_small first"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# start_golive SECONDS ALONE: starts the live probe going live for SECONDS with a different line every 10 s (as
# in a service: the same few lines over again hide what each new one costs), after the speed test and the
# worker alone for a minute when ALONE is true; its process id is then in PID.
start_golive() {
  start_display 1400x1000
  start_audio
  fresh_home bench
  mkdir -p "$DATA"
  printf '{"port": %s, "setup_done": true}' "$(free_port)" >"$DATA/settings.json"
  "$BUILD/mirevalt-harness" --data-dir "$DATA" --port 0 --load-verses "$SMALL/verses.jsonl" --load-base "$SMALL/base.json" >"$WORK/harness.txt" 2>&1 &
  local harness=$!
  eventually 60 grep -q '^listening' "$WORK/harness.txt" || fail "the harness did not start"
  kill "$harness"; wait "$harness" 2>/dev/null || true
  local shows port
  shows=$(sqlite3 "$DATA/gurbani.db" "SELECT '[' || group_concat('{\"kind\":\"shabad\",\"key\":\"' || shabad_id || '\",\"verseId\":' || id || '}') || ']' FROM (SELECT * FROM verses WHERE shabad_id > 0 ORDER BY id LIMIT 1000)")
  port=$(free_port)
  start_rtmp "$WORK/rtmp" "$port"
  printf '{"youtube_ingest": "rtmp://127.0.0.1:%s/live2"}' "$port" >"$WORK/endpoints.json"
  { cat "$ROOT/tests/gui/live/lib.js"
    echo "const SECONDS = $1; const LINE_SECONDS = ${GOLIVE_LINE_SECONDS:-10}; const ALONE = $2; const SHOW_KEYS = $shows; const STREAM_KEY = 'bench-key';"
    cat "$ROOT/bench/golive-probe.js"; } >"$WORK/bench.js"
  "$BUILD/mirevalt-live-probe" --endpoints "$WORK/endpoints.json" --script "$WORK/bench.js" >"$WORK/out.txt" 2>"$WORK/err.txt" &
  PID=$!
  OTHER_PIDS+=($PID)
}

# size_reading: one line of the resident and proportional kB (smaps_rollup) of the UI process, the web
# processes and the network process, then the resident and proportional kB of the UI's X shared-memory
# segments (the pools cairo puts pictures for the X server in, 64 MB each, made and dropped as the window is
# drawn).
size_reading() {
  local ui="$PID" web="" net="" pid comm
  while read -r pid comm; do
    case $comm in
      WebKitWebProc*) web+=" $pid" ;;
      WebKitNetwork*) net+=" $pid" ;;
    esac
  done < <(ps -o pid=,comm= --ppid "$PID")
  for pids in "$ui" "$web" "$net"; do
    # A web process that ended since ps saw it counts for nothing.
    for pid in $pids; do cat "/proc/$pid/smaps_rollup" 2>/dev/null || true; done |
      awk '/^Rss:/ {r += $2} /^Pss:/ {p += $2} END {printf " %d %d", r, p}'
  done
  { cat "/proc/$PID/smaps" 2>/dev/null || true; } |
    awk '/SYSV/ {shm = 1; next} /^[0-9a-f]+-/ {shm = 0} shm && /^Rss:/ {r += $2} shm && /^Pss:/ {p += $2}
      END {printf " %d %d\n", r, p}'
}

# sample_sizes SECONDS_LIVE: appends one line to $WORK/sizes.txt: the seconds live, then each column's
# median of five readings 0.3 s apart. While live the web process holds a varying number of 720p frames
# on their way to the encoder (3.6 MB each): readings half a second apart differ by up to 10 MB, as much
# as a half hour's growth, so one reading a minute measures which moment it fell on.
sample_sizes() {
  local i readings=""
  for i in 1 2 3 4 5; do
    readings+="$(size_reading)"$'\n'
    [ "$i" = 5 ] || sleep 0.3
  done
  printf '%s' "$readings" | python3 -c '
import sys, statistics
rows = [[int(x) for x in line.split()] for line in sys.stdin if line.strip()]
print(sys.argv[1], *(int(statistics.median(column)) for column in zip(*rows)))' "$1" >>"$WORK/sizes.txt"
}

# sample_live SECONDS: waits for the stream, then samples the sizes 5 s into it, at every whole minute and
# when the probe marks the end, 10 s before it stops the stream.
sample_live() {
  eventually 300 grep -qs '^MARK live' "$WORK/out.txt" || fail "never went live: $(tail -n 5 "$WORK/out.txt" "$WORK/err.txt")"
  local start=$SECONDS next=5 deadline=$((SECONDS + $1 + 60))
  : >"$WORK/sizes.txt"
  until grep -q '^MARK end' "$WORK/out.txt"; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "the stream never ended; the page started $(grep -c '^FIGURE speed-test' "$WORK/out.txt") times; last: $(grep '^MARK' "$WORK/out.txt" | tail -n 2 | tr '\n' ' '); web view: $(grep -v -e WARNING -e dbus -e automatic-eos -e OpenH264 -e '^$' "$WORK/err.txt" | tail -n 5)"
    if [ $((SECONDS - start)) -ge "$next" ]; then
      sample_sizes "$next"
      next=$(( next < 60 ? 60 : next + 60 ))
    fi
    sleep 0.2
  done
  sample_sizes $((SECONDS - start))
  ! grep -q '^MARK stopping' "$WORK/out.txt" ||
    fail "the last sample came after the stream began to stop: the machine is too busy to measure on"
  wait_exit "$PID" 120
  [ "$EXIT_STATUS" = 0 ] || fail "the benchmark script failed: $(grep FAIL "$WORK/out.txt")"
}

# recording: the one FLV file the stream was recorded to.
recording() {
  local files=("$WORK"/rtmp/rec/*.flv)
  [ "${#files[@]}" = 1 ] || fail "the stream was recorded to ${#files[@]} files (it reconnected): ${files[*]}"
  echo "${files[0]}"
}

# report_sizes TABLE: prints, per process, the end size against the size 5 s into the stream and the growth
# per 30 minutes after the first 5 (the slope of a least-squares line through the samples from minute 5 on,
# against their mean), both as ratios, also for the UI less its X shared-memory pools; with TABLE=table
# first the per-minute table of sizes and recorded frames a second.
report_sizes() {
  ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 "$(recording)" >"$WORK/packets.txt"
  python3 - "$1" "$WORK/sizes.txt" "$WORK/packets.txt" <<'PY'
import sys
table, sizes_file, packets_file = sys.argv[1:]
names = ['ui', 'web', 'network', 'ui shm']
# A look that found the UI process gone (it ended between the check and the look) is left out.
rows = [r for r in ([int(x) for x in line.split()] for line in open(sizes_file) if line.strip()) if r[1] > 0]
# The UI without its X shared-memory pools, whose coming and going swamps what the process itself holds.
for r in rows:
    r += [r[1] - r[7], r[2] - r[8]]
names.append('ui less shm')
pts = sorted(float(x) for x in open(packets_file) if x.strip())
# Recorded frames a second over the minute that ends at each sample (stream time, from the first packet).
def fps(t):
    lo, hi = max(0, t - 60), t
    n = sum(1 for p in pts if lo <= p - pts[0] < hi)
    return n / (hi - lo) if hi > lo else 0
if table == 'table':
    print('  size in MB, resident / proportional')
    print('  min:s ' + ''.join(f'{n:>14}' for n in names) + '  rec fps')
    for r in rows:
        t = r[0]
        print(f'  {t // 60:3d}:{t % 60:02d}' + ''.join(f'{r[1 + 2 * i] / 1024:8.1f}/{r[2 + 2 * i] / 1024:5.1f}' for i in range(len(names)))
              + (f'{fps(t):9.2f}' if t >= 60 else ''))
whole = [fps(r[0]) for r in rows if r[0] >= 60 and r[0] % 60 == 0]
if whole:
    print(f'  recorded frames a second, lowest whole minute: {min(whole):.2f} (target at least 29)')
print(f'  recorded frames a second overall: {len(pts) / (pts[-1] - pts[0]):.2f}')
shown = [n for n in names if n != 'ui shm']
first, last = rows[0], rows[-1]
print(f'  end ({last[0]} s) / 5 s into the stream (target within 1.05):')
for n in shown:
    i = names.index(n)
    print(f'    {n:12s} rss {last[1 + 2 * i] / first[1 + 2 * i]:.3f}  pss {last[2 + 2 * i] / first[2 + 2 * i]:.3f}')
late = [r for r in rows if r[0] >= 300]
if len(late) < 3:
    print('  growth per 30 min after minute 5: needs a run of at least 7 minutes')
else:
    print('  growth per 30 min after minute 5, as a ratio (target below 1.02):')
    def slope(xs, ys):
        mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
        return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    xs = [r[0] for r in late]
    for n in shown:
        i = names.index(n)
        ratios = []
        for c in (1 + 2 * i, 2 + 2 * i):
            ys = [r[c] for r in late]
            ratios.append(1 + slope(xs, ys) * 1800 / (sum(ys) / len(ys)))
        print(f'    {n:12s} rss {ratios[0]:.3f}  pss {ratios[1]:.3f}')
PY
}
