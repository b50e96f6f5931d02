#!/usr/bin/env bash
# caller_share.sh ROUNDS 'COMMAND' STREAM...: how far four threads can go when
# one thread (the caller's, which parses) is on the critical path. COMMAND is
# run with %T replaced by the thread count and %S by the stream, e.g.
#   'vidcodec-dec h264 %S /dev/shm/o.yuv --threads %T'
#   'hevc-dec --decoder thumb --threads %T --null %S'
# Per stream and round: the one-thread wall time (core BENCH_CPU, default 1),
# a four-thread wall time (cores BENCH_CPUS, default 1-4), and, in another
# four-thread run under `perf record -e task-clock`, the CPU time of the
# caller's thread and of all the others. The caller's CPU time is a floor for
# the four-thread wall, and so is a quarter of all threads' CPU time: one-thread
# wall over either is a ceiling for the speed-up. Prints medians per stream.
set -euo pipefail
rounds=$1 cmd=$2
shift 2
cpu=${BENCH_CPU:-1} cpus=${BENCH_CPUS:-1-4}
tmp=$(mktemp -d /dev/shm/callershare.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
expand() { local c=${cmd//%T/$1}; echo "${c//%S/$2}"; }
# Runs a command quietly; a failure stops the script and names it.
quiet() { eval "$1" >/dev/null 2>&1 || { echo "caller_share.sh: failed: $1" >&2; exit 1; }; }

echo "date $(date -u '+%Y-%m-%d %H:%M') UTC, load $(cut -d' ' -f1-3 /proc/loadavg), rounds $rounds"
echo "stream | 1 thread wall (ms) | 4 threads wall (ms) | caller CPU (ms) | other threads CPU (ms) | 1 / 4 | ceiling 1 / caller | ceiling 1 / (all CPU / 4)"
for s in "$@"; do
    one=() four=() caller=() rest=()
    c1=$(expand 1 "$s") c4=$(expand 4 "$s")
    for ((i = 0; i < rounds; i++)); do
        t0=$(date +%s%N)
        quiet "taskset -c $cpu $c1"
        t1=$(date +%s%N)
        quiet "taskset -c $cpus $c4"
        t2=$(date +%s%N)
        quiet "perf record -q -e task-clock -c 100000 -o $tmp/p.data -- taskset -c $cpus $c4"
        # One sample per 0.1 ms of a thread's CPU; lines read "comm pid/tid",
        # the caller's thread is the one whose tid is the pid (taskset execs
        # the command), taskset's own samples are left out.
        read -r c r < <(perf script -i "$tmp/p.data" -F comm,pid,tid 2>/dev/null | awk '
            $1 != "taskset" {split($2, a, "/"); if (a[1] == a[2]) c++; else r++}
            END {printf "%.1f %.1f\n", c / 10, r / 10}')
        one+=($(((t1 - t0) / 1000000))) four+=($(((t2 - t1) / 1000000))) caller+=("$c") rest+=("$r")
    done
    o=$(printf '%s\n' "${one[@]}" | median) f=$(printf '%s\n' "${four[@]}" | median)
    c=$(printf '%s\n' "${caller[@]}" | median) r=$(printf '%s\n' "${rest[@]}" | median)
    awk -v n="$(basename "$s")" -v o="$o" -v f="$f" -v c="$c" -v r="$r" \
        'BEGIN {printf "%s | %d | %d | %.0f | %.0f | %.2f | %.2f | %.2f\n", n, o, f, c, r, o / f, o / c, o / ((c + r) / 4)}'
done
