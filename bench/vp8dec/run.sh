#!/usr/bin/env bash
# run.sh BENCH_BINARY: makes a 720p VP8 stream with four token partitions
# (60 frames) and times every decoder on it.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 60 \
    -pix_fmt yuv420p "$dir/src.y4m"
vpxenc --codec=vp8 --ivf -q --good --cpu-used=4 --token-parts=2 --target-bitrate=2500 \
    -o "$dir/720p.ivf" "$dir/src.y4m" 2>/dev/null
VP8_BENCH_IVF="$dir/720p.ivf" "$1" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
