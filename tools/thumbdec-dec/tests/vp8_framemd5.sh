#!/usr/bin/env bash
# vp8_framemd5.sh TOOL FIXTURE_DIR: thumbdec-dec's framemd5 line equals
# ffmpeg's for the first picture (size and MD5), its raw output equals
# vpxdec's MD5, its info line gives the picture's own size, and a refused
# input prints "error CODE" with status 1.
set -euo pipefail
tool=$1 fx=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fields() { grep -v '^#' "$1" | head -1 | awk -F', *' '{print $5, $6}'; }
for s in "parts2 176 144" "s200x120 200 120" "sharp5 176 144" "hd 1920 1080"; do
    read -r name w h <<< "$s"
    info=$("$tool" vp8 "$fx/$name.ivf" "$tmp/$name.framemd5" --size "${w}x$h")
    [ "$info" = "info $w $h 1 $w $h 0 0" ] ||
        { echo "$name: $info"; exit 1; }
    ffmpeg -nostdin -v error -i "$fx/$name.ivf" -frames:v 1 -fflags +bitexact -f framemd5 -pix_fmt yuv420p \
        "$tmp/$name.ff.framemd5"
    [ "$(fields "$tmp/$name.framemd5")" = "$(fields "$tmp/$name.ff.framemd5")" ] ||
        { echo "$name: framemd5 differs"; exit 1; }
    "$tool" vp8 "$fx/$name.ivf" "$tmp/$name.yuv" --size "${w}x$h" > /dev/null
    [ "$(md5sum < "$tmp/$name.yuv" | cut -d' ' -f1)" = "$(cat "$fx/$name.md5")" ] ||
        { echo "$name: raw output differs from vpxdec"; exit 1; }
done
head -c 40 "$fx/parts0.ivf" > "$tmp/short.ivf"
if "$tool" vp8 "$tmp/short.ivf" "$tmp/x.yuv" --size 16x16 2> "$tmp/err"; then echo "short input accepted"; exit 1; fi
[ "$(cat "$tmp/err")" = "error -306" ] || { echo "short input: $(cat "$tmp/err")"; exit 1; }
echo ok
