#!/usr/bin/env bash
# msmpeg4_mkv.sh TOOL FIXTURE_DIR THUMBGEN: the MS-MPEG4 version 3 (AVI)
# and WMV7 (ASF) fixtures copied into Matroska; thumbdec-dec msmpeg4v3 /
# wmv1 reads them with the Matroska parser, its info line gives the
# picture's own size, every plane is within 48 dB of ffmpeg's decode (no
# sample off by more than 4), and its framemd5 line has ffmpeg's frame
# size. Then `thumbgen msmpeg4-sets` re-codes WMV7 pictures with seeded
# per-macroblock sets: ffmpeg decodes each to exactly its decode of the
# input, and ours stays within the bound.
set -euo pipefail
tool=$1 fx=$2 gen=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cases=("msmpeg4v3 mp43_q2 avi" "msmpeg4v3 mp43_odd avi" "wmv1 wmv7_q8 asf" "wmv1 wmv7_odd asf")
for s in wmv7_q1 wmv7_q8 wmv7_q31 wmv7_odd wmv7_br_lo; do
    for seed in 1 2; do cases+=("wmv1 $s sets$seed"); done
done
for s in "${cases[@]}"; do
    read -r codec name ext <<< "$s"
    read -r w h < "$fx/$name.size"
    if [[ $ext == sets* ]]; then
        ffmpeg -nostdin -v error -y -i "$fx/$name.asf" -map 0:v -c copy "$tmp/$name.in.mkv"
        "$gen" msmpeg4-sets "$tmp/$name.in.mkv" "$tmp/$name.$ext.mkv" --seed "${ext#sets}"
        ffmpeg -nostdin -v error -y -i "$tmp/$name.$ext.mkv" -frames:v 1 -f rawvideo -pix_fmt yuv420p "$tmp/ff.yuv"
        cmp -s "$tmp/ff.yuv" "$fx/$name.yuv" || { echo "$name $ext: ffmpeg's decode changed"; exit 1; }
        name=$name.$ext
        cp "$fx/${name%%.*}.yuv" "$tmp/$name.ref.yuv"
    else
        ffmpeg -nostdin -v error -y -i "$fx/$name.$ext" -map 0:v -c copy "$tmp/$name.mkv"
        cp "$fx/$name.yuv" "$tmp/$name.ref.yuv"
    fi
    info=$("$tool" "$codec" "$tmp/$name.mkv" "$tmp/$name.yuv" --size "${w}x$h")
    [ "$info" = "info $w $h 1 $w $h 0 0" ] ||
        { echo "$name: $info"; exit 1; }
    /usr/bin/python3 - "$tmp/$name.yuv" "$tmp/$name.ref.yuv" "$w" "$h" "$name" <<'PY'
import math, sys
a, b = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
w, h = int(sys.argv[3]), int(sys.argv[4])
cw, ch = (w + 1) // 2, (h + 1) // 2
for p, (off, pw, ph, stride) in enumerate([(0, w, h, w), (w * h, w // 2, h // 2, cw),
                                          (w * h + cw * ch, w // 2, h // 2, cw)]):
    d = [a[off + y * stride + x] - b[off + y * stride + x] for y in range(ph) for x in range(pw)]
    mse = sum(v * v for v in d) / len(d)
    psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    print("%s plane %d: %.2f dB, max diff %d" % (sys.argv[5], p, psnr, max(abs(v) for v in d)))
    if psnr < 48 or max(abs(v) for v in d) > 4:
        sys.exit(1)
PY
    "$tool" "$codec" "$tmp/$name.mkv" "$tmp/$name.framemd5" --size "${w}x$h" > /dev/null
    ffmpeg -nostdin -v error -i "$tmp/$name.mkv" -frames:v 1 -f framemd5 -pix_fmt yuv420p "$tmp/$name.ff.framemd5"
    [ "$(grep -v '^#' "$tmp/$name.framemd5" | awk -F', *' '{print $5}')" = \
      "$(grep -v '^#' "$tmp/$name.ff.framemd5" | head -1 | awk -F', *' '{print $5}')" ] ||
        { echo "$name: framemd5 size differs"; exit 1; }
done
echo ok
