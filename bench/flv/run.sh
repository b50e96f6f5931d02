#!/usr/bin/env bash
# run.sh BENCH [WORKDIR]: makes a 30-minute H.264/AAC FLV (a 20 s chunk
# looped 90 times, -c copy) with and without the key-frame index in
# WORKDIR (default /tmp/flv-bench), then runs the benchmark on both.
set -euo pipefail
bench=$(realpath "$1")
work=${2:-/tmp/flv-bench}
mkdir -p "$work"
cd "$work"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
if [ ! -f long_idx.flv ]; then
    ff -f lavfi -i testsrc=size=320x240:rate=25:duration=20 -f lavfi -i sine=sample_rate=44100:duration=20 \
       -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -b:a 64k chunk.flv
    ff -stream_loop 89 -i chunk.flv -c copy long.flv
    ff -i long.flv -c copy -flvflags add_keyframe_index long_idx.flv
fi
FLV_BENCH_DIR=$work "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
