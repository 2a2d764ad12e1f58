#!/usr/bin/env bash
# Going live, measured in the real program under Xvfb (live probe, nginx-rtmp recording, no camera):
#   - the encoder speed test, and the worker alone at 1280 × 720, 30 fps, software encoding, one minute:
#     encoded and composed frames a second, frames skipped a minute, frame-to-packet time;
#   - the resident and proportional size of the program's processes (UI, web, network) 5 s into a stream
#     of GOLIVE_SECONDS (default 600) and at its end, each process's end against its start;
#   - the time from show_line to the first recorded frame whose bar shows the new line.
#   bench/golive.sh BUILD_DIR
source "$(dirname "$0")/golive-lib.sh"
SECONDS_LIVE=${GOLIVE_SECONDS:-600}

start_golive "$SECONDS_LIVE" true
sample_live "$SECONDS_LIVE"
grep '^FIGURE' "$WORK/out.txt" | sed 's/^FIGURE /  /'
echo "  worker encoded / wanted frame rate: $(awk '/^FIGURE worker-encoded-fps/ {printf "%.2f", $3 / 30}' "$WORK/out.txt")"
report_sizes no-table

# Latency: for each shown line, the first recorded frame from the show on whose bar region differs from the
# last frame before the show. Frame times are stream times; the stream starts when the stop button appears
# (the view starts the worker's encoders in the same step).
FILE=$(recording)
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
