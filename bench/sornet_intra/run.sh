#!/usr/bin/env bash
# run.sh BENCH_BINARY: makes ten 1080p all-intra pictures (x265 --keyint 1,
# in-loop filters off, wavefronts) and times libsornet and libavcodec.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v 10 -pix_fmt yuv420p -f yuv4mpegpipe - |
    x265 --input - --y4m --keyint 1 --no-deblock --no-sao --wpp --log-level error -o "$dir/intra1080.hevc" \
        >/dev/null 2>&1
SORNET_INTRA_STREAM="$dir/intra1080.hevc" "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    "${@:2}"
