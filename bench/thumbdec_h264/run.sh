#!/usr/bin/env bash
# run.sh BENCH_BINARY: makes 1080p intra pictures with x264 (CAVLC and
# CABAC, High profile with 8x8dct) and times s264td and libavcodec on them.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 \
    -c:v libx264 -x264-params keyint=1:cabac=0:8x8dct=1 -f h264 "$dir/intra1080.264"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 \
    -c:v libx264 -profile:v high -x264-params keyint=1:cabac=1:8x8dct=1 -f h264 "$dir/intra1080_cabac.264"
H264_INTRA="$dir/intra1080.264" H264_INTRA_CABAC="$dir/intra1080_cabac.264" "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:2}"
