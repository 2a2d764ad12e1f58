#!/usr/bin/env bash
# Going live from the real program under Xvfb with openbox, a PulseAudio null source and no camera,
# through the live probe, against a local nginx-rtmp that records every stream:
#   1. the capability probe: what going live needs of this web view;
#   2. a 720p stream with a moving line and a line shown while live, stopped through the confirmation:
#      ffprobe reads h264 1280 × 720 and aac 48 kHz stereo, at least 9 s, a key frame first and every 60
#      frames, no two sound frames less than a frame's length (1024 samples) apart; the bar region changes
#      after the line is shown and the moving line is drawn (a frame is kept in build/gui-shots/);
#   3. a second go-live, the server stopped and started again: "Connection lost. Trying again…", then live.
# Every stop waits for the encoders to finish, and the web process never crashes.
# The stream key never appears in the program's output.
#   tests/gui/golive.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../lib/nginx-rtmp.sh"

PROBE=$BUILD/mirevalt-live-probe
HARNESS=$BUILD/mirevalt-harness
LIVE=$(cd "$(dirname "$0")/live" && pwd)
SMALL=$BUILD/test-corpus/small/packs
KEY=live-test-$RANDOM$RANDOM
[ -f "$SMALL/verses.jsonl" ] || fail "the small corpus is missing: run ctest -R corpus_small first"
for tool in nginx ffprobe ffmpeg compare sqlite3; do command -v $tool >/dev/null || fail "$tool is missing (scripts/setup-deps.sh)"; done

