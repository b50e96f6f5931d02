#!/usr/bin/env bash
# run.sh [VORNFF_DUMP] [WORKDIR]
# vornff-dump against ffprobe -show_packets -show_data_hash MD5 on a ~1 GB
# MP4 and the same streams remuxed to Matroska, in one run. The files are
# made in WORKDIR (default /tmp/vornff-dump-bench, never the source tree)
# on the first run: a 20 s chunk of MPEG-4 part 2 720p25 (q 2) and AAC,
# looped by ffmpeg with -c copy. Each tool reads each file three times,
# output to /dev/null; the best wall time of the three is printed, with
# the user+system CPU time of that run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dump=${1:-$here/../../build/dev/tools/vornff-dump/vornff-dump}
work=${2:-/tmp/vornff-dump-bench}
mkdir -p "$work"
ff() { ffmpeg -nostdin -v error -y "$@"; }
if [ ! -s "$work/big.mkv" ]; then
    ff -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 20 \
       -c:v mpeg4 -q:v 2 -g 25 -c:a aac -b:a 128k "$work/chunk.mp4"
    ff -stream_loop 35 -i "$work/chunk.mp4" -c copy "$work/big.mp4"
    ff -i "$work/big.mp4" -c copy "$work/big.mkv"
    rm -f "$work/chunk.mp4"
fi

best() { # best of three: "wall cpu" in seconds
    local b="" line
    for _ in 1 2 3; do
        /usr/bin/time -o "$work/time.txt" -f "%e %U %S" "$@" > /dev/null 2> /dev/null
        read -r w u s < "$work/time.txt"
        c=$(echo "$u + $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$w < ${b%% *}" | bc)" = 1 ]; then b="$w $c"; fi
    done
    echo "$b"
}

printf "%-9s %10s %12s %12s %12s %12s %8s\n" file MB packets "ours wall" "ours cpu" "ffprobe wall" ratio
for f in big.mp4 big.mkv; do
    path="$work/$f"
    mb=$(( $(stat -c %s "$path") / 1048576 ))
    packets=$("$dump" "$path" | grep -c '^frame ')
    peer=$(ffprobe -v error -show_packets -show_data_hash MD5 "$path" | grep -c '^\[PACKET\]')
    read -r ow oc <<< "$(best "$dump" "$path")"
    read -r pw pc <<< "$(best ffprobe -v error -show_packets -show_data_hash MD5 "$path")"
    printf "%-9s %10s %12s %12s %12s %12s %8.2f\n" "$f" "$mb" "$packets/$peer" "$ow s" "$oc s" "$pw s ($pc)" \
        "$(echo "$ow / $pw" | bc -l)"
done
