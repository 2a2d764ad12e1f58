#!/usr/bin/env bash
# Going live, measured in the real program under Xvfb (live probe, nginx-rtmp recording, no camera):
#   - the encoder speed test, and the worker alone at 1280 × 720, 30 fps, software encoding, one minute:
#     encoded and composed frames a second, frames skipped a minute, frame-to-packet time;
#   - the resident size of the program's processes (UI, web, network) at the start and end of a stream of
#     GOLIVE_SECONDS (default 600);
#   - the time from show_line to the first recorded frame whose bar shows the new line.
#   bench/golive.sh BUILD_DIR
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tests/gui/lib.sh"
source "$ROOT/tests/lib/nginx-rtmp.sh"
SECONDS_LIVE=${GOLIVE_SECONDS:-600}
SMALL=$BUILD/test-corpus/small/packs
[ -f "$SMALL/verses.jsonl" ] || fail "the small corpus is missing: run ctest -R corpus_small first"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

start_display 1400x1000
start_audio
fresh_home bench
mkdir -p "$DATA"
printf '{"port": %s, "setup_done": true}' "$(free_port)" >"$DATA/settings.json"
"$BUILD/mirevalt-harness" --data-dir "$DATA" --port 0 --load-verses "$SMALL/verses.jsonl" --load-base "$SMALL/base.json" >"$WORK/harness.txt" 2>&1 &
HARNESS_PID=$!
eventually 60 grep -q '^listening' "$WORK/harness.txt" || fail "the harness did not start"
kill "$HARNESS_PID"; wait "$HARNESS_PID" 2>/dev/null || true
SHOWS=$(sqlite3 "$DATA/gurbani.db" "SELECT '[' || group_concat('{\"kind\":\"shabad\",\"key\":\"' || shabad_id || '\",\"verseId\":' || id || '}') || ']' FROM (SELECT * FROM verses WHERE shabad_id > 0 ORDER BY id LIMIT 8)")

PORT=$(free_port)
start_rtmp "$WORK/rtmp" "$PORT"
printf '{"youtube_ingest": "rtmp://127.0.0.1:%s/live2"}' "$PORT" >"$WORK/endpoints.json"
{ cat "$ROOT/tests/gui/live/lib.js"; echo "const SECONDS = $SECONDS_LIVE; const SHOW_KEYS = $SHOWS; const STREAM_KEY = 'bench-key';"
  cat "$ROOT/bench/golive-probe.js"; } >"$WORK/bench.js"
"$BUILD/mirevalt-live-probe" --endpoints "$WORK/endpoints.json" --script "$WORK/bench.js" >"$WORK/out.txt" 2>"$WORK/err.txt" &
PID=$!
OTHER_PIDS+=($PID)

# Resident kB of the program and the web view's processes (its children).
rss() { ps -o rss=,comm= --pid "$PID" --ppid "$PID" | awk '{printf "%s=%s ", $2, $1; t += $1} END {printf "total=%s", t}'; }
eventually 300 grep -q '^MARK live' "$WORK/out.txt" || fail "never went live: $(tail -n 5 "$WORK/out.txt" "$WORK/err.txt")"
sleep 5
START_RSS=$(rss)
eventually $((SECONDS_LIVE + 60)) grep -q '^MARK end' "$WORK/out.txt" ||
  fail "the stream never ended; the page started $(grep -c '^FIGURE speed-test' "$WORK/out.txt") times; last: $(grep '^MARK' "$WORK/out.txt" | tail -n 2 | tr '\n' ' '); web view: $(grep -v -e WARNING -e dbus -e automatic-eos -e OpenH264 -e '^$' "$WORK/err.txt" | tail -n 5)"
END_RSS=$(rss)
wait_exit "$PID" 120
[ "$EXIT_STATUS" = 0 ] || fail "the benchmark script failed: $(grep FAIL "$WORK/out.txt")"
grep '^FIGURE' "$WORK/out.txt" | sed 's/^FIGURE /  /'
echo "  worker encoded / wanted frame rate: $(awk '/^FIGURE worker-encoded-fps/ {printf "%.2f", $3 / 30}' "$WORK/out.txt")"
echo "  resident kB after 5 s live:  $START_RSS"
echo "  resident kB after ${SECONDS_LIVE} s live: $END_RSS"
echo "  end / start: $(python3 -c "print(round(${END_RSS##*total=} / ${START_RSS##*total=}, 3))")"

# Latency: for each shown line, the first recorded frame from the show on whose bar region differs from the
# last frame before the show. Frame times are stream times; the stream starts when the stop button appears
# (the view starts the worker's encoders in the same step).
FILE=$(ls "$WORK"/rtmp/rec/*.flv | head -n1)
# Frames keep the recording's millisecond stamps: in frame-rate units two close frames collide and the
# muxer drops one, which shifts every later frame against its time.
ffmpeg -v error -i "$FILE" -fps_mode passthrough -enc_time_base:v -1 -vf "crop=1280:500:0:150,scale=160:62,format=gray" -f rawvideo -an "$WORK/bars.gray" -y
ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 "$FILE" >"$WORK/pts.txt"
sed -n 's/^MARK shown //p' "$WORK/out.txt" >"$WORK/shown.txt"
python3 - "$WORK/bars.gray" "$WORK/pts.txt" "$WORK/shown.txt" <<'PY'
import sys
size = 160 * 62
data = open(sys.argv[1], 'rb').read()
frames = [data[i:i + size] for i in range(0, len(data) - size + 1, size)]
pts = [float(x) for x in open(sys.argv[2]) if x.strip()]
shown = [float(x) for x in open(sys.argv[3]) if x.strip()]
if len(frames) != len(pts):
    sys.exit(f"  the extracted frames ({len(frames)}) do not match the recording's frames ({len(pts)})")
def differs(a, b):
    return sum(1 for x, y in zip(a, b) if abs(x - y) > 25) > 200
# Against the last frame before the show, not the frame before: the new bar fades in over several frames,
# each only a little different from the one before it.
lat = []
for s in shown:
    before = [i for i in range(len(pts)) if pts[i] < s]
    if not before:
        continue
    base = frames[before[-1]]
    for i in range(before[-1] + 1, len(pts)):
        if differs(frames[i], base):
            lat.append((pts[i] - s) * 1000)
            break
lat.sort()
if lat:
    print(f"  show_line to first recorded frame with the new bar: median {lat[len(lat) // 2]:.0f} ms, "
          f"max {lat[-1]:.0f} ms over {len(lat)} lines ({len(pts) / pts[-1]:.1f} recorded frames a second)")
else:
    print("  no bar change found in the recording")
PY
