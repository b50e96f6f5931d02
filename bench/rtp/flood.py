#!/usr/bin/python3
"""Sends N RTP packets of a pcap's UDP payloads to 127.0.0.1:PORT from
SRC, looping the capture with sequence numbers and time stamps carried
on, at 20,000 packets a second."""
import socket, struct, sys, time

pcap, port, src, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = open(pcap, "rb").read()
link = struct.unpack("<I", data[20:24])[0]
off, pkts = 24, []
while off + 16 <= len(data):
    incl = struct.unpack("<I", data[off + 8:off + 12])[0]
    frame = data[off + 16:off + 16 + incl]
    off += 16 + incl
    ip = frame[14:] if link == 1 else frame[4:] if link == 0 else frame
    if len(ip) < 28 or ip[9] != 17:
        continue
    ihl = (ip[0] & 15) * 4
    pkts.append(bytes(ip[ihl + 8:]))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", src))
s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
span = (struct.unpack(">I", pkts[-1][4:8])[0] - struct.unpack(">I", pkts[0][4:8])[0] + 6000) & 0xFFFFFFFF
start = time.monotonic()
for i in range(n):
    p = bytearray(pkts[i % len(pkts)])
    loop = i // len(pkts)
    struct.pack_into(">H", p, 2, i & 0xFFFF)
    ts = (struct.unpack(">I", p[4:8])[0] + loop * span) & 0xFFFFFFFF
    struct.pack_into(">I", p, 4, ts)
    s.sendto(p, ("127.0.0.1", port))
    if i % 200 == 199:
        ahead = start + (i + 1) / 20000.0 - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)
