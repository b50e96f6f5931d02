#!/usr/bin/env bash
# threads_test.sh VIDCODEC_DEC H264_CABAC_DIR H263_DIR
# --threads as vidcodec-dec maps it: h264 1, 3 and 4 run thread modes 0,
# 3 and 4 (-v says which) and give the same framemd5 as ffmpeg on every
# x264 stream of h264_cabac; counts a codec cannot run are refused with
# status 2 and a message.
set -uo pipefail
tool=$1
h264=$2
h263=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rc=0
fail() {
    echo "$*"
    rc=1
}
n=0
for s in "$h264"/*.264; do
    name=$(basename "$s" .264)
    "$tool" h264 "$s" "$tmp/1.framemd5" --threads 1 < /dev/null 2> /dev/null || fail "$name: --threads 1 failed"
    grep -v '^#' "$tmp/1.framemd5" | awk -F', *' '{print $NF}' | cmp -s - "$h264/$name.md5" ||
        fail "$name: --threads 1 differs from ffmpeg"
    for t in 3 4; do
        "$tool" h264 "$s" "$tmp/$t.framemd5" --threads $t -v < /dev/null 2> "$tmp/err" || fail "$name: --threads $t failed"
        grep -qx "vidcodec-dec: h264: thread mode $t, $t threads" "$tmp/err" ||
            fail "$name: --threads $t -v said: $(cat "$tmp/err")"
        cmp -s "$tmp/1.framemd5" "$tmp/$t.framemd5" || fail "$name: --threads $t differs from --threads 1"
    done
    n=$((n + 1))
done
[ $n -ge 10 ] || fail "only $n streams"
echo "$n x264 streams: --threads 3 and 4 equal --threads 1 and ffmpeg"
"$tool" h264 "$(ls "$h264"/*.264 | head -1)" "$tmp/v.framemd5" -v 2> "$tmp/err" < /dev/null
grep -qx "vidcodec-dec: h264: thread mode 0, 1 thread" "$tmp/err" || fail "one thread -v said: $(cat "$tmp/err")"
refuse() {  # CODEC FILE THREADS TEXT
    "$tool" "$1" "$2" "$tmp/r.framemd5" --threads "$3" 2> "$tmp/err" < /dev/null
    local status=$?
    if [ $status -ne 2 ] || ! grep -qF "vidcodec-dec: $1: --threads $3: the $1 decoder $4" "$tmp/err"; then
        fail "$1 --threads $3: status $status, $(cat "$tmp/err")"
    else
        cat "$tmp/err"
    fi
}
one264=$(ls "$h264"/*.264 | head -1)
refuse h264 "$one264" 2 "runs on 1, 3 or 4 threads"
refuse h264 "$one264" 5 "runs on 1, 3 or 4 threads"
refuse h263 "$h263/base_qcif.h263" 2 "decodes on one thread only"
refuse mpeg4 "$h263/base_qcif.h263" 4 "decodes on one thread only"
exit $rc
