#!/usr/bin/env bash
# run.sh BENCH_BINARY [benchmark options]: makes two x265 P/B streams with
# deblocking and SAO on (default x265: wavefronts, B pyramid), 720p and
# 1080p, 30 pictures each, and times libsornet, libde265 and libavcodec.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for size in 1280x720 1920x1080; do
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=s=$size:r=25" -vf "scroll=h=0.01:v=0.005" -frames:v 30 \
        -pix_fmt yuv420p -f yuv4mpegpipe - |
        x265 --input - --y4m --bframes 4 --ref 3 --log-level error -o "$dir/${size#*x}.hevc" >/dev/null 2>&1
done
SORNET_LF_720="$dir/720.hevc" SORNET_LF_1080="$dir/1080.hevc" "$1" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true "${@:2}"
