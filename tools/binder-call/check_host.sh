#!/bin/bash
# velotra-host under binder-call: the entry interface's replies, the
# caller check, and the host's start and end, with and without --init.
set -u
host=$1
call=$2
export PLATFORM_ROOT=$(mktemp -d)
chmod 755 "$PLATFORM_ROOT"
trap 'rm -rf "$PLATFORM_ROOT"' EXIT
fail=0
expect() {  # expect WHAT WANT GOT
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: want [$2] got [$3]"
        fail=1
    fi
}
tok=t:media.setting.IVelotraService
null_obj=852a627300000000ffffffff00000000
obj=852a6873000000000000000000000000
desc_hex=$(python3 -c '
import struct
d = "media.setting.IVelotraService".encode("utf-16-le") + b"\0\0"
d += b"\0" * (-len(d) % 4)
print((struct.pack("<i", 29) + d).hex())')

for mode in "" --init; do
    out=$PLATFORM_ROOT/host.out
    "$host" $mode >"$out" 2>"$PLATFORM_ROOT/host.err" &
    pid=$!
    for _ in $(seq 2400); do grep -q '^ready$' "$out" && break; sleep 0.05; done
    expect "ready $mode" ready "$(cat "$out")"
    got=$("$call" Velotra.Media 2 $tok i:1 -- Velotra.Media 3 $tok i:0 -- Velotra.Media 3 $tok i:1 \
          -- Velotra.Media 4 $tok -- Velotra.Media 3 t:tolquin.velotra.IMediaSession i:0 \
          -- sleep 20 -- Velotra.Media 1 $tok -- Velotra.Media 5 $tok -- Velotra.Media 0x5f4e5446)
    want="1 0 $obj 1
2 0 $obj 2
3 0 $obj 3
4 0 $obj 4
5 -1 - -
6 0 - -
7 -74 - -
8 -74 - -
9 0 $desc_hex -"
    expect "calls $mode" "$want" "$got"
    if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
        got=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$call" Velotra.Media 3 $tok i:0 \
              -- Velotra.Media 0x5f4e5446 -- Velotra.Media 7 $tok)
        expect "nobody $mode" "1 -1 - -
2 -1 - -
3 -1 - -" "$got"
    fi
    kill -TERM $pid
    wait $pid
    expect "exit on SIGTERM $mode" 0 $?
done
exit $fail
