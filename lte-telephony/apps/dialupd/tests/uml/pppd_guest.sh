#!/bin/sh
# init of a user-mode Linux guest that plays the PC: Debian's pppd and chat
# on ttyS1, which is the host's end of dialupd's gadget tty. The root file
# system is the host's, read-only; the job directory (umldir= on the kernel
# command line) is the host directory the test shares through hostfs:
#   job     shell variables: CYCLES, PPPD_OPTS, FIRST_OPTS (cycle 1 only),
#           FIRST_EXPECT (pppd's status in cycle 1, default 0), DIAL, ENDS
#           (one word per cycle: terminate or nocarrier), PING_TARGET, PING_SIZE,
#           MTU (set on ppp0 once it is up: pppd keeps its MTU to its own MRU)
#   events  written here, one line per step: "<unix time> <step> <cycle> ..."
#   pppd.log, ping-N.log, console.log (the host writes the last)
# A "nocarrier N" event asks the host to make the CP drop the call.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
mount -t tmpfs etcppp /etc/ppp  # none of the host's options or scripts
: > /etc/ppp/options
mkdir -p /tmp/job
mount -t hostfs none /tmp/job -o "$umldir"
J=/tmp/job
stamp() { echo "$(date +%s.%N) $*" >> $J/events; }

. $J/job
modules=/usr/lib/uml/modules/$(uname -r)/kernel
for m in lib/crc-ccitt drivers/net/slip/slhc drivers/net/ppp/ppp_generic drivers/net/ppp/ppp_async; do
    insmod $modules/$m.ko || stamp "insmod-failed 0 $m"
done
ip link set lo up
stamp "booted 0"

cat > /tmp/dial.chat <<EOF
'' AT
OK 'AT+CGDCONT=1,"IP","internet"'
OK $DIAL
CONNECT ''
EOF

i=1
while [ "$i" -le "$CYCLES" ]; do
    opts="$PPPD_OPTS"
    expect=0
    if [ "$i" -eq 1 ] && [ -n "$FIRST_OPTS" ]; then opts="$FIRST_OPTS"; fi
    if [ "$i" -eq 1 ] && [ -n "$FIRST_EXPECT" ]; then expect="$FIRST_EXPECT"; fi
    rm -f /run/ppp0.pid
    stamp "dial $i"
    # updetach: pppd returns once an NCP is up (or with its failure status).
    # shellcheck disable=SC2086
    pppd /dev/ttyS1 115200 local nocrtscts nolock updetach debug logfile $J/pppd.log \
        connect "chat -v -s -t 60 -f /tmp/dial.chat" defaultroute $opts >/dev/null 2>&1
    rc=$?
    stamp "pppd $i $rc"
    if [ "$rc" -ne 0 ]; then
        if [ "$rc" -ne "$expect" ]; then break; fi
        i=$((i + 1))
        continue
    fi
    [ -n "$MTU" ] && ip link set ppp0 mtu "$MTU"
    ping -c 3 -s "$PING_SIZE" -M do -W 60 "$PING_TARGET" > $J/ping-$i.log 2>&1
    stamp "ping $i $?"
    pid=$(cat /run/ppp0.pid 2>/dev/null)
    end=$(echo $ENDS | cut -d' ' -f"$i")
    if [ "$end" = nocarrier ]; then
        stamp "nocarrier $i"
    else
        stamp "terminate $i"
        [ -n "$pid" ] && kill -TERM "$pid"
    fi
    # pppd ends by itself once the link is down.
    n=0
    while [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ $n -lt 3000 ]; do
        sleep 0.1
        n=$((n + 1))
    done
    stamp "ended $i"
    i=$((i + 1))
done
stamp "done 0"
sync
poweroff -f
