#!/bin/bash
# Call recording from another process: the microphone hears a 16 kHz
# tone; the file is one AMR-NB track that ffprobe and ffmpeg read back;
# the recorder's refusals and the service's descriptors after ten runs.
set -u
host=$1
call=$2
export PLATFORM_ROOT=$(mktemp -d)
chmod 755 "$PLATFORM_ROOT"
trap 'kill -TERM $pid 2>/dev/null; rm -rf "$PLATFORM_ROOT"' EXIT
fail=0
expect() {  # expect WHAT WANT GOT
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: want [$2] got [$3]"
        fail=1
    fi
}
dir=$PLATFORM_ROOT
/usr/bin/python3 - "$dir/tone.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], 'wb')
w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
w.writeframes(b''.join(struct.pack('<h', int(9000 * math.sin(2 * math.pi * 1000 * n / 16000)))
                       for n in range(16000 * 6)))
PY
out=$dir/host.out
"$host" --capture "$dir/tone.wav" >"$out" 2>"$dir/host.err" &
pid=$!
for _ in $(seq 2400); do grep -q '^ready$' "$out" && break; sleep 0.05; done
expect ready ready "$(cat "$out")"
svc=t:media.setting.IVelotraService
rec=t:tolquin.velotra.IVLCallRecorder
fds_before=$(ls /proc/$pid/fd | wc -l)

# One recording of 2 s; a second start on it fails and the first goes on.
# (It lasts from the start to the stop: 2 s, or more on a loaded machine,
# at most the calls' whole run.)
t0=$(date +%s.%N)
got=$("$call" Velotra.Media 2 $svc i:1 -- @1 2 $rec fd:$dir/rec.3gp -- sleep 2000 -- @1 2 $rec fd:$dir/other.3gp \
      -- @1 3 $rec -- @1 2 $rec fd:$dir/other.3gp | cut -d' ' -f1-3)
took=$(echo "$(date +%s.%N) - $t0" | bc)
want="1 0 852a6873000000000000000000000000
2 0 00000000
3 0 -
4 0 00000080
5 0 -
6 0 edffffff"
expect "start, second start, stop, start again" "$want" "$got"
# One amr_nb stream, 8000 Hz mono, 2 s; the 1 kHz tone decodes.
expect "recording checks" "" "$(/usr/bin/python3 "$(dirname "$0")/recording_checks.py" "$dir/rec.3gp" 2 "$took")"
expect "second file untouched" 0 "$(stat -c %s "$dir/other.3gp" 2>/dev/null || echo 0)"
# The usage reports reach "media.player": audio and started, then audio
# without started.
expect "usage reports" "addBatteryData 5
addBatteryData 1" "$(grep -o 'addBatteryData [0-9]*' "$dir/host.err" | head -2)"

# No descriptor: -9 and no recording; release during a recording finishes
# the file.
got=$("$call" Velotra.Media 2 $svc i:1 -- @1 2 $rec i:0 -- Velotra.Media 2 $svc i:1 -- @3 2 $rec fd:$dir/rel.3gp \
      -- sleep 500 -- @3 4 $rec -- sleep 200 | cut -d' ' -f1-3)
want="1 0 852a6873000000000000000000000000
2 0 f7ffffff
3 0 852a6873000000000000000000000000
4 0 00000000
5 0 -
6 0 -
7 0 -"
expect "no descriptor, release" "$want" "$got"
expect "released recording finished" amr_nb \
    "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$dir/rel.3gp")"

# Ten recordings leave no descriptor behind.
for i in $(seq 10); do
    "$call" Velotra.Media 2 $svc i:1 -- @1 2 $rec fd:$dir/r$i.3gp -- sleep 60 -- @1 3 $rec >/dev/null
done
# The service lets each descriptor go once the recording is released.
for _ in $(seq 2400); do [ "$(ls /proc/$pid/fd | wc -l)" = "$fds_before" ] && break; sleep 0.05; done
expect "descriptors after ten recordings" "$fds_before" "$(ls /proc/$pid/fd | wc -l)"
kill -TERM $pid
wait $pid
expect "exit on SIGTERM" 0 $?
exit $fail
