# Sourced by the VC-1 peer scripts: the source pictures, ffmpeg's strict
# decode, the framemd5 comparison and the PSNR floor. WHAT names the
# stream in messages ("main seed 3").

# ffmpeg's test filters as picture sources (gradients draws its colours
# at random unless given a seed).
srcs=(testsrc2= testsrc= mandelbrot= rgbtestsrc= gradients=seed=1: smptebars= yuvtestsrc= smptehdbars=)

# vc1_source SRC SIZE OUT: one yuv420p picture of filter SRC.
vc1_source() {
    ffmpeg -nostdin -v error -y -f lavfi -i "${1}size=$2" -frames:v 1 -f rawvideo -pix_fmt yuv420p "$3"
}

# vc1_ffmpeg_decode WHAT STREAM OUT [INPUT OPTIONS]: ffmpeg's decode of
# the first picture, failing on any message under -err_detect explode.
vc1_ffmpeg_decode() {
    local what=$1 in=$2 out=$3 msg
    shift 3
    msg=$(ffmpeg -nostdin -v error -err_detect explode -xerror -threads 1 "$@" -i "$in" -frames:v 1 \
        -f rawvideo -pix_fmt yuv420p -y "$out" 2>&1) || true
    [ -z "$msg" ] || { echo "$what: ffmpeg: $msg"; exit 1; }
}

# vc1_framemd5_equal WHAT TOOL STREAM SIZE FF.yuv LINE: thumbdec-dec's
# framemd5 of STREAM equals the MD5 of ffmpeg's picture.
vc1_framemd5_equal() {
    local what=$1 tool=$2 in=$3 size=$4 ff=$5 line=$6 ours theirs
    "$tool" vc1 "$in" "$tmp/ours.framemd5" --size "$size" > /dev/null
    ours=$(grep -v '^#' "$tmp/ours.framemd5" | awk -F', *' '{print $6}')
    theirs=$(md5sum < "$ff" | cut -d' ' -f1)
    [ "$ours" = "$theirs" ] || { echo "$what ($(cat "$line") $size): ours $ours, ffmpeg $theirs"; exit 1; }
}

# vc1_psnr A B: PSNR in dB of two files of equal size (99.0 when equal).
vc1_psnr() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import math, sys
a, b = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
assert len(a) == len(b)
mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
print('%.1f' % (99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)))
PY
}

# vc1_db_floor WHAT DB LINE: at least 25 dB when PQUANT (the stat line's
# fourth field) is 16 or less.
vc1_db_floor() {
    local pquant
    pquant=$(awk '{print $4}' "$3")
    if [ "$pquant" -le 16 ]; then
        awk -v d="$2" 'BEGIN { exit !(d >= 25) }' || { echo "$1: $2 dB"; exit 1; }
    fi
}
