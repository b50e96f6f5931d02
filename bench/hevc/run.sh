#!/usr/bin/env bash
# bench/hevc/run.sh BENCH_HEVC DATA_DIR [benchmark options]: makes the four
# x265 streams (testsrc2, 720p and 1080p, 10 pictures all intra and 30
# pictures of the default preset with B frames) once, then runs bench_hevc
# on them.
set -euo pipefail
bin=$1
data=$2
shift 2
mkdir -p "$data"
make() { # name size frames x265 options...
    local name=$1 size=$2 frames=$3
    shift 3
    [ -f "$data/$name.hevc" ] && return
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" \
        -pix_fmt yuv420p "$data/src.y4m"
    x265 --input "$data/src.y4m" --output "$data/$name.hevc" --log-level error --no-info "$@" 2>/dev/null
    rm -f "$data/src.y4m"
}
make intra720 1280x720 10 --keyint 1
make ibbp720 1280x720 30 --bframes 3
make intra1080 1920x1080 10 --keyint 1
make ibbp1080 1920x1080 30 --bframes 3
BENCH_HEVC_DIR="$data" "$bin" "$@"
