#!/bin/bash
# usage: run.sh PCSYNCD_NOPAUSE OBEX_CLIENT [ROUNDS]
# A 100 MB "m-obex/fs/file_write" by obex-client over the MTP serial socket
# into pcsyncd (its send pauses compiled out), against obexftp -n putting the
# same file into obexftpd -n over loopback; best of ROUNDS (3) each, the
# ratio ours/theirs (below 1: we are faster).
set -euo pipefail
daemon=$(readlink -f "$1") client=$(readlink -f "$2") rounds=${3:-3}
work=$(mktemp -d /tmp/pcsyncfs_bench.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
head -c $((100 * 1024 * 1024)) /dev/urandom > "$work/file.bin"
want=$(sha256sum < "$work/file.bin")
now() { date +%s.%N; }
best() { sort -g | head -1; }

# Ours: pcsyncd under a root of its own, the MTP serial socket.
mkdir -p "$work/root/data" "$work/root/storage/0"
(cd "$work/root" && PLATFORM_ROOT="$work/root" EMULATED_STORAGE_SOURCE=/storage \
    exec "$daemon" > /dev/null 2> "$work/pcsyncd.log") &
pids+=($!)
for _ in $(seq 200); do [ -S "$work/root/data/.mtp_stream" ] && break; sleep 0.05; done
ours=()
for _ in $(seq "$rounds"); do
    rm -f "$work/root/storage/0/file.bin"
    t0=$(now)
    "$client" --mtp "$work/root/data/.mtp_stream" --mtu 65535 --idle 60 connect \
        "put m-obex/fs/file_write name=/file.bin body=$work/file.bin" disconnect > "$work/client.out" ||
        { echo "obex-client failed: $(cat "$work/client.out")" >&2; exit 1; }
    t1=$(now)
    grep -q '^put 0xA0 params=-' "$work/client.out" || { echo "put: $(cat "$work/client.out")" >&2; exit 1; }
    [ "$(sha256sum < "$work/root/storage/0/file.bin")" = "$want" ] || { echo "sha256 differs" >&2; exit 1; }
    ours+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", b-a}')")
    sleep 1
done

# Theirs: obexftpd on the network transport (it listens on port 650), one
# server per round.
mkdir -p "$work/srv"
theirs=()
for _ in $(seq "$rounds"); do
    (cd "$work/srv" && exec obexftpd -c "$work/srv" -n 650 > /dev/null 2>&1) &
    server=$!
    pids+=($server)
    for _ in $(seq 200); do ss -ltn | grep -q ':650 ' && break; sleep 0.05; done
    t0=$(now)
    # obexftp 0.24 ends with status 255 after a session whose stages are done.
    (cd "$work" && obexftp -n 127.0.0.1 -p file.bin > "$work/obexftp.out" 2>&1) || true
    t1=$(now)
    grep -q 'Sending.*done' "$work/obexftp.out" || { echo "obexftp: $(tail -c 300 "$work/obexftp.out")" >&2; exit 1; }
    theirs+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", b-a}')")
    kill "$server"
    wait "$server" 2>/dev/null || true
done
o=$(printf '%s\n' "${ours[@]}" | best)
t=$(printf '%s\n' "${theirs[@]}" | best)
echo "ours (obex-client -> pcsyncd, MTP): ${ours[*]} s, best $o s ($(awk -v s="$o" 'BEGIN{printf "%.0f", 100/s}') MB/s)"
echo "theirs (obexftp -> obexftpd, TCP):  ${theirs[*]} s, best $t s ($(awk -v s="$t" 'BEGIN{printf "%.0f", 100/s}') MB/s)"
echo "ours/theirs $(awk -v a="$o" -v b="$t" 'BEGIN{printf "%.2f", a/b}')"
