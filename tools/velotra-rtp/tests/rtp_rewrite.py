"""A small RTP sender of ours for what ffmpeg and GStreamer do not make:
it takes their packets on one port and sends them on, rewritten, from
another: a CSRC list (as a mixer adds), padding, a header extension of
either RFC 5285 form, copies under other RTP versions, and malformed
H.264 packets inside an access unit (RFC 3550 5.1, 5.3.1; RFC 6184)."""
import socket, struct, threading

# Malformed H.264 payloads, each one packet: what a receiver must drop on
# its own, keeping the rest of the access unit.
MALFORMED = [
    ("STAP-A sizes past the end", bytes([0x18, 0x00, 0x40, 0x67, 0x42])),
    ("FU-A cut after its indicator", bytes([0x7C])),
    ("FU-A of NAL type 0", bytes([0x7C, 0x00, 0x11, 0x22])),
    ("FU-A start of another NAL unit", bytes([0x7C, 0x81, 0x11, 0x22])),
    ("FU-A fragment of another type", bytes([0x5C, 0x07, 0x11, 0x22])),
    ("FU-A with start and end", bytes([0x7C, 0xC5, 0x11, 0x22])),
    ("STAP-B", bytes([0x19, 0x00, 0x01, 0x00, 0x02, 0x41, 0x9A])),
    ("MTAP16", bytes([0x1A, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x05, 0x41])),
    ("FU-B", bytes([0x1D, 0x85, 0x00, 0x01, 0x88])),
    ("NAL type 0", bytes([0x00, 0x11, 0x22])),
    ("NAL type 31", bytes([0x1F, 0x11, 0x22])),
    ("empty payload", b""),
]


class Rewriter:
    """Datagrams from listen go out from bind to forward, rewritten.
    csrc: CSRCs to add; pad: padding bytes to add (1-255); ext: "one" or
    "two" (an extension with one element); versions: every n-th packet
    is first sent once more under version 0, 1 or 3 with its payload
    garbled; malformed: in every access unit of more than one packet, one
    malformed packet (MALFORMED in turn) before its last packet, the
    sequence numbers after it moved on: in the middle of the unit's
    packets, so inside an FU-A run where the unit is one fragmented NAL."""

    def __init__(self, listen, bind, forward, csrc=0, pad=0, ext=None, versions=0, malformed=False):
        self.rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rx.bind(("127.0.0.1", listen))
        self.rx.settimeout(0.03)
        self.tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.tx.bind(("127.0.0.1", bind))
        self.forward = ("127.0.0.1", forward)
        self.csrc, self.pad, self.ext, self.versions, self.malformed = csrc, pad, ext, versions, malformed
        self.count = 0
        self.bad_versions = 0
        self.injected = []  # (kind, seq, ts)
        self.shift = 0  # sequence numbers added so far
        self.unit = []  # the packets of the unit being sent, held until it ends
        self.stopping = False
        self.first = None  # the sender's first packet
        self.thread = threading.Thread(target=self.loop)
        self.thread.start()

    def rewrite(self, d, seq=None, payload=None):
        """The packet with the additions; seq and payload replace its own."""
        b0, b1 = d[0], d[1]
        cc = b0 & 0x0F
        head = 12 + 4 * cc
        ext = b""
        if b0 & 0x10:
            n = struct.unpack_from("!H", d, head + 2)[0]
            ext = d[head:head + 4 + 4 * n]
        body = d[head + len(ext):]
        if b0 & 0x20:
            body = body[:len(body) - body[-1]]
        if payload is not None:
            body = payload
        fixed = bytearray(d[:12])
        if payload is not None:
            fixed[1] &= 0x7F  # an added packet never ends the unit
        if seq is not None:
            struct.pack_into("!H", fixed, 2, seq & 0xFFFF)
        csrcs = d[12:head] + b"".join(struct.pack("!I", 0xC5C50000 + k) for k in range(self.csrc))
        if self.ext and not ext:
            if self.ext == "one":
                ext = bytes([0xBE, 0xDE, 0x00, 0x01, 0x71, 0xAB, 0xCD, 0x00])
            else:
                ext = bytes([0x10, 0x00, 0x00, 0x01, 0x07, 0x02, 0xAB, 0xCD])
        tail = b""
        if self.pad:
            tail = bytes(self.pad - 1) + bytes([self.pad])
        fixed[0] = 0x80 | (0x20 if self.pad else 0) | (0x10 if ext else 0) | (len(csrcs) // 4)
        return bytes(fixed) + csrcs + ext + body + tail

    def send(self, d):
        self.tx.sendto(d, self.forward)

    def emit(self, d):
        """One packet of the sender's, after the malformed one when due."""
        seq = (struct.unpack_from("!H", d, 2)[0] + self.shift) & 0xFFFF
        self.count += 1
        if self.versions and self.count % self.versions == 0:
            v = (0, 1, 3)[self.bad_versions % 3]
            # The packet itself, its payload garbled past the NAL header:
            # played as media it would take the real one's place.
            head = 12 + 4 * (d[0] & 0x0F)
            garbled = d[head:head + 2] + bytes(b ^ 0x55 for b in d[head + 2:])
            bad = bytearray(self.rewrite(d, seq, garbled))
            bad[0] = (bad[0] & 0x3F) | v << 6
            self.bad_versions += 1
            self.send(bytes(bad))
        self.send(self.rewrite(d, seq))

    def take(self, d):
        """One packet of the sender's (None: the sender paused, the packets
        held end their unit)."""
        if not self.malformed:
            self.emit(d)
            return
        if self.unit and (d is None or d[4:8] != self.unit[0][4:8]):
            self.flush()
        if d is None:
            return
        self.unit.append(d)
        if d[1] & 0x80:
            self.flush()

    def flush(self):
        """The packets of one unit, a malformed one among them."""
        unit, self.unit = self.unit, []
        for k, d in enumerate(unit):
            if len(unit) > 1 and k == len(unit) // 2:
                kind, payload = MALFORMED[len(self.injected) % len(MALFORMED)]
                seq = (struct.unpack_from("!H", d, 2)[0] + self.shift) & 0xFFFF
                self.send(self.rewrite(d, seq, payload))
                self.injected.append((kind, seq, struct.unpack_from("!I", d, 4)[0]))
                self.shift += 1
            self.emit(d)

    def loop(self):
        while not self.stopping:
            try:
                d, _ = self.rx.recvfrom(65536)
            except socket.timeout:
                # Nothing more for now: the packets held end their unit.
                if self.unit:
                    self.take(None)
                continue
            if len(d) >= 12 and d[0] >> 6 == 2 and not 192 <= d[1] <= 223:
                if self.first is None:
                    self.first = d
                self.take(d)

    def close(self):
        self.stopping = True
        self.thread.join()
        # What the sender sent last, still queued (a loaded machine).
        self.rx.setblocking(False)
        while True:
            try:
                d, _ = self.rx.recvfrom(65536)
            except OSError:
                break
            if len(d) >= 12 and d[0] >> 6 == 2 and not 192 <= d[1] <= 223:
                self.take(d)
        if self.malformed:
            self.take(None)
        self.rx.close()
        self.tx.close()
