#!/usr/bin/env bash
# run.sh BENCH_BINARY: makes a 1080p intra picture with x264 (CAVLC,
# 8x8dct) and times s264td and libavcodec on it.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 \
    -c:v libx264 -x264-params keyint=1:cabac=0:8x8dct=1 -f h264 "$dir/intra1080.264"
H264_INTRA="$dir/intra1080.264" "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:2}"
