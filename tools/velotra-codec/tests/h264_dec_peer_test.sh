#!/usr/bin/env bash
# h264_dec_peer_test.sh VELOTRA_CODEC WORKDIR
# x264 streams without B-frames (Baseline, Main, cropped, sliced) through
# velotra-codec h264-dec, parameter sets in band and as an "avcc"
# record: the framemd5 lines must equal ffmpeg's.
set -euo pipefail
tool=$1
dir=$2
mkdir -p "$dir"
cd "$dir"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=176x144:rate=25" \
    -frames:v 20 -pix_fmt yuv420p src.y4m
enc() {  # enc NAME ARGS...
    local name=$1
    shift
    x264 --quiet --threads 1 --keyint 8 --bframes 0 "$@" -o "$name.264" src.y4m 2>/dev/null
}
enc baseline --profile baseline
enc main --profile main
enc crop --profile main --crop-rect 2,4,6,8
enc slices --profile baseline --slices 3
fail=0
for s in baseline main crop slices; do
    # -flags unaligned: ffmpeg applies the left crop exactly, as the window does.
    ffmpeg -nostdin -hide_banner -loglevel error -flags unaligned -y -i "$s.264" -f framemd5 \
        -pix_fmt yuv420p "$s.ref.framemd5"
    for mode in inband avcc; do
        opt=()
        [ "$mode" = avcc ] && opt=(--avcc)
        "$tool" h264-dec "${opt[@]}" "$s.264" "$s.$mode.framemd5" 2>/dev/null
        if ! diff <(grep -v -e '^#software' -e '^#sar' "$s.ref.framemd5") \
                  <(grep -v '^#sar' "$s.$mode.framemd5") >/dev/null; then
            echo "FAIL $s $mode"
            fail=1
        else
            echo "ok $s $mode $(grep -vc '^#' "$s.$mode.framemd5") frames"
        fi
    done
done
exit $fail
