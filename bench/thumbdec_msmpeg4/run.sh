#!/usr/bin/env bash
# run.sh BENCH_BINARY: makes a 720p intra picture of each codec (ffmpeg
# msmpeg4 and wmv1, -g 1, qscale 3), copies the frames out and times
# smp43td, swmv7td and libavcodec on them.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
FF="ffmpeg -nostdin -hide_banner -loglevel error -y"
$FF -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 1 -c:v msmpeg4 -g 1 -qscale:v 3 -f avi "$dir/a.avi"
$FF -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 1 -c:v wmv1 -g 1 -qscale:v 3 -f asf "$dir/b.asf"
$FF -i "$dir/a.avi" -map 0:v -c copy -f rawvideo "$dir/mp43.bin"
$FF -i "$dir/b.asf" -map 0:v -c copy -f rawvideo "$dir/wmv7.bin"
MP43_FRAME="$dir/mp43.bin" WMV7_FRAME="$dir/wmv7.bin" "$1" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "${@:2}"
