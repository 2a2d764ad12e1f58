#!/usr/bin/env bash
# A long stream through the real view and worker to a local nginx-rtmp (no camera, 720p, a new line every
# 10 s): each minute the resident and proportional size of the program's UI, web and network processes and
# the frames the recording gained a second; then each process's growth per 30 minutes after the first 5 and
# its end size against its size 5 s into the stream, as ratios.
#   bench/golive-long.sh BUILD_DIR [--seconds N]      (or GOLIVE_SECONDS=N; default 1800)
#   GOLIVE_LINE_SECONDS=S: a new line every S seconds instead of 10
SECONDS_LIVE=${GOLIVE_SECONDS:-1800}
if [ "${2:-}" = --seconds ]; then SECONDS_LIVE=${3:?usage: $0 BUILD_DIR [--seconds N]}; fi
source "$(dirname "$0")/golive-lib.sh"

start_golive "$SECONDS_LIVE" false
sample_live "$SECONDS_LIVE"
report_sizes table
