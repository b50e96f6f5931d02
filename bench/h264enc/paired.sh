#!/usr/bin/env bash
# paired.sh VIDCODEC_ENC [ROUNDS] [CPU]: whole-process paired timing of
# `vidcodec-enc h264 --bitrate` against x264 --no-asm and x264 (its x86
# assembly on), Baseline profile, preset veryfast, one thread, on
# generated sources at CIF and 720p. The three commands run in turn on
# one pinned core, ROUNDS times (default 5); the ratio is the median of
# the per-round ratios of CPU time (user + system). Every stream is
# decoded by ffmpeg and compared with the source: bit rate and PSNR-Y,
# -U, -V (ffmpeg's psnr filter). Sources and streams live in tmpfs
# (/dev/shm unless TMPDIR says otherwise).
#
# Both encoders get the same IDR period (60 pictures). Our rate control
# keeps a virtual buffer of half a second (by design, for calls);
# x264 is run as asked (ABR, no buffer) and, for reference, with the same
# buffer (--vbv-maxrate = the rate, --vbv-bufsize = half of it) and at
# the bit rate our stream reached (the two rate controls miss the target
# by different amounts).
set -euo pipefail
enc=$1
rounds=${2:-5}
cpu=${3:-2}
dir=$(mktemp -d "${TMPDIR:-/dev/shm}/h264enc-paired.XXXXXX")
trap 'rm -rf "$dir"' EXIT

# name size frames kbit/s: sources no other bench uses.
sources=(
    "grad 352x288 150 600" "spec 352x288 150 600"
    "grad 1280x720 150 3000" "spec 1280x720 150 3000"
    "testsrc2 1280x720 150 3000"
)

make_source() {  # name size frames out
    local w=${2%x*}
    case $1 in
    grad)  # moving colour gradients over a panning carpet texture, temporal noise
        ffmpeg -nostdin -loglevel error -y -f lavfi -i "gradients=s=$2:r=30:speed=0.015:n=6:seed=7" -f lavfi \
            -i "sierpinski=s=$2:r=30:type=carpet:jump=$((w / 32)):seed=7" -filter_complex \
            "[1]format=gray[t];[0]format=yuv420p[g];[g][t]blend=all_mode=overlay:all_opacity=0.35:c1_opacity=0:c2_opacity=0,noise=alls=3:allf=t:all_seed=7" \
            -frames:v "$3" -pix_fmt yuv420p "$4" ;;
    spec)  # a slowly turning colour spectrum under a fractal, light noise
        local h=${2#*x}
        ffmpeg -nostdin -loglevel error -y -f lavfi -i "colorspectrum=s=$((w * 5 / 4))x$((h * 7 / 5)):r=30:type=all" \
            -f lavfi -i "sierpinski=s=$2:r=30:type=triangle:jump=$((w / 64)):seed=7" -filter_complex \
            "[0]rotate=a=0.004*n:ow=$w:oh=$h,format=yuv420p[c];[1]format=yuv420p[t];[c][t]blend=all_mode=softlight:all_opacity=0.6,noise=alls=2:allf=t:all_seed=7,format=yuv420p" \
            -frames:v "$3" "$4" ;;
    *) ffmpeg -nostdin -loglevel error -y -f lavfi -i "$1=s=$2:r=30" -frames:v "$3" -pix_fmt yuv420p "$4" ;;
    esac
}

cpu_time() {  # out-file cmd...: user+sys seconds of the command
    local out=$1
    shift
    /usr/bin/time -o "$dir/time" -f "%U %S" taskset -c "$cpu" "$@" >/dev/null 2>"$dir/err" || {
        cat "$dir/err" >&2
        return 1
    }
    awk '{printf "%.3f\n", $1 + $2}' "$dir/time" >>"$out"
}

quality() {  # stream source frames: "kbit/s Y U V"
    local p
    p=$(ffmpeg -nostdin -hide_banner -i "$1" -i "$2" \
        -lavfi "[0]setpts=N/(30*TB)[a];[1]setpts=N/(30*TB)[b];[a][b]psnr" -f null - 2>&1 | grep -o "PSNR y:.*" | tail -1)
    awk -v s="$(stat -c %s "$1")" -v n="$3" -v p="$p" 'BEGIN {
        split(p, f, /[ :]/); printf "%6.0f %6.2f %6.2f %6.2f", s * 8 * 30 / n / 1000, f[3], f[5], f[7] }'
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), core $cpu, $rounds rounds"
printf "%-10s %-9s %-22s %6s %6s %6s %6s %8s %s\n" source size encoder kbit/s Y U V "cpu s" "ratio ours/it (median)"
for s in "${sources[@]}"; do
    read -r name size frames kb <<<"$s"
    src="$dir/$name-$size.y4m"
    make_source "$name" "$size" "$frames" "$src"
    x264_common=(x264 --quiet --threads 1 --preset veryfast --profile baseline --keyint 60 --bitrate "$kb")
    vbv=(--vbv-maxrate "$kb" --vbv-bufsize $((kb / 2)))
    rm -f "$dir"/t.*
    for r in $(seq "$rounds"); do
        cpu_time "$dir/t.ours" "$enc" h264 "$src" "$dir/ours.264" --bitrate "$kb" --gop 60
        cpu_time "$dir/t.c" "${x264_common[@]}" --no-asm -o "$dir/c.264" "$src"
        cpu_time "$dir/t.asm" "${x264_common[@]}" -o "$dir/asm.264" "$src"
    done
    # The VBV-limited C run and a C run at the rate ours reached, only for
    # their quality.
    taskset -c "$cpu" "${x264_common[@]}" --no-asm "${vbv[@]}" -o "$dir/vbv.264" "$src" 2>/dev/null
    ours_kb=$(stat -c %s "$dir/ours.264" | awk -v n="$frames" '{printf "%d", $1 * 8 * 30 / n / 1000 + 0.5}')
    taskset -c "$cpu" x264 --quiet --threads 1 --preset veryfast --profile baseline --keyint 60 --bitrate "$ours_kb" \
        --no-asm -o "$dir/same.264" "$src" 2>/dev/null
    paste "$dir/t.ours" "$dir/t.c" | awk '{print $1 / $2}' >"$dir/r.c"
    paste "$dir/t.ours" "$dir/t.asm" | awk '{print $1 / $2}' >"$dir/r.asm"
    printf "%-10s %-9s %-22s %s %8s\n" "$name" "$size" "ours" "$(quality "$dir/ours.264" "$src" "$frames")" \
        "$(median <"$dir/t.ours")"
    printf "%-10s %-9s %-22s %s %8s %s\n" "" "" "x264 --no-asm" "$(quality "$dir/c.264" "$src" "$frames")" \
        "$(median <"$dir/t.c")" "$(median <"$dir/r.c")"
    printf "%-10s %-9s %-22s %s %8s %s\n" "" "" "x264" "$(quality "$dir/asm.264" "$src" "$frames")" \
        "$(median <"$dir/t.asm")" "$(median <"$dir/r.asm")"
    printf "%-10s %-9s %-22s %s\n" "" "" "x264 --no-asm, 0.5 s VBV" "$(quality "$dir/vbv.264" "$src" "$frames")"
    printf "%-10s %-9s %-22s %s\n" "" "" "x264 --no-asm at ours'" "$(quality "$dir/same.264" "$src" "$frames")"
    rm -f "$src" "$dir"/*.264
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
