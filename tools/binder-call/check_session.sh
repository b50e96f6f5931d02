#!/bin/bash
# velotra-host's media sessions and streams under binder-call from a
# second process: the session's RTP port, the stream's local port, a
# configuration shared by two stream objects of one address, the stub's
# block bounds, the audio stream's refusals and the release of both.
set -u
host=$1
call=$2
export PLATFORM_ROOT=$(mktemp -d)
chmod 755 "$PLATFORM_ROOT"
"$host" >"$PLATFORM_ROOT/host.out" 2>"$PLATFORM_ROOT/host.err" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$PLATFORM_ROOT"' EXIT
for _ in $(seq 2400); do grep -q '^ready$' "$PLATFORM_ROOT/host.out" && break; sleep 0.05; done

port=$(python3 - <<'PY'
import socket, os
p = 45000 + (os.getpid() % 2000) * 2
while True:
    try:
        a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); a.bind(("127.0.0.1", p))
        b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); b.bind(("127.0.0.1", p + 1))
        a.close(); b.close(); print(p); break
    except OSError:
        p += 2
PY
)
hex() { python3 -c "import struct,sys; print(struct.pack(sys.argv[1], *[eval(x) for x in sys.argv[2:]]).hex())" "$@"; }
addr=$(python3 -c "import struct; print((struct.pack('<i',1)+b'127.0.0.1'.ljust(64,b'\0')+struct.pack('<HH',$port,$port+1)).hex())")
short=$(python3 -c "print('00'*68)")
svc=t:media.setting.IVelotraService
m=t:tolquin.velotra.IMediaManager
s=t:tolquin.velotra.IMediaSession
st=t:tolquin.velotra.IMediaStream
got=$("$call" Velotra.Media 3 $svc i:0 \
  -- @1 9 $m i:1 \
  -- @2 3 $s \
  -- @2 7 $s x:$addr \
  -- @2 3 $s \
  -- @2 1 $s s8:127.0.0.2 \
  -- @6 7 $st \
  -- @6 1 $st i:120 i:64000 i:0 \
  -- @6 2 $st i:120 i:0 i:0 \
  -- @6 1 $st i:113 i:72 i:0 x:$short \
  -- @6 1 $st i:113 i:0 i:0 \
  -- @6 1 $st i:111 i:0 i:0 b:null \
  -- @6 6 $st \
  -- @6 12 $st i:1 i:0 \
  -- @2 1 $s s8:127.0.0.2 \
  -- @15 2 $st i:120 i:0 i:0 \
  -- @2 2 $s b:@6 \
  -- @6 1 $st i:120 i:1 i:0 \
  -- @15 2 $st i:120 i:0 i:0 \
  -- @2 5 $s i:1 \
  -- @2 6 $s x:$(hex '<iii' 5 160 10) \
  -- @2 8 $s \
  -- @2 3 $s \
  -- @6 1 $s i:120 i:1 i:0)
want=$(PORT=$port python3 - <<'PY'
import os, struct
port = int(os.environ["PORT"])
def i(*v): return b"".join(struct.pack("<i", x) for x in v).hex()
obj = "852a6873000000000000000000000000"
fail = i(-2**31)
rows = [
  ("0", obj, "1"), ("0", obj, "2"), ("0", i(0), "-"), ("0", "-", "-"), ("0", i(port), "-"),
  ("0", obj, "3"), ("0", i(port), "-"), ("0", i(0), "-"), ("0", i(64000), "-"), ("0", i(-22), "-"),
  ("0", i(-22), "-"), ("0", fail, "-"), ("0", i(0), "-"), ("0", fail, "-"),
  ("0", obj, "4"), ("0", i(64000), "-"), ("0", "-", "-"), ("0", fail, "-"), ("0", i(64000), "-"),
  ("0", i(0), "-"), ("0", "-", "-"), ("0", "-", "-"), ("0", i(0), "-"), ("-1", "-", "-"),
]
for n, (st, hx, ob) in enumerate(rows, 1):
    print(n, st, hx, ob)
PY
)
if [ "$got" != "$want" ]; then
    diff <(echo "$want") <(echo "$got")
    exit 1
fi
echo "$(wc -l <<<"$got") transactions as expected"
