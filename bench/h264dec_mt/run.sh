#!/usr/bin/env bash
# run.sh BENCH_BINARY: makes a 1080p CABAC High-profile stream (30 pictures,
# B pictures, 8x8 transform, weighted prediction, as bench/h264dec's
# run_cabac.sh) and runs the benchmark on it, pinned to four cores.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v 30 \
    -pix_fmt yuv420p "$tmp/src.y4m"
x264 --quiet --threads 1 --profile high --bframes 3 --8x8dct --weightp 2 --weightb --ref 4 \
    --bitrate 6000 -o "$tmp/s.264" "$tmp/src.y4m" 2>/dev/null
H264_BENCH_STREAM="$tmp/s.264" taskset -c "${BENCH_CPUS:-4-7}" "$1" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true ${BENCH_ARGS:-}
