#!/usr/bin/env bash
# wmv2_x8.sh TOOL THUMBGEN: X8 intra pictures from `thumbgen wmv2-x8` over
# 24 seeds (quantisers on both sides of 13, odd and even; quantiser matrix
# and block filter on and off; sizes that are not whole macroblocks;
# sources from ffmpeg's test filters). Each stream counts only when
# ffmpeg decodes it with -err_detect explode -xerror without a message;
# ffmpeg's decode is within 25 dB of the source; thumbdec-dec's framemd5
# equals ffmpeg's. Over all seeds every prediction mode is drawn, every
# table choice made and escapes used.
set -euo pipefail
tool=$1 gen=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# gradients draws its colours at random unless given a seed.
srcs=(testsrc2= testsrc= mandelbrot= rgbtestsrc= gradients=seed=1: smptebars= yuvtestsrc= smptehdbars=)
qps=(4 5 6 7 8 9 10 11 12 12 13 13 14 15 16 17 18 19 21 24 27 29 30 31)
sizes=(64x48 72x56 96x64 80x80 120x72 56x40)
: > "$tmp/stats"
for seed in $(seq 1 24); do
    i=$((seed - 1))
    qp=${qps[$i]} lf=$((seed % 2)) qm=$(((seed / 2) % 2))
    size=${sizes[$((i % ${#sizes[@]}))]}
    src=${srcs[$((i % ${#srcs[@]}))]}
    w=${size%x*} h=${size#*x}
    ffmpeg -nostdin -v error -y -f lavfi -i "${src}size=$size" -frames:v 1 -f rawvideo -pix_fmt yuv420p "$tmp/src.yuv"
    "$gen" wmv2-x8 "$tmp/x8.mkv" --size "$size" --seed "$seed" --qp "$qp" --loop-filter "$lf" --qmatrix "$qm" \
        --source "$tmp/src.yuv" >> "$tmp/stats"
    msg=$(ffmpeg -nostdin -v error -err_detect explode -xerror -threads 1 -i "$tmp/x8.mkv" -frames:v 1 \
        -f rawvideo -pix_fmt yuv420p -y "$tmp/ff.yuv" 2>&1) || true
    [ -z "$msg" ] || { echo "seed $seed: ffmpeg: $msg"; exit 1; }
    "$tool" wmv2 "$tmp/x8.mkv" "$tmp/ours.framemd5" --size "$size" > /dev/null
    ours=$(grep -v '^#' "$tmp/ours.framemd5" | awk -F', *' '{print $6}')
    theirs=$(md5sum < "$tmp/ff.yuv" | cut -d' ' -f1)
    [ "$ours" = "$theirs" ] || { echo "seed $seed (q $qp lf $lf qm $qm $size): ours $ours, ffmpeg $theirs"; exit 1; }
    db=$(/usr/bin/python3 - "$tmp/ff.yuv" "$tmp/src.yuv" <<'PY'
import math, sys
a, b = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
assert len(a) == len(b)
mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
print('%.1f' % (99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)))
PY
)
    echo "seed $seed: q $qp loop-filter $lf qmatrix $qm $size $src: $db dB, framemd5 equal"
    /usr/bin/python3 -c "import sys; sys.exit(0 if float('$db') >= 25 else 1)" || { echo "seed $seed: $db dB"; exit 1; }
done
/usr/bin/python3 - "$tmp/stats" <<'PY'
import sys
modes = [0] * 12
orient = set(); dc = [set(), set(), set()]; ac = [set(), set(), set(), set()]
flat = esc = 0
lo = hi = False
for line in open(sys.argv[1]):
    t = line.split()
    q = int(t[1])
    m = t.index('modes')
    for k in range(12):
        modes[k] += int(t[m + 1 + k])
    flat += int(t[t.index('flat') + 1]); esc += int(t[t.index('escapes') + 1])
    c = [int(v) for v in t[t.index('choices') + 1:]]
    if c[0] >= 0: orient.add((q < 13, c[0]))
    for k in range(3):
        if c[1 + k] >= 0: dc[k].add((q < 13, c[1 + k]))
    for k in range(4):
        if c[4 + k] >= 0: ac[k].add((q < 13, c[4 + k]))
print('modes', modes, 'flat', flat, 'escapes', esc)
ok = all(modes) and flat and esc and len(orient) == 6
for k in range(3): ok = ok and len(dc[k]) == 16
# AC modes 0-1 and 2-3 share their 16 tables (8 per quantiser class).
ac_tables = {(lowq, k >> 1, c) for k in range(4) for lowq, c in ac[k]}
ok = ok and len(ac_tables) == 32
print('orientation tables', sorted(orient))
print('dc tables per mode', [len(s) for s in dc], 'ac tables', len(ac_tables))
sys.exit(0 if ok else 1)
PY
echo ok
