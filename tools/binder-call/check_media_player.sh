#!/bin/bash
# velotra-host serves media.player: battery reports from another process
# are recorded (logged), a wrong interface token is refused.
set -u
host=$1
call=$2
export PLATFORM_ROOT=$(mktemp -d)
chmod 755 "$PLATFORM_ROOT"
trap 'rm -rf "$PLATFORM_ROOT"' EXIT
fail=0
"$host" >"$PLATFORM_ROOT/host.out" 2>"$PLATFORM_ROOT/host.err" &
pid=$!
for _ in $(seq 600); do grep -q '^ready$' "$PLATFORM_ROOT/host.out" && break; sleep 0.05; done
tok=t:android.media.IMediaPlayerService
got=$("$call" media.player 1 $tok i:6 -- media.player 1 $tok i:2 -- media.player 1 t:android.media.IOther i:5)
want="1 0 - -
2 0 - -
3 -1 - -"
if [ "$got" != "$want" ]; then
    echo "FAIL calls: want [$want] got [$got]"
    fail=1
fi
kill -TERM $pid
wait $pid
recorded=$(grep -o 'addBatteryData [0-9]*' "$PLATFORM_ROOT/host.err" | tr '\n' ' ')
if [ "$recorded" != "addBatteryData 6 addBatteryData 2 " ]; then
    echo "FAIL recorded: [$recorded]"
    fail=1
fi
exit $fail
