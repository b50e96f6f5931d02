#!/usr/bin/python3
"""The PC tool's side of the diag link: reads the report stream from the
descriptor given (the USB tty's master) and prints each DiagReportPacket as
"first/second source payload-hex", one line per packet."""
import os
import struct
import sys


def main():
    fd = int(sys.argv[1])
    held = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return
        if not chunk:
            return
        held += chunk
        while len(held) >= 16:
            length, zero, source, _, first, second, _stamp = struct.unpack_from("<HHHHHHI", held)
            if length < 16:
                print("bad length %d" % length, flush=True)
                return
            if len(held) < length:
                break
            payload = held[16:length]
            held = held[length:]
            print("%d/%d %04x %s" % (first, second, source, payload.hex()), flush=True)


if __name__ == "__main__":
    main()
