#!/usr/bin/env bash
# framemd5_test.sh VIDCODEC_DEC FIXTURE_DIR
# vidcodec-dec h264 writes ffmpeg's framemd5 text line for line, the
# "#sar" line from the stream's VUI included, in every thread mode.
set -uo pipefail
tool=$1
dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rc=0
while read -r name; do
    for t in 1 4; do
        "$tool" h264 "$dir/$name.264" "$tmp/$name.framemd5" --threads $t < /dev/null || rc=1
        if diff "$dir/$name.framemd5" "$tmp/$name.framemd5"; then
            echo "$name (--threads $t): $(grep '^#sar' "$tmp/$name.framemd5"), as ffmpeg"
        else
            rc=1
        fi
    done
done < "$dir/list.txt"
exit $rc
