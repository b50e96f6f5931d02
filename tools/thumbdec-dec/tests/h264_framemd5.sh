#!/usr/bin/env bash
# h264_framemd5.sh THUMBDEC_DEC FIXTURE_DIR [MEDIATHUMB]
# Every x264 stream of the fixture through thumbdec-dec at the size ffmpeg
# shows: the framemd5 must equal ffmpeg's. Then the MP4 and Matroska copies
# through mediathumb --yuv must give ffmpeg's picture.
set -euo pipefail
tool=$1
dir=$2
thumb=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rc=0
n=0
for s in "$dir"/*.264; do
    name=$(basename "$s" .264)
    read -r w h < "$dir/$name.size"
    if ! "$tool" h264 "$s" "$tmp/$name.framemd5" --size "${w}x$h" > "$tmp/$name.info"; then
        echo "$name: decode failed"
        rc=1
        continue
    fi
    if ! diff <(grep -v '^#' "$dir/$name.framemd5") <(grep -v '^#' "$tmp/$name.framemd5") > /dev/null; then
        echo "$name: framemd5 differs from ffmpeg's"
        rc=1
    fi
    n=$((n + 1))
done
# 1080p: decoded 1088 rows, 1080 shown.
grep -q '^info 1920 1088 1 1920 1080 0 0$' "$tmp/hd1080.info" || { echo "hd1080: $(cat "$tmp/hd1080.info")"; rc=1; }
if [ -n "$thumb" ]; then
    for c in mp4 mkv; do
        read -r w h < "$dir/high8x8.size"
        if ! "$thumb" "$dir/high8x8.$c" --yuv "$tmp/thumb.$c.yuv" --size "${w}x$h" > /dev/null 2>&1 ||
            ! cmp -s "$tmp/thumb.$c.yuv" "$dir/high8x8.yuv"; then
            echo "high8x8.$c: mediathumb --yuv differs from ffmpeg"
            rc=1
        fi
    done
fi
echo "$n H.264 streams checked"
exit $rc
