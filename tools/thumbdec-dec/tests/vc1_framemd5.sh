#!/usr/bin/env bash
# vc1_framemd5.sh TOOL THUMBGEN: simple and main profile VC-1 intra
# pictures from `thumbgen vc1-simple|vc1-main`, 22 seeds each: PQINDEX 1
# to 31 under every QUANTIZER mode (HALFQP, PQUANTIZER, range reduction,
# coding sets, DC tables, AC prediction and the escapes drawn from the
# seed), overlap smoothing below and above PQUANT 9, the loop filter and
# range reduction (main profile), sizes that are not whole macroblocks, sources from ffmpeg's test
# filters. Each stream counts only when ffmpeg decodes it with
# -err_detect explode -xerror without a message; thumbdec-dec's framemd5
# equals ffmpeg's; ffmpeg's decode is within 25 dB of the source up to
# PQUANT 16. Over all seeds: DC escapes at DC steps 2, 4 and 8 or more,
# all three escape modes, mode-3 level sizes in both codings.
set -euo pipefail
tool=$1 gen=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/vc1_common.sh"
sizes=(64x48 72x56 90x66 80x80 120x72 56x40 34x18 176x144)
: > "$tmp/stats"
n=0
for profile in simple main; do
    for seed in $(seq 1 22); do
        i=$((seed - 1))
        off=0
        [ "$profile" = main ] && off=22
        qp=$(( (i + off) % 31 + 1 ))
        qz=$((i % 4)) ov=$(((seed / 2) % 2)) lf=0
        [ "$profile" = main ] && lf=$((seed % 2))
        size=${sizes[$((i % ${#sizes[@]}))]}
        src=${srcs[$((i % ${#srcs[@]}))]}
        vc1_source "$src" "$size" "$tmp/src.yuv"
        "$gen" "vc1-$profile" "$tmp/a.rcv" --size "$size" --seed "$seed" --qp "$qp" --quantizer "$qz" \
            --overlap "$ov" --loop-filter "$lf" \
            --source "$tmp/src.yuv" > "$tmp/line"
        cat "$tmp/line" >> "$tmp/stats"
        vc1_ffmpeg_decode "$profile seed $seed" "$tmp/a.rcv" "$tmp/ff.yuv"
        vc1_framemd5_equal "$profile seed $seed" "$tool" "$tmp/a.rcv" "$size" "$tmp/ff.yuv" "$tmp/line"
        db=$(vc1_psnr "$tmp/ff.yuv" "$tmp/src.yuv")
        echo "$profile seed $seed $size $src: $(cat "$tmp/line"): $db dB, framemd5 equal"
        vc1_db_floor "$profile seed $seed" "$db" "$tmp/line"
        n=$((n + 1))
    done
done
/usr/bin/python3 - "$tmp/stats" <<'PY'
import sys
lines = [l.split() for l in open(sys.argv[1])]
v = lambda t, k, i=0: int(t[t.index(k) + 1 + i])
pqi = {v(t, 'pqindex') for t in lines}
qmodes = {v(t, 'quantizer') for t in lines}
half = any(v(t, 'halfqp') for t in lines)
dcesc_steps = {v(t, 'dcstep') for t in lines if v(t, 'dcesc')}
esc = [sum(v(t, 'esc', k) for t in lines) for k in range(3)]
lsize = {(v(t, 'pquant') < 8, v(t, 'esc3')) for t in lines if v(t, 'esc3')}
ov = {v(t, 'pquant') >= 9 for t in lines if v(t, 'overlap')}
lf = any(v(t, 'loopfilter') for t in lines)
rr = {v(t, 'overlap') and v(t, 'pquant') >= 9 for t in lines if v(t, 'rangered')}
print('pqindex', sorted(pqi)); print('quantizer modes', sorted(qmodes), 'halfqp', half)
print('dc escapes at steps', sorted(dcesc_steps)); print('escapes by mode', esc); print('mode-3 level sizes', sorted(lsize))
print('overlap below/above PQUANT 9', sorted(ov), 'loop filter', lf, 'range reduction without/with smoothing', sorted(rr))
ok = len(pqi) == 31 and qmodes == {0, 1, 2, 3} and half and all(esc)
ok = ok and 2 in dcesc_steps and 4 in dcesc_steps and any(s >= 8 for s in dcesc_steps)
ok = ok and any(lo for lo, _ in lsize) and any(not lo for lo, _ in lsize)
ok = ok and ov == {False, True} and lf and rr == {False, True}
sys.exit(0 if ok else 1)
PY
echo "ok: $n streams"
