#!/usr/bin/env bash
# run.sh BUILD_DIR [RUNS]: a 320-wide PNG thumbnail of a 1080p VP9 WebM,
# by mediathumb and by ffmpegthumbnailer in the same run, alternating;
# prints each one's median wall time and the ratio.
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-15}
tool="$build/tools/mediathumb/mediathumb"
dir="$build/bench-thumbnail"
mkdir -p "$dir"
in="$dir/vp9_1080p.webm"
if [ ! -s "$in" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=4 \
        -pix_fmt yuv420p -c:v libvpx-vp9 -g 25 -b:v 3M -deadline realtime -cpu-used 8 -row-mt 1 "$in"
fi
ours=() peer=()
now() { date +%s.%N; }
for ((i = 0; i < runs; i++)); do
    t0=$(now); "$tool" "$in" --out "$dir/ours.png" --size 320x180 --time 2 >/dev/null; t1=$(now)
    ffmpegthumbnailer -i "$in" -o "$dir/peer.png" -s 320 -t 00:00:02 >/dev/null 2>&1; t2=$(now)
    ours+=("$(echo "$t1 - $t0" | bc -l)")
    peer+=("$(echo "$t2 - $t1" | bc -l)")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
mo=$(median "${ours[@]}") mp=$(median "${peer[@]}")
printf 'mediathumb        %.1f ms\nffmpegthumbnailer %.1f ms\nratio (ffmpegthumbnailer / mediathumb) %.2f\n' \
    "$(echo "$mo * 1000" | bc -l)" "$(echo "$mp * 1000" | bc -l)" "$(echo "$mp / $mo" | bc -l)"
