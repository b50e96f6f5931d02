#!/usr/bin/env bash
# wmv2_framemd5.sh TOOL FIXTURE_DIR: thumbdec-dec wmv2 reads ffmpeg's
# one-picture WMV8 Matroska files and its framemd5 line equals ffmpeg's
# (-threads 1) for the first frame, sizes and hashes alike.
set -euo pipefail
tool=$1 fx=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for name in wmv8_q1 wmv8_q4 wmv8_q9 wmv8_q31 wmv8_br; do
    read -r w h < "$fx/$name.size"
    "$tool" wmv2 "$fx/$name.mkv" "$tmp/$name.framemd5" --size "${w}x$h" > /dev/null
    ffmpeg -nostdin -v error -threads 1 -i "$fx/$name.mkv" -frames:v 1 -f framemd5 -pix_fmt yuv420p "$tmp/$name.ff"
    ours=$(grep -v '^#' "$tmp/$name.framemd5" | awk -F', *' '{print $5, $6}')
    theirs=$(grep -v '^#' "$tmp/$name.ff" | head -1 | awk -F', *' '{print $5, $6}')
    [ "$ours" = "$theirs" ] || { echo "$name: ours $ours, ffmpeg $theirs"; exit 1; }
    echo "$name: $ours"
done
echo ok
