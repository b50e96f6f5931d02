#!/usr/bin/env bash
# vc1_adv_framemd5.sh TOOL THUMBGEN: advanced-profile VC-1 intra pictures
# from `thumbgen vc1-advanced`, 31 seeds: PQINDEX 1 to 31 under every
# QUANTIZER mode, overlap smoothing with CONDOVER none, all and per
# macroblock, the loop filter, ACPRED and OVERFLAGS bitplanes in all
# seven modes, every VOPDQUANT profile, one to four slices,
# emulation-prevention bytes, sizes that are not whole macroblocks,
# sources from ffmpeg's test filters. Each stream counts only when ffmpeg
# decodes it with -err_detect explode -xerror without a message;
# thumbdec-dec's framemd5 equals ffmpeg's; ffmpeg's decode is within 25 dB
# of the source up to PQUANT 16. DQUANT 2 (ALTPQUANT on the four picture
# edges) is not implemented by libavcodec: those streams are checked
# against the source only. With SEEDS (a list) only those seeds run and
# the coverage checks over all seeds are left out.
set -euo pipefail
tool=$1 gen=$2 seeds=${3:-$(seq 1 31)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/vc1_common.sh"
sizes=(64x48 72x56 90x66 80x80 120x72 56x40 34x18 176x144 48x96 112x64)
: > "$tmp/stats"
n=0
for seed in $seeds; do
    i=$((seed - 1))
    qp=$(( (i * 4) % 31 + 1 ))
    qz=$((i % 4)) ov=$(( qp <= 10 ? 1 : (seed / 2) % 2 )) lf=$((seed % 2)) dq=$((i % 3)) sl=$((i % 4 + 1))
    size=${sizes[$((i % ${#sizes[@]}))]}
    src=${srcs[$((i % ${#srcs[@]}))]}
    vc1_source "$src" "$size" "$tmp/src.yuv"
    "$gen" vc1-advanced "$tmp/a.vc1" --size "$size" --seed "$seed" --qp "$qp" --quantizer "$qz" \
        --overlap "$ov" --loop-filter "$lf" --dquant "$dq" --slices "$sl" --source "$tmp/src.yuv" > "$tmp/line"
    cat "$tmp/line" >> "$tmp/stats"
    what="framemd5 equal"
    if [ "$dq" != 2 ]; then
        vc1_ffmpeg_decode "seed $seed" "$tmp/a.vc1" "$tmp/ff.yuv" -f vc1
    fi
    if [ "$dq" = 2 ]; then
        "$tool" vc1 "$tmp/a.vc1" "$tmp/ff.yuv" --size "$size" > /dev/null
        what="ours against the source"
    else
        vc1_framemd5_equal "seed $seed" "$tool" "$tmp/a.vc1" "$size" "$tmp/ff.yuv" "$tmp/line"
    fi
    db=$(vc1_psnr "$tmp/ff.yuv" "$tmp/src.yuv")
    echo "seed $seed $size $src: $(cat "$tmp/line"): $db dB, $what"
    vc1_db_floor "seed $seed" "$db" "$tmp/line"
    n=$((n + 1))
done
[ -z "${3:-}" ] || { echo "ok: $n streams"; exit 0; }
/usr/bin/python3 - "$tmp/stats" <<'PY'
import sys
lines = [l.split() for l in open(sys.argv[1])]
v = lambda t, k, i=0: int(t[t.index(k) + 1 + i])
pqi = {v(t, 'pqindex') for t in lines}
qmodes = {v(t, 'quantizer') for t in lines}
modes = {v(t, 'acplane') for t in lines} | {v(t, 'ovplane') for t in lines if v(t, 'ovplane') >= 0}
inv = {v(t, 'acplane', 1) for t in lines}
cond = {v(t, 'condover') for t in lines if v(t, 'overlap') and v(t, 'pquant') <= 8}
ov_hi = any(v(t, 'overlap') and v(t, 'pquant') >= 9 for t in lines)
prof = {v(t, 'dqprofile') + 4 * v(t, 'dqbilevel') for t in lines if v(t, 'dquantfrm')}
dq2 = any(v(t, 'dquant') == 2 for t in lines)
sl = {v(t, 'slices') for t in lines}
emul = sum(v(t, 'emulation') for t in lines)
esc = [sum(v(t, 'esc', k) for t in lines) for k in range(3)]
print('pqindex', sorted(pqi)); print('quantizer modes', sorted(qmodes))
print('bitplane modes', sorted(modes), 'invert', sorted(inv), 'condover', sorted(cond), 'overlap at PQUANT >= 9', ov_hi)
print('dq profiles (+4 bilevel)', sorted(prof), 'dquant 2', dq2, 'slices', sorted(sl), 'emulation bytes', emul, 'escapes', esc)
ok = len(pqi) == 31 and qmodes == {0, 1, 2, 3} and modes == set(range(7)) and inv == {0, 1} and cond == {0, 1, 2} and ov_hi
ok = ok and prof >= {0, 1, 2, 3, 7} and dq2 and max(sl) >= 3 and emul > 0 and all(esc)
sys.exit(0 if ok else 1)
PY
echo "ok: $n streams"
