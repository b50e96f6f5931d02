#!/bin/sh
# 100,000 H.264 RTP packets over loopback into `velotra-rtp recv` and into
# GStreamer's `udpsrc ! rtpjitterbuffer ! rtph264depay ! fakesink`; CPU
# per packet from perf stat's task-clock of each receiver.
# Usage: run.sh BUILD_DIR [PACKETS]
set -e
B=${1:-build/dev}
N=${2:-100000}
TOOL=$B/tools/velotra-rtp/velotra-rtp
PAYLOAD=$B/tools/velotra-payload/velotra-payload
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=15 -t 8 -c:v libx264 -profile:v baseline \
    -pix_fmt yuv420p -g 15 -x264-params slice-max-size=1200 -bsf:v h264_mp4toannexb "$W/src.h264"
"$PAYLOAD" pack --codec h264 --pt 96 "$W/src.h264" "$W/src.pcap" 2>/dev/null
PORT=$((30000 + $$ % 2000 * 4))
SRC=$((PORT + 2))
cat > "$W/in.sdp" <<SDP
v=0
o=- 0 0 IN IP4 127.0.0.1
s=bench
c=IN IP4 127.0.0.1
t=0 0
m=video $PORT RTP/AVP 96
a=rtpmap:96 H264/90000
a=fmtp:96 packetization-mode=1
SDP
flood() { /usr/bin/python3 "$(dirname "$0")/flood.py" "$W/src.pcap" "$PORT" "$SRC" "$N"; }
ours() {
    perf stat -x, -e task-clock -o "$W/ours.perf" "$TOOL" recv --sdp "$W/in.sdp" --remote 127.0.0.1:$SRC \
        --idle 1 --stats "$W/ours.json" "$W/ours.h264" 2>/dev/null &
    sleep 0.5; flood; wait
}
gst() {
    # GStreamer never ends by itself: timeout ends it a little after the flood.
    perf stat -x, -e task-clock -o "$W/gst.perf" timeout -s INT $((N / 20000 + 3)) gst-launch-1.0 -e -q udpsrc port=$PORT \
        caps="application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96" \
        ! rtpjitterbuffer ! rtph264depay ! fakesink >/dev/null 2>&1 &
    sleep 1; flood; wait
}
ours; gst
o=$(grep task-clock "$W/ours.perf" | cut -d, -f1); g=$(grep task-clock "$W/gst.perf" | cut -d, -f1)
got=$(sed 's/.*"rtp_packets": \([0-9]*\).*/\1/' "$W/ours.json")
awk -v o="$o" -v g="$g" -v n="$N" -v got="$got" 'BEGIN {
    printf "packets %d (ours received %d)\nvelotra-rtp recv: %.2f us/packet\nGStreamer: %.2f us/packet\nours/gst CPU: %.2f\n",
           n, got, o * 1000 / n, g * 1000 / n, o / g }'
