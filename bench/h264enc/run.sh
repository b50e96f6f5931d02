#!/usr/bin/env bash
# run.sh BENCH_BINARY: 300 CIF pictures (ffmpeg's mandelbrot and
# testsrc2) at 1000 kbit/s through s264e, openh264 and x264
# --profile baseline --preset ultrafast --ref 1; speed of the encode
# calls and luma PSNR against the source.
set -euo pipefail
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for src in mandelbrot testsrc2; do
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$src=size=352x288:rate=30" -frames:v 300 \
        -pix_fmt yuv420p -f rawvideo "$dir/in.yuv"
    echo "== $src, 352x288, 300 pictures, 1000 kbit/s"
    taskset -c 2 "$bin" "$dir/in.yuv" 352 288 30 1000 "$dir/ours.264" "$dir/openh264.264" 2>/dev/null
    start=$(date +%s.%N)
    taskset -c 2 x264 --quiet --threads 1 --profile baseline --preset ultrafast --ref 1 --bitrate 1000 --fps 30 \
        --input-res 352x288 -o "$dir/x264.264" "$dir/in.yuv" 2>/dev/null
    end=$(date +%s.%N)
    printf "x264      %7.1f pictures/s (whole process) %8.0f kbit/s\n" "$(echo "300 / ($end - $start)" | bc -l)" \
        "$(echo "$(stat -c %s "$dir/x264.264") * 8 * 30 / 300 / 1000" | bc -l)"
    for enc in ours openh264 x264; do
        p=$(ffmpeg -nostdin -hide_banner -r 30 -i "$dir/$enc.264" -f rawvideo -s 352x288 -pix_fmt yuv420p -r 30 \
            -i "$dir/in.yuv" -lavfi "[0][1]psnr" -f null - 2>&1 | grep -o "PSNR y:[0-9.]*" | cut -d: -f2)
        echo "PSNR-Y $enc: $p dB"
    done
    rm -f "$dir"/*.264
done
