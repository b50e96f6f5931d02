#!/usr/bin/env bash
# h264_framemd5.sh THUMBDEC_DEC FIXTURE_DIR [MEDIATHUMB [THUMBGEN]]
# Every x264 stream of the fixture through thumbdec-dec at the size ffmpeg
# shows: the framemd5 must equal ffmpeg's. Then the MP4 and Matroska copies
# through mediathumb --yuv must give ffmpeg's picture, and thumbgen
# h264-edit outputs (second_chroma_qp_index_offset, per-slice deblocking)
# must decode as ffmpeg decodes them.
set -euo pipefail
tool=$1
dir=$2
thumb=${3:-}
gen=${4:-}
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
grep -q '^info 1920 1080 1 1920 1080 0 0$' "$tmp/hd1080.info" || { echo "hd1080: $(cat "$tmp/hd1080.info")"; rc=1; }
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
if [ -n "$gen" ]; then
    edit() {  # name args...
        local name=$1
        shift
        "$gen" h264-edit "$dir/slices4h.264" "$tmp/$name.264" "$@"
        ffmpeg -nostdin -v error -i "$tmp/$name.264" -frames:v 1 -fflags +bitexact -f framemd5 "$tmp/$name.ref"
        if ! "$tool" h264 "$tmp/$name.264" "$tmp/$name.framemd5" --size 176x144 > /dev/null ||
            ! diff <(grep -v '^#' "$tmp/$name.ref") <(grep -v '^#' "$tmp/$name.framemd5") > /dev/null; then
            echo "h264-edit $*: differs from ffmpeg"
            rc=1
        fi
        n=$((n + 1))
    }
    edit cr5 --cr-qp-offset 5
    edit crm12 --cr-qp-offset -12
    edit dbk1 --slice-deblock 0:3:-2,1:0:0,2:-4:6,0:6:6
    edit dbk2 --slice-deblock 2:6:6,0:-6:-6,2:0:0,1:0:0
    edit dbk3 --slice-deblock 1:0:0,0:6:6,1:0:0,2:6:6
    edit both --cr-qp-offset 3 --slice-deblock 0:6:6,2:6:6
    # cabac_zero_words after the trailing bits of CABAC slices: ffmpeg's
    # decode is the stream's own, and so is ours.
    for z in cabac_main cabac_slices4 cabac_high8x8; do
        read -r w h < "$dir/$z.size"
        "$gen" h264-edit "$dir/$z.264" "$tmp/${z}_zw.264" --cabac-zero-words 5
        ffmpeg -nostdin -v error -i "$tmp/${z}_zw.264" -frames:v 1 -fflags +bitexact -f framemd5 "$tmp/${z}_zw.ref"
        if ! diff <(grep -v '^#' "$dir/$z.framemd5") <(grep -v '^#' "$tmp/${z}_zw.ref") > /dev/null; then
            echo "$z with cabac_zero_words: ffmpeg decodes it otherwise"
            rc=1
        fi
        if ! "$tool" h264 "$tmp/${z}_zw.264" "$tmp/${z}_zw.framemd5" --size "${w}x$h" > /dev/null ||
            ! diff <(grep -v '^#' "$tmp/${z}_zw.ref") <(grep -v '^#' "$tmp/${z}_zw.framemd5") > /dev/null; then
            echo "$z with cabac_zero_words: differs from ffmpeg"
            rc=1
        fi
        n=$((n + 1))
    done
    # Offsets outside -6..6 are refused.
    "$gen" h264-edit "$dir/slices4h.264" "$tmp/bad.264" --slice-deblock 0:7:0
    if "$tool" h264 "$tmp/bad.264" "$tmp/bad.yuv" --size 176x144 > /dev/null 2> "$tmp/bad.err" ||
        ! grep -q '^error -105$' "$tmp/bad.err"; then
        echo "slice_alpha_c0_offset_div2 7: not refused"
        rc=1
    fi
fi
echo "$n H.264 streams checked"
exit $rc
