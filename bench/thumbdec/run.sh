#!/usr/bin/env bash
# run.sh BENCH_BINARY: makes a 720p VP8 key frame (vpxenc, two token
# partitions) and times every decoder on it.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 1 \
    -pix_fmt yuv420p "$dir/src.y4m"
vpxenc --codec=vp8 --ivf -q --limit=1 --good --cpu-used=1 --token-parts=1 --target-bitrate=2500 \
    -o "$dir/kf720.ivf" "$dir/src.y4m" 2>/dev/null
VP8_KF_IVF="$dir/kf720.ivf" "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:2}"
