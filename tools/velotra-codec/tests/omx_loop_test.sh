#!/usr/bin/env bash
# omx_loop_test.sh VELOTRA_CODEC VIDCODEC_DEC WORKDIR H264_RUNS H263_RUNS
# velotra-codec omx-dec again and again on streams whose output changes
# size: H.264 of 20 QCIF then 19 CIF pictures (shared memory, --window,
# --avcc) must give ffmpeg's 39 pictures every run, a CIF H.263 stream
# (configured QCIF: the size changes at the first picture; shared memory
# and --window) the engine decoder's 25 every run.
set -euo pipefail
tool=$1
vdec=$2
dir=$3
h264_runs=$4
h263_runs=$5
mkdir -p "$dir"
cd "$dir"
export PLATFORM_ROOT="$dir/root"
rm -rf "$PLATFORM_ROOT"
q=(-nostdin -hide_banner -loglevel error -y)
ffmpeg "${q[@]}" -f lavfi -i "testsrc2=size=176x144:rate=25" -frames:v 20 -pix_fmt yuv420p qcif.y4m
ffmpeg "${q[@]}" -f lavfi -i "testsrc2=size=352x288:rate=25" -frames:v 19 -pix_fmt yuv420p cif.y4m
x264 --quiet --threads 1 --keyint 5 --bframes 0 --profile baseline -o a.264 qcif.y4m 2>/dev/null
x264 --quiet --threads 1 --keyint 5 --bframes 0 --profile baseline -o b.264 cif.y4m 2>/dev/null
cat a.264 b.264 >two.264
# Each picture at its own size (ffmpeg would scale the CIF ones otherwise).
ffmpeg "${q[@]}" -i two.264 -autoscale 0 -f framemd5 -pix_fmt yuv420p two.ref.framemd5
ffmpeg "${q[@]}" -f lavfi -i "testsrc2=size=352x288:rate=25" -frames:v 25 -pix_fmt yuv420p cif25.y4m
ffmpeg "${q[@]}" -i cif25.y4m -c:v h263 -g 5 -f h263 cif.263
"$vdec" h263 cif.263 h263.ref.framemd5
fail=0
loop() {  # loop RUNS MIME IN REF [OPTIONS]
    local runs=$1 mime=$2 in=$3 ref=$4 ok=0 n
    shift 4
    local want
    want=$(grep -vc '^#' "$ref")
    for i in $(seq 1 "$runs"); do
        if "$tool" omx-dec --mime "$mime" "$@" "$in" out.framemd5 2>run.log &&
            diff <(grep -v '^#' "$ref") <(grep -v '^#' out.framemd5) >/dev/null; then
            ok=$((ok + 1))
        else
            n=$(grep -vc '^#' out.framemd5 || true)
            echo "  run $i: $n pictures: $(grep -m1 -e CHECK -e failed run.log || true)"
        fi
    done
    if [ "$ok" = "$runs" ]; then
        echo "ok   $in $mime $* : $want pictures in $ok of $runs runs"
    else
        echo "FAIL $in $mime $* : $want pictures in $ok of $runs runs"
        fail=1
    fi
}
for opt in "" "--window" "--avcc"; do
    # shellcheck disable=SC2086
    loop "$h264_runs" video/avc two.264 two.ref.framemd5 $opt
done
for opt in "" "--window"; do
    # shellcheck disable=SC2086
    loop "$h263_runs" video/3gpp cif.263 h263.ref.framemd5 $opt
done
exit $fail
