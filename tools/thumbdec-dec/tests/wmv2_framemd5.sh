#!/usr/bin/env bash
# wmv2_framemd5.sh TOOL FIXTURE_DIR THUMBGEN: thumbdec-dec wmv2 reads
# ffmpeg's one-picture WMV8 Matroska files and its framemd5 line equals
# ffmpeg's (-threads 1) for the first frame, sizes and hashes alike; so
# for `thumbgen msmpeg4-sets` re-codes of them with seeded per-macroblock
# table sets, which ffmpeg decodes to exactly its decode of the input.
set -euo pipefail
tool=$1 fx=$2 gen=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cases=(wmv8_q1 wmv8_q4 wmv8_q9 wmv8_q31 wmv8_br)
for name in wmv8_q1 wmv8_q4 wmv8_q9 wmv8_q31; do
    for seed in 1 2; do
        "$gen" msmpeg4-sets "$fx/$name.mkv" "$tmp/$name.sets$seed.mkv" --seed "$seed"
        ffmpeg -nostdin -v error -threads 1 -i "$tmp/$name.sets$seed.mkv" -frames:v 1 -f rawvideo -pix_fmt yuv420p \
            -y "$tmp/sets.yuv"
        cmp -s "$tmp/sets.yuv" "$fx/$name.yuv" || { echo "$name sets $seed: ffmpeg's decode changed"; exit 1; }
        cases+=("$tmp/$name.sets$seed")
    done
done
for name in "${cases[@]}"; do
    base=$(basename "$name")
    file=$fx/$name.mkv
    [ "${name:0:1}" = / ] && file=$name.mkv
    read -r w h < "$fx/${base%%.*}.size"
    "$tool" wmv2 "$file" "$tmp/$base.framemd5" --size "${w}x$h" > /dev/null
    ffmpeg -nostdin -v error -threads 1 -i "$file" -frames:v 1 -f framemd5 -pix_fmt yuv420p "$tmp/$base.ff"
    ours=$(grep -v '^#' "$tmp/$base.framemd5" | awk -F', *' '{print $5, $6}')
    theirs=$(grep -v '^#' "$tmp/$base.ff" | head -1 | awk -F', *' '{print $5, $6}')
    [ "$ours" = "$theirs" ] || { echo "$base: ours $ours, ffmpeg $theirs"; exit 1; }
    echo "$base: $ours"
done
echo ok
