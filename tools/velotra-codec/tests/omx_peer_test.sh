#!/usr/bin/env bash
# omx_peer_test.sh VELOTRA_CODEC VIDCODEC_DEC WORKDIR
# velotra-codec omx-dec through the fake OMX components: H.264 framemd5
# equal to ffmpeg's (shared memory and window buffers, in-band and
# "avcc" parameter sets, software and hardware components, and a CIF
# stream whose size differs from the configured one); H.263 equal to
# vidcodec-dec h263 (the same decoder without OMX). omx-enc: ffmpeg
# decodes every frame of the H.264 and H.263 output.
set -euo pipefail
tool=$1
vdec=$2
dir=$3
mkdir -p "$dir"
cd "$dir"
export PLATFORM_ROOT="$dir/root"
rm -rf "$PLATFORM_ROOT"
q=(-nostdin -hide_banner -loglevel error -y)
ffmpeg "${q[@]}" -f lavfi -i "testsrc2=size=176x144:rate=25" -frames:v 12 -pix_fmt yuv420p qcif.y4m
ffmpeg "${q[@]}" -f lavfi -i "testsrc2=size=352x288:rate=25" -frames:v 6 -pix_fmt yuv420p cif.y4m
x264 --quiet --threads 1 --keyint 5 --bframes 0 --profile baseline -o base.264 qcif.y4m 2>/dev/null
x264 --quiet --threads 1 --keyint 5 --bframes 0 --profile main --slices 2 -o cif.264 cif.y4m 2>/dev/null
ffmpeg "${q[@]}" -i qcif.y4m -c:v h263 -g 5 -f h263 qcif.263
fail=0
check() {  # check NAME REF OUT
    if diff <(grep -v '^#' "$2") <(grep -v '^#' "$3") >/dev/null; then
        echo "ok $1 $(grep -vc '^#' "$3") frames"
    else
        echo "FAIL $1"
        fail=1
    fi
}
for s in base cif; do
    ffmpeg "${q[@]}" -i "$s.264" -f framemd5 -pix_fmt yuv420p "$s.ref.framemd5"
    for opt in "" "--window" "--avcc" "--window --avcc" "--component OMX.google.h264.decoder"; do
        name="$s${opt// /}"
        # shellcheck disable=SC2086
        "$tool" omx-dec --mime video/avc $opt "$s.264" "$name.framemd5" 2>"$name.log"
        check "$name" "$s.ref.framemd5" "$name.framemd5"
    done
done
grep -q "1 format changes" cif.log || { echo "FAIL cif: no format change reported"; fail=1; }
"$vdec" h263 qcif.263 h263.ref.framemd5
for opt in "" "--window" "--component OMX.google.h263.decoder"; do
    name="h263${opt// /}"
    # shellcheck disable=SC2086
    "$tool" omx-dec --mime video/3gpp $opt qcif.263 "$name.framemd5" 2>/dev/null
    check "$name" h263.ref.framemd5 "$name.framemd5"
done
ffmpeg "${q[@]}" -i qcif.y4m -f rawvideo -pix_fmt yuv420p qcif.yuv
for m in avc:h264 3gpp:h263; do
    "$tool" omx-enc --mime "video/${m%%:*}" --size 176x144 --fps 25 --bitrate 256000 --ifi 1 qcif.yuv "enc.${m#*:}" 2>/dev/null
    n=$(ffmpeg "${q[@]}" -f "${m#*:}" -i "enc.${m#*:}" -f framemd5 - | grep -vc '^#' || true)
    # Output times at 90 kHz: 3600 ticks a frame at 25 frames a second.
    last=$(awk '$3 > 0 { t = $1 } END { print t }' "enc.${m#*:}.txt")
    if [ "$n" = 12 ] && [ "$last" = 39600 ]; then
        echo "ok encode ${m#*:} $n frames"
    else
        echo "FAIL encode ${m#*:}: $n frames, last time $last"
        fail=1
    fi
done
exit $fail
