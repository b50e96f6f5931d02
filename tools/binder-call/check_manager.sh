#!/bin/bash
# velotra-host's media managers under binder-call from a second process:
# one object per mode, then every IMediaManager code with its reply byte
# for byte, in AP mode and in CP mode (no CP link: the forwarder's
# missing-manager answers; EnableVoLTE, UnitTest and the bearer ids
# answer 0 in CP mode whatever the forwarder returned); code 9 hands out
# a new session in both modes.
set -u
host=$1
call=$2
export PLATFORM_ROOT=$(mktemp -d)
chmod 755 "$PLATFORM_ROOT"
"$host" >"$PLATFORM_ROOT/host.out" 2>"$PLATFORM_ROOT/host.err" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$PLATFORM_ROOT"' EXIT
for _ in $(seq 2400); do grep -q '^ready$' "$PLATFORM_ROOT/host.out" && break; sleep 0.05; done

svc=t:media.setting.IVelotraService
m=t:tolquin.velotra.IMediaManager
# TXN lines: "@N CODE ITEMS..." after the three getters.
txns=(
  "@1 1 $m i:1 i:5" "@1 1 $m i:2 i:5" "@1 1 $m i:2 i:1" "@1 1 $m i:2 i:0x80000000" "@1 1 $m i:3 i:5"
  "@1 1 $m i:4 i:5" "@1 1 $m i:5 i:5" "@1 1 $m i:6 i:5" "@1 1 $m i:6 i:2" "@1 1 $m i:7 i:5"
  "@1 1 $m i:8 i:5" "@1 1 $m i:9 i:5" "@1 1 $m i:10 i:5"
  "@1 2 $m c:AMR-WB i:7"
  "@1 3 $m i:51 i:7" "@1 3 $m i:52 i:7" "@1 3 $m i:53 i:7" "@1 3 $m i:54 i:7" "@1 3 $m i:55 i:7"
  "@1 3 $m i:56 i:7" "@1 3 $m i:57 i:7" "@1 3 $m i:58 i:7" "@1 3 $m i:59 i:7" "@1 3 $m i:60 i:7"
  "@1 4 $m i:53 i:3" "@1 3 $m i:51 i:0" "@1 4 $m i:54 i:1" "@1 3 $m i:54 i:0" "@1 4 $m i:52 i:1"
  "@1 3 $m i:52 i:7" "@1 4 $m i:56 i:9" "@1 3 $m i:56 i:0" "@1 4 $m i:58 i:4096" "@1 3 $m i:58 i:0"
  "@1 4 $m i:59 i:2" "@1 3 $m i:59 i:0" "@1 4 $m i:55 i:1" "@1 4 $m i:60 i:1" "@1 4 $m i:51 i:1"
  "@1 5 $m i:12" "@1 5 $m i:13" "@1 5 $m i:1000" "@1 5 $m i:1102" "@1 5 $m i:0" "@1 5 $m i:1104"
  "@1 5 $m i:1001" "@1 5 $m i:1005"
  "@1 6 $m i:0 i:5" "@1 5 $m i:0" "@1 6 $m i:0 i:0" "@1 6 $m i:1001 i:1"
  "@1 7 $m x:310000009001000064000000" "@1 7 $m x:3100"
  "@1 8 $m" "@1 9 $m i:1"
  "@1 10 $m c:10.0.0.1" "@1 11 $m i:1" "@1 12 $m s8:ab i:7" "@1 13 $m x:$(printf '%080d' 0)"
  "@1 13 $m x:0000" "@1 14 $m i:5" "@1 15 $m i:5" "@1 16 $m i:2000 i:9" "@1 16 $m i:77"
  "@3 1 $m i:1 i:5" "@3 3 $m i:51 i:7" "@3 4 $m i:51 i:1" "@3 5 $m i:12" "@3 6 $m i:0 i:1"
  "@3 10 $m c:10.0.0.1" "@3 11 $m i:1" "@3 12 $m s8:ab i:7" "@3 13 $m x:$(printf '%080d' 0)"
  "@3 14 $m i:5" "@3 15 $m i:5" "@3 16 $m i:2000 i:9" "@3 9 $m i:0"
  "@1 5 t:tolquin.velotra.IMediaSession i:12" "@1 17 $m"
)
args=(Velotra.Media 3 $svc i:0 -- Velotra.Media 3 $svc i:0 -- Velotra.Media 3 $svc i:1)
for t in "${txns[@]}"; do
    # shellcheck disable=SC2206
    args+=(-- $t)
done
got=$("$call" "${args[@]}")
want=$(python3 - <<'PY'
import struct
def i(*v): return b"".join(struct.pack("<i", x) for x in v)
def cap(name, *v): return name.encode().ljust(52, b"\0") + i(*v)
audio = cap("AMR-WB", 16, 16000, 0, 23850, 23850, 0, 20) + cap("AMR", 16, 8000, 0, 12200, 12200, 0, 20)
video = b"".join(cap(n, 0, 0, 0, 64000, 0, 0, 50) for n in ("H264", "H263-2000", "H263-1998"))
fail = i(-2**31)
obj = "852a6873000000000000000000000000"
null_obj = "852a627300000000ffffffff00000000"
rows = [("0", obj, "1"), ("0", obj, "1"), ("0", obj, "2")]
E = None  # empty reply
replies = [
  i(2), i(2) + audio, i(1), i(2) + audio, i(1), i(5), i(3), i(3) + video, i(2), i(2), i(20), i(240), i(5),
  i(7),
  i(1), i(0), i(1), i(0), i(7), i(0), i(7), i(65536), i(0), i(7),
  i(0), i(3), i(0), i(1), i(0), i(0), i(0), i(9), i(0), i(4096), i(0), i(1), i(0), fail, i(0),
  i(500), i(500), i(1), i(1200), i(0), i(0), i(-2), i(-2),
  E, i(1), E, E,
  E, "-22",
  E, "session3",
  i(0), i(0), i(0), i(0), i(-22), i(0), i(0), i(0), i(0),
  i(5), i(7), fail, fail, E, fail, i(0), i(0), fail, i(0), i(0), i(0), "session4",
  "-1", "-74",
]
for r in replies:
    if r is None: rows.append(("0", "-", "-"))
    elif r == "null": rows.append(("0", null_obj, "-"))
    elif isinstance(r, str) and r.startswith("session"): rows.append(("0", obj, r[7:]))
    elif isinstance(r, str): rows.append((r, "-", "-"))
    else: rows.append(("0", r.hex(), "-"))
for n, (st, hx, ob) in enumerate(rows, 1):
    print(n, st, hx, ob)
PY
)
if [ "$got" != "$want" ]; then
    diff <(echo "$want") <(echo "$got")
    exit 1
fi
echo "$(wc -l <<<"$got") transactions as expected"
