"""Raw OBEX from Python over pcsyncd's MTP-serial and Wi-Fi sockets, for
the cases a library client cannot send: packets cut at a chosen place,
malformed lengths and headers, requests without Type or Name, a Wi-Fi
start in the middle of another link's transfer. The Wi-Fi packet cipher
(AES-128-ECB, PKCS#7) is python3-cryptography's."""
import socket
import struct
import time

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

DEFAULT_KEY = b"7c2f48a3e9b1d650"
TIMEOUT = 60.0   # generous: the machine may be loaded


def header(hid, data):
    """One header: byte sequence (and Name) with a 16-bit length, byte, or 32-bit."""
    kind = hid >> 6
    if kind in (0, 1):
        return bytes([hid]) + struct.pack(">H", len(data) + 3) + data
    if kind == 2:
        return bytes([hid, data])
    return bytes([hid]) + struct.pack(">I", data)


def text(s):
    return s.encode() + b"\0"


def packet(code, *headers, connect=None):
    """code, headers...; connect = maximum packet length for a Connect."""
    body = b"".join(headers)
    head = bytes([code, 0, 0])
    if connect is not None:
        head += bytes([0x10, 0]) + struct.pack(">H", connect)
    p = bytearray(head + body)
    struct.pack_into(">H", p, 1, len(p))
    return bytes(p)


def headers_of(p, start=3):
    out, at = {}, start
    while at + 3 <= len(p):
        hid = p[at]
        kind = hid >> 6
        n = struct.unpack(">H", p[at + 1:at + 3])[0] if kind in (0, 1) else (2 if kind == 2 else 5)
        if n < 2 or at + n > len(p):
            break
        out.setdefault(hid, []).append(p[at + 3:at + n] if kind in (0, 1) else p[at + 1:at + n])
        at += n
    return out


class Closed(Exception):
    pass


class Link:
    """A connected stream socket with OBEX framing."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(path)
        self.pending = b""

    def close(self):
        self.sock.close()

    def recv_some(self, timeout=TIMEOUT):
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(1 << 17)
        except socket.timeout:
            raise TimeoutError("no answer within %.0f s" % timeout)
        finally:
            self.sock.settimeout(TIMEOUT)
        if not data:
            raise Closed()
        return data

    def closed_by_peer(self, timeout=TIMEOUT):
        """True when the daemon closes the connection without a byte."""
        try:
            self.recv_some(timeout)
        except Closed:
            return True
        except (ConnectionResetError, BrokenPipeError):
            return True
        return False

    # Plain OBEX (MTP serial).
    def send(self, data):
        self.sock.sendall(data)

    def response(self, timeout=TIMEOUT):
        while len(self.pending) < 3 or len(self.pending) < struct.unpack(">H", self.pending[1:3])[0]:
            self.pending += self.recv_some(timeout)
        n = struct.unpack(">H", self.pending[1:3])[0]
        r, self.pending = self.pending[:n], self.pending[n:]
        return r

    def request(self, data, timeout=TIMEOUT):
        """(response, seconds until it came)."""
        t = time.monotonic()
        self.send(data)
        r = self.response(timeout)
        return r, time.monotonic() - t

    def connect(self, mtu=0xFFFF):
        r, _ = self.request(packet(0x80, connect=mtu))
        assert r[0] == 0xA0, r.hex()
        return struct.unpack(">H", r[5:7])[0]

    def put(self, type_, name, data, chunk=60000):
        """A PUT in packets of chunk body bytes; the final answer."""
        first = [header(0x42, text(type_))] if type_ else []
        if name is not None:
            first.append(header(0x01, text(name)))
        first.append(header(0xC3, len(data)))
        at = 0
        while True:
            part = data[at:at + chunk]
            at += len(part)
            last = at >= len(data)
            r, _ = self.request(packet(0x82 if last else 0x02, *(first + [header(0x49 if last else 0x48, part)])))
            first = []
            if last or r[0] != 0x90:
                return r

    def get(self, type_, name=None):
        hs = [header(0x42, text(type_))]
        if name is not None:
            hs.append(header(0x01, text(name)))
        r, _ = self.request(packet(0x83, *hs))
        body = b""
        while True:
            h = headers_of(r)
            for hid in (0x48, 0x49):
                for d in h.get(hid, []):
                    body += d
            if r[0] != 0x90:
                return r[0], body
            r, _ = self.request(packet(0x83))


class WifiLink(Link):
    """The Wi-Fi channel: plain AT text, then encrypted OBEX packets."""

    def __init__(self, path, key=DEFAULT_KEY):
        super().__init__(path)
        self.cipher = Cipher(algorithms.AES(key), modes.ECB())
        self.encrypted = False
        self.cipher_in = b""

    def at(self, line, timeout=TIMEOUT):
        """Sends one AT line; the plain answer up to its final OK or ERROR."""
        self.sock.sendall(line.encode() + b"\r")
        got = b""
        while not (got.endswith(b"\r\nOK\r\n") or got.endswith(b"\r\nERROR\r\n")):
            got += self.recv_some(timeout)
        return got.decode(errors="replace")

    def start(self, timeout=TIMEOUT):
        """AT+SYNCML=MOBEXSTART: True when the link is taken (OK), False when refused."""
        a = self.at("AT+SYNCML=MOBEXSTART", timeout)
        self.encrypted = a.endswith("\r\nOK\r\n")
        return self.encrypted

    def send(self, data):
        if not self.encrypted:
            self.sock.sendall(data)
            return
        pad = 16 - len(data) % 16
        e = self.cipher.encryptor()
        self.sock.sendall(e.update(data + bytes([pad]) * pad) + e.finalize())

    def response(self, timeout=TIMEOUT):
        if not self.encrypted:
            return super().response(timeout)
        while True:
            # The Disconnect answer comes plain.
            if self.cipher_in[:3] == b"\xa0\x00\x03" and (len(self.cipher_in) - 3) % 16 == 0:
                self.cipher_in = self.cipher_in[3:]
                return b"\xa0\x00\x03"
            if len(self.cipher_in) >= 16:
                d = self.cipher.decryptor()
                head = d.update(self.cipher_in[:16])
                n = struct.unpack(">H", head[1:3])[0]
                whole = (n // 16 + 1) * 16
                if len(self.cipher_in) >= whole:
                    d = self.cipher.decryptor()
                    plain = d.update(self.cipher_in[:whole]) + d.finalize()
                    self.cipher_in = self.cipher_in[whole:]
                    return plain[:n]
            self.cipher_in += self.recv_some(timeout)
