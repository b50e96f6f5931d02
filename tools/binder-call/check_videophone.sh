#!/bin/bash
# The IMS video phone from another process: surfaces of a display
# producer and cameras handed over as an application does, the wire
# statuses of codes 1-10, and the caller check.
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
obj=852a6873000000000000000000000000
# A token is one pointer-sized word.
tokhex() { python3 -c "import struct,sys; print(struct.pack('<q' if int(sys.argv[2]) == 16 else '<i', int(sys.argv[1])).hex())" "$1" "$2"; }

out=$PLATFORM_ROOT/host.out
"$host" --camera 0:1:270:640x480,176x144:15,30 --camera 1:0:90:176x144:15 --display \
    >"$out" 2>"$PLATFORM_ROOT/host.err" &
pid=$!
for _ in $(seq 2400); do grep -q '^ready$' "$out" && break; sleep 0.05; done
expect ready ready "$(cat "$out")"
vp=t:velotrum.IIMSVideoPhone
got=$("$call" Velotra.Media 4 t:media.setting.IVelotraService -- test.display 1 \
      -- @1 1 $vp i:0 b:@2 -- @1 1 $vp i:0 b:@2 -- @1 1 $vp i:1 b:null \
      -- media.camera 1 i:0 -- media.camera 1 i:1 -- @1 2 $vp b:@6.1 b:@6.2 -- @1 2 $vp b:@7.1 b:@7.2 \
      -- @1 2 $vp b:null b:null -- @1 3 $vp -- @1 4 $vp i:1 -- @1 5 $vp i:0 -- @1 6 $vp i:90 \
      -- @1 7 $vp i:99 -- @1 10 $vp i:5 -- @1 9 $vp i:1 i:2 -- @1 8 $vp b:null -- @1 3 t:velotrum.IOther)
# Tokens: two addSurface of one producer give two tokens, then the cameras.
t3=$(sed -n 3p <<<"$got" | cut -d' ' -f3)
w=${#t3}
want="1 0 $obj 1
2 0 $obj 2
3 0 $(tokhex 1 $w) -
4 0 $(tokhex 2 $w) -
5 -2147483648 - -
6 0 $obj$(sed 's/0000000000000000$/0100000000000000/' <<<$obj) 3,4
7 0 $obj$(sed 's/0000000000000000$/0100000000000000/' <<<$obj) 5,6
8 0 $(tokhex 3 $w) -
9 0 $(tokhex 4 $w) -
10 -2147483648 - -
11 0 - -
12 0 - -
13 0 - -
14 0 - -
15 0 00000000 -
16 0 01000000 -
17 0 - -
18 0 00000000 -
19 -1 - -"
expect calls "$want" "$got"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    got=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$call" Velotra.Media 4 t:media.setting.IVelotraService)
    expect "nobody gets no phone" "1 -1 - -" "$got"
fi
kill -TERM $pid
wait $pid
expect "exit on SIGTERM" 0 $?
exit $fail
