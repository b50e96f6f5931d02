#!/usr/bin/env bash
# run.sh BENCH [WORKDIR]: makes 60-minute files in WORKDIR (default
# /tmp/thumbaudio-bench): MP3 CBR (20 s of lame -t frames repeated) and
# VBR (lame -V 9, Xing), AMR-NB and QCELP (generated frames), then runs
# the benchmark and ffprobe -show_format on each (mean of 5 runs).
set -euo pipefail
bench=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=${2:-/tmp/thumbaudio-bench}
mkdir -p "$work"
cd "$work"
if [ ! -f long.qcp ]; then
    ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 -ac 2 c.wav
    lame --quiet -t -b 128 c.wav c.mp3
    for i in $(seq 180); do cat c.mp3; done > cbr.mp3
    ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=16000:duration=3600 -ac 1 v.wav
    lame --quiet -V 9 v.wav vbr.mp3
    rm -f c.wav v.wav
    python3 - <<'PY'
import random, struct
r = random.Random(1)
NB = [13, 14, 16, 18, 20, 21, 27, 32]
with open('long.amr', 'wb') as f:
    f.write(b'#!AMR\n')
    for _ in range(180000):
        t = r.randrange(8)
        f.write(bytes([t << 3 | 4]) + bytes(NB[t] - 1))
m = [0, 3, 7, 16, 34]
data = bytearray()
for _ in range(180000):
    k = r.choice((1, 2, 3, 4))
    data += bytes([k]) + bytes(m[k])
fmt = bytes([1, 0]) + bytes.fromhex('416d7f5e15b1d011ba9100805fb4b97e') + b'\1\0' + b'Qcelp 13K'.ljust(80, b'\0')
fmt += struct.pack('<HHHHHI', 14000, 35, 160, 8000, 16, 5) + bytes(36)
c = b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'vrat' + struct.pack('<III', 8, 1, 180000)
c += b'data' + struct.pack('<I', len(data)) + data
open('long.qcp', 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(c)) + b'QLCM' + c)
PY
fi
THUMBAUDIO_BENCH_DIR=$work "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
for f in cbr.mp3 vbr.mp3 long.amr long.qcp; do
    s=$(date +%s%N)
    for i in 1 2 3 4 5; do ffprobe -v error -show_format "$f" > /dev/null; done
    e=$(date +%s%N)
    echo "ffprobe -show_format $f: $(( (e - s) / 5000 )) us"
done
