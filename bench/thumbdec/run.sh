#!/usr/bin/env bash
# run.sh BENCH_BINARY: makes a 720p VP8 key frame (vpxenc, two token
# partitions) and, with THUMBGEN set, 720p VC-1 main and advanced profile I pictures,
# and times every decoder on them.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 1 \
    -pix_fmt yuv420p "$dir/src.y4m"
vpxenc --codec=vp8 --ivf -q --limit=1 --good --cpu-used=1 --token-parts=1 --target-bitrate=2500 \
    -o "$dir/kf720.ivf" "$dir/src.y4m" 2>/dev/null
# A 720p main-profile VC-1 I picture from thumbgen (THUMBGEN) at PQINDEX 6.
if [ -n "${THUMBGEN:-}" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -i "$dir/src.y4m" -f rawvideo -pix_fmt yuv420p "$dir/src.yuv"
    "$THUMBGEN" vc1-main "$dir/i720.rcv" --size 1280x720 --seed 1 --qp 6 --quantizer 3 --overlap 0 \
        --loop-filter 1 --rangered 0 --source "$dir/src.yuv" > /dev/null
    export VC1_RCV="$dir/i720.rcv"
    # And an advanced-profile one: overlap (CONDOVER all), VOPDQUANT on
    # the four edges, two slices, the loop filter.
    "$THUMBGEN" vc1-advanced "$dir/i720.vc1" --size 1280x720 --seed 1 --qp 6 --quantizer 3 --overlap 1 \
        --loop-filter 1 --dquant 1 --slices 2 --source "$dir/src.yuv" > /dev/null
    export VC1_ADV="$dir/i720.vc1"
fi
VP8_KF_IVF="$dir/kf720.ivf" "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "${@:2}"
