#!/usr/bin/env bash
# run.sh BENCH_BINARY: makes a 720p CAVLC High-profile stream (60
# pictures, B pictures, 8x8 transform, weighted prediction) and runs the
# benchmark on it, pinned to one core.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30" -frames:v 60 \
    -pix_fmt yuv420p "$tmp/src.y4m"
x264 --quiet --threads 1 --profile high --no-cabac --bframes 3 --8x8dct --weightp 2 --weightb --ref 4 \
    --bitrate 3000 -o "$tmp/s.264" "$tmp/src.y4m" 2>/dev/null
H264_BENCH_STREAM="$tmp/s.264" taskset -c 2 "$1" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