# web_crash NAME: the web process's own last words in $WORK/NAME.err when it ended abnormally (the window
# then loads its page again, so the run may go on and even pass); empty when it did not.
web_crash() { grep -m1 -E "page's web process|malloc|free\(\)|corrupted|double free|Segmentation fault|SIGSEGV|SIGABRT|Aborted" "$WORK/$1.err" || true; }
check_run() {
  local crash
  crash=$(web_crash "$1")
  [ -z "$crash" ] || fail "$1: the web process crashed: $crash"
  [ "$EXIT_STATUS" = 0 ] && grep -q '^DONE' "$WORK/$1.out" || fail "$1: $(grep '^FAIL' "$WORK/$1.out"); $(tail -n 5 "$WORK/$1.err")"
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# run_script NAME EXTRA_JS: runs the probe with lib.js, the extra lines and NAME.js; output in $WORK/NAME.out.
run_script() {
  { cat "$LIVE/lib.js"; printf '%s\n' "$2"; cat "$LIVE/$1.js"; } >"$WORK/$1.js"
  "$PROBE" --endpoints "$WORK/endpoints.json" --script "$WORK/$1.js" >"$WORK/$1.out" 2>"$WORK/$1.err" &
  PROBE_PID=$!
  OTHER_PIDS+=($PROBE_PID)
}

start_display 1400x1000
start_audio
fresh_home live
mkdir -p "$DATA"
printf '{"port": %s, "setup_done": true}' "$(free_port)" >"$DATA/settings.json"
"$HARNESS" --data-dir "$DATA" --port 0 --load-verses "$SMALL/verses.jsonl" --load-base "$SMALL/base.json" >"$WORK/harness.txt" 2>&1 &
HARNESS_PID=$!
eventually 60 grep -q '^listening' "$WORK/harness.txt" || fail "the harness did not start: $(cat "$WORK/harness.txt")"
kill "$HARNESS_PID"; wait "$HARNESS_PID" 2>/dev/null || true
SHOW=$(sqlite3 "$DATA/gurbani.db" "SELECT '{\"kind\":\"shabad\",\"key\":\"' || shabad_id || '\",\"verseId\":' || id || '}' FROM verses WHERE shabad_id > 0 ORDER BY id LIMIT 1")
[ -n "$SHOW" ] || fail "no stored line to show"

PORT=$(free_port)
start_rtmp "$WORK/rtmp" "$PORT"
printf '{"youtube_ingest": "rtmp://127.0.0.1:%s/live2"}' "$PORT" >"$WORK/endpoints.json"

echo "== the capability probe"
run_script capabilities ''
wait_exit "$PROBE_PID" 120 "$WORK/capabilities.err"
sed -n 's/^\(PASS\|FAIL\) /  &/p' "$WORK/capabilities.out"
check_run capabilities

echo "== going live at 720p, a line shown, stopped; then the server lost and back"
rm -f "$WORK"/rtmp/rec/*
run_script stream "const SHOW = $SHOW; const STREAM_KEY = '$KEY';"
eventually 120 grep -q '^SERVER-STOP' "$WORK/stream.out" || fail "the second stream never asked for the server to stop: $(cat "$WORK/stream.out") $(web_crash stream)"
# Recordings are named after the stream key: the first is copied under a plain name, and of the others only
# sizes are ever printed.
FIRST=$WORK/first.flv
cp "$(ls "$WORK"/rtmp/rec/*.flv | head -n1)" "$FIRST"
stop_rtmp
eventually 60 grep -q '^SERVER-START' "$WORK/stream.out" || fail "no retry status: $(cat "$WORK/stream.out") $(web_crash stream)"
start_rtmp "$WORK/rtmp" "$PORT"
wait_exit "$PROBE_PID" 120 "$WORK/stream.err"
sed 's/^/  /' "$WORK/stream.out" | grep -v 'CONSOLE' || true
check_run stream
# A stop that did not wait for the encoders loses the stream's last seconds.
if grep -q 'the encoders did not finish' "$WORK/stream.err"; then fail "a stop ended a stream before its encoders finished"; fi
grep -q '^STATES connecting live stopped$' "$WORK/stream.out" || fail "destination states: $(grep '^STATES' "$WORK/stream.out")"
grep -q '^CLOCK-SHOWN true' "$WORK/stream.out" || fail "the clock was not shown while live"
grep -q '^BUTTONS false,true,true' "$WORK/stream.out" || fail "after stopping: $(grep '^BUTTONS' "$WORK/stream.out")"
if grep -q -- "$KEY" "$WORK/stream.out" "$WORK/stream.err"; then fail "the stream key reached the program's output"; fi
[ "$(ls "$WORK"/rtmp/rec/*.flv | wc -l)" -ge 3 ] || fail "expected three recordings, sizes: $(stat -c %s "$WORK"/rtmp/rec/* | tr '\n' ' ')"

echo "== the first recording"
probe_field() { ffprobe -v error -select_streams "$1" -show_entries "$2" -of default=nw=1:nk=1 "$FIRST" | head -n1; }
[ "$(probe_field v stream=codec_name),$(probe_field v stream=width),$(probe_field v stream=height)" = h264,1280,720 ] ||
  fail "video: $(ffprobe -v error -show_streams "$FIRST" | head -n 40)"
[ "$(probe_field a stream=codec_name),$(probe_field a stream=sample_rate),$(probe_field a stream=channels)" = aac,48000,2 ] ||
  fail "sound: $(ffprobe -v error -show_streams -select_streams a "$FIRST")"
DURATION=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$FIRST")
python3 -c "import sys; sys.exit(0 if float('$DURATION') >= 9 else 1)" ||
  fail "recorded $DURATION s; all recordings (s): $(for f in "$WORK"/rtmp/rec/*.flv; do ffprobe -v error -show_entries format=duration -of csv=p=0 "$f"; done | tr '\n' ' ')"
ffprobe -v error -select_streams v -show_entries frame=key_frame -of csv=p=0 "$FIRST" >"$WORK/keys.txt"
python3 - "$WORK/keys.txt" <<'PY' || fail "key frames: $(tr '\n' ' ' <"$WORK/keys.txt" | head -c 400)"
import sys
keys = [int(line.split(',')[0]) for line in open(sys.argv[1]) if line.strip()]
wanted = [i for i in range(len(keys)) if i % 60 == 0]
sys.exit(0 if [i for i, k in enumerate(keys) if k] == wanted else 1)
PY
ffprobe -v error -select_streams a -show_entries packet=pts_time -of csv=p=0 "$FIRST" >"$WORK/sound.txt"
python3 - "$WORK/sound.txt" <<'PY' || fail "sound frames closer than 1024 samples: $(tr '\n' ' ' <"$WORK/sound.txt" | head -c 400)"
import sys
stamps = [float(line.strip().strip(',')) for line in open(sys.argv[1]) if line.strip().strip(',')]
# FLV stamps are whole milliseconds: a frame of 21.33 ms is stored 21 or 22 apart.
sys.exit(0 if len(stamps) > 100 and all(b - a >= 0.020 for a, b in zip(stamps, stamps[1:])) else 1)
PY
# FLV keeps no declared frame rate: the rate this machine reached is printed, not judged.
echo "  $DURATION s, $(wc -l <"$WORK/keys.txt") frames ($(python3 -c "print(round($(wc -l <"$WORK/keys.txt") / float('$DURATION'), 1))") a second), key frames every 60"

echo "== the line shown and the moving line are in the recorded frames"
SHOWN_MS=$(sed -n 's/^SHOWN-AFTER-MS //p' "$WORK/stream.out")
frame_at() { ffmpeg -v error -y -ss "$1" -i "$FIRST" -frames:v 1 "$2"; }
frame_at 1.5 "$WORK/before.png"
frame_at "$(python3 -c "print(max(float('$DURATION') - 1.0, $SHOWN_MS / 1000 + 2))")" "$WORK/after.png"
cp "$WORK/after.png" "$SHOTS/golive-frame.png"
# The bar region (above the moving line's band): different once the line is shown.
region_diff() { compare -metric AE -fuzz 10% -crop "$3" "$1" "$2" null: 2>&1 || true; }
BAR=$(region_diff "$WORK/before.png" "$WORK/after.png" 1280x500+0+150)
[ "${BAR%% *}" -gt 2000 ] 2>/dev/null || fail "the bar region did not change after the line was shown ($BAR pixels)"
# The moving line's band: not plain black, and moving between two frames.
frame_at 2.0 "$WORK/before2.png"
TICK=$(region_diff "$WORK/before.png" "$WORK/before2.png" 1280x47+0+673)
[ "${TICK%% *}" -gt 200 ] 2>/dev/null || fail "the moving line did not move ($TICK pixels)"
echo "  bar region: $BAR pixels changed; moving line: $TICK pixels moved; frame kept in $SHOTS/golive-frame.png"

echo "PASS"
