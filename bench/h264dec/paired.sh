#!/usr/bin/env bash
# paired.sh VIDCODEC_DEC [PAIRS]: whole-process timing of `vidcodec-dec h264`
# against `ffmpeg -threads 1 -cpuflags 0` on four x264 streams made here
# (lavfi source BENCH_SRC, default mandelbrot; 720p and 1080p, CAVLC and CABAC, High profile),
# both pinned to one core (BENCH_CPU, default 2), outputs on tmpfs, the two
# commands alternating (who goes first alternates too). Prints per stream
# the median of the pair ratios (ours / ffmpeg) of wall time and of CPU
# time (user + system), after checking that both give the same pictures. Then thread mode 4 against one thread, both pinned
# to four cores (BENCH_CPUS, default 4-7), on the 1080p streams.
set -euo pipefail
dec=$1
pairs=${2:-7}
cpu=${BENCH_CPU:-2}
cpus=${BENCH_CPUS:-4-7}
tmp=$(mktemp -d /dev/shm/h264paired.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

make_stream() {  # name size frames cabac-flag bitrate
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "${BENCH_SRC:-mandelbrot}=size=$2:rate=30" -frames:v "$3" \
        -pix_fmt yuv420p "$tmp/$1.y4m"
    x264 --quiet --threads 1 --profile high $4 --bframes 3 --8x8dct --weightp 2 --weightb --ref 3 \
        --bitrate "$5" -o "$tmp/$1.264" "$tmp/$1.y4m" 2>/dev/null
    rm -f "$tmp/$1.y4m"
}
make_stream cavlc720 1280x720 120 --no-cabac 3000
make_stream cabac720 1280x720 120 "" 3000
make_stream cavlc1080 1920x1080 60 --no-cabac 6000
make_stream cabac1080 1920x1080 60 "" 6000

now() { date +%s%N; }
# CPU seconds of the last command in $tmp/cpu.
ours() {
    /usr/bin/time -f '%U %S' -o "$tmp/cpu" taskset -c "$1" "$dec" h264 "$2" "$tmp/ours.yuv" "${@:3}" >/dev/null 2>&1
}
peer() {
    /usr/bin/time -f '%U %S' -o "$tmp/cpu" taskset -c "$1" ffmpeg -nostdin -hide_banner -loglevel error \
        -threads 1 -cpuflags 0 -i "$2" -f rawvideo -pix_fmt yuv420p -y "$tmp/peer.yuv"
}
cpu_s() { awk '{print $1 + $2}' "$tmp/cpu"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "date $(date -u '+%Y-%m-%d %H:%M') UTC, load $(cut -d' ' -f1-3 /proc/loadavg), pairs $pairs"
for s in cavlc720 cabac720 cavlc1080 cabac1080; do
    ours "$cpu" "$tmp/$s.264"
    peer "$cpu" "$tmp/$s.264"
    if ! cmp -s "$tmp/ours.yuv" "$tmp/peer.yuv"; then
        echo "$s: pictures differ from ffmpeg" >&2
        exit 1
    fi
    ratios=() cratios=() tours=() tpeer=()
    for ((i = 0; i < pairs; i++)); do
        if ((i % 2)); then
            t0=$(now); peer "$cpu" "$tmp/$s.264"; t1=$(now); cp_=$(cpu_s)
            ours "$cpu" "$tmp/$s.264"; t2=$(now); co=$(cpu_s)
            p=$((t1 - t0)) o=$((t2 - t1))
        else
            t0=$(now); ours "$cpu" "$tmp/$s.264"; t1=$(now); co=$(cpu_s)
            peer "$cpu" "$tmp/$s.264"; t2=$(now); cp_=$(cpu_s)
            o=$((t1 - t0)) p=$((t2 - t1))
        fi
        ratios+=("$(awk -v o="$o" -v p="$p" 'BEGIN {printf "%.3f", o / p}')")
        cratios+=("$(awk -v o="$co" -v p="$cp_" 'BEGIN {printf "%.3f", (p > 0) ? o / p : 0}')")
        tours+=("$((o / 1000000))") tpeer+=("$((p / 1000000))")
    done
    printf '%s: wall ours %s ms, ffmpeg -cpuflags 0 %s ms (medians); ratio median wall %s, cpu %s (wall pairs: %s; cpu pairs: %s)\n' \
        "$s" "$(printf '%s\n' "${tours[@]}" | median)" "$(printf '%s\n' "${tpeer[@]}" | median)" \
        "$(printf '%s\n' "${ratios[@]}" | median)" "$(printf '%s\n' "${cratios[@]}" | median)" "${ratios[*]}" \
        "${cratios[*]}"
done

for s in cavlc1080 cabac1080; do
    ours "$cpus" "$tmp/$s.264"
    cp "$tmp/ours.yuv" "$tmp/one.yuv"
    ours "$cpus" "$tmp/$s.264" --threads 4
    if ! cmp -s "$tmp/ours.yuv" "$tmp/one.yuv"; then
        echo "$s: thread mode 4 pictures differ from one thread" >&2
        exit 1
    fi
    speed=()
    for ((i = 0; i < pairs; i++)); do
        if ((i % 2)); then
            t0=$(now); ours "$cpus" "$tmp/$s.264" --threads 4; t1=$(now); ours "$cpus" "$tmp/$s.264"; t2=$(now)
            one=$((t2 - t1)) four=$((t1 - t0))
        else
            t0=$(now); ours "$cpus" "$tmp/$s.264"; t1=$(now); ours "$cpus" "$tmp/$s.264" --threads 4; t2=$(now)
            one=$((t1 - t0)) four=$((t2 - t1))
        fi
        speed+=("$(awk -v a="$one" -v b="$four" 'BEGIN {printf "%.2f", a / b}')")
    done
    printf '%s: thread mode 4 on cpus %s, speed-up over one thread median %s (pairs: %s)\n' "$s" "$cpus" \
        "$(printf '%s\n' "${speed[@]}" | median)" "${speed[*]}"
done
