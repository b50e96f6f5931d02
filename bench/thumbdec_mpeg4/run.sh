#!/usr/bin/env bash
# run.sh BENCH_BINARY: makes a 720p I-VOP (ffmpeg mpeg4, qscale 3) and
# times smp4vtd and libavcodec on it.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 1 \
    -c:v mpeg4 -g 1 -qscale:v 3 -f m4v "$dir/ivop720.m4v"
MPEG4_IVOP="$dir/ivop720.m4v" "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:2}"
