#!/usr/bin/env bash
# bench/hevc/thumb_rows.sh NEW OLD DIR [ROUNDS] [CORES4] [CORE1]: the paired
# rows of the thumbnail decoder on the 1080p streams in DIR (m_intra,
# m_ibbp: mandelbrot; t_intra, t_ibbp: testsrc2; see README.md): NEW 4
# threads over 1, NEW 1 thread over ffmpeg's C path, NEW over OLD at 4 and
# at 1 thread. Each row prints the load average before it.
set -euo pipefail
new=$1 old=$2 dir=$3 rounds=${4:-9} c4=${5:-0-2,13} c1=${6:-13}
p="$(dirname "$0")/paired.py"
cd "$dir"
for s in m_intra m_ibbp t_intra t_ibbp; do
    [ -f "$s.hevc" ] || continue
    row() {
        printf '%-8s %-26s load %s  ' "$s" "$1" "$(cut -d' ' -f1 /proc/loadavg)"
        python3 "$p" "$rounds" "$2" "$3"
    }
    row "4 threads / 1" "taskset -c $c4 $new --decoder thumb --threads 4 --null $s.hevc" \
        "taskset -c $c1 $new --decoder thumb --threads 1 --null $s.hevc"
    row "1 thread / ffmpeg C" "taskset -c $c1 $new --decoder thumb --threads 1 --null $s.hevc" \
        "taskset -c $c1 ffmpeg -nostdin -threads 1 -cpuflags 0 -i $s.hevc -f null -"
    row "new / old, 4 threads" "taskset -c $c4 $new --decoder thumb --threads 4 --null $s.hevc" \
        "taskset -c $c4 $old --decoder thumb --threads 4 --null $s.hevc"
    row "new / old, 1 thread" "taskset -c $c1 $new --decoder thumb --threads 1 --null $s.hevc" \
        "taskset -c $c1 $old --decoder thumb --threads 1 --null $s.hevc"
done
