#!/usr/bin/env bash
# bench/thumbhevc/run.sh BUILD_DIR: ten 1080p testsrc2 pictures, all intra
# without loop filters (x265 --keyint 1 --no-deblock --no-sao), through the
# thumbnail HEVC decoder and libde265 in process, then ffmpeg's command line.
set -euo pipefail
build=${1:-build/dev}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 10 -pix_fmt yuv420p "$work/s.y4m"
x265 --input "$work/s.y4m" --output "$work/hd.hevc" --keyint 1 --no-deblock --no-sao --log-level error --no-info 2>/dev/null
BENCH_HEVC="$work/hd.hevc" taskset -c 14 "$build/bench/thumbhevc/bench_thumbhevc" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true
for flags in "" "-cpuflags 0"; do
    start=$(date +%s%N)
    for i in 1 2 3 4 5; do taskset -c 14 ffmpeg -v error -threads 1 $flags -i "$work/hd.hevc" -f null -; done
    echo "ffmpeg -threads 1 $flags: $(( ($(date +%s%N) - start) / 5000000 )) ms per run (process start included)"
done
