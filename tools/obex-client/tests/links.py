#!/usr/bin/python3
"""pcsyncd's links used at once, requests that name no target, and the
answers to requests it does not serve, over the real MTP-serial and Wi-Fi
sockets: raw OBEX from Python (rawobex.py) where the packets must be cut
or malformed at a chosen place, obex-client (libopenobex) for whole
transfers.

1. A Wi-Fi start in the middle of a 10 MiB MTP upload is refused, the
   upload lands byte-exact, then Wi-Fi takes the link; an MTP client while
   Wi-Fi is in use (with an upload in flight) is refused; both links serve
   again afterwards. ROUNDS times, plus rounds with obex-client.
2. After every kind of finished, aborted or failed request, PUTs without
   Type and Name change no file and leave no temporary file.
3. Every request that is not served gets its answer (0xC0, 0xD1, 0xC6) and
   the link goes on; a SyncML package 0 that is not SyncML is a Bad Request
   and the next (bare) GET is answered. Latencies are printed.
4. The MTP and Wi-Fi sockets have mode 0660.

usage: links.py PCSYNCD OBEX_CLIENT FAKE_COMPANION WORKDIR [ROUNDS]"""
import hashlib
import os
import stat
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.environ["EMULATED_STORAGE_SOURCE"] = "/storage"
ROUNDS = int(sys.argv[5]) if len(sys.argv) > 5 else 20
sys.argv = sys.argv[:5]
import pim  # noqa: E402  (the rig: fake companion, pcsyncd, MTP socket)
import rawobex as ob  # noqa: E402
from rawobex import header, packet, text  # noqa: E402

CLIENT, WORK = pim.CLIENT, pim.WORK
MIB = 1 << 20
latencies = []


def data_of(n, seed):
    block = bytes(((i * 131 + seed * 7) >> 3) & 0xFF for i in range(65536))
    return (block * (n // 65536 + 1))[:n]


def sha(data):
    return hashlib.sha256(data).hexdigest()


def file_sha(path):
    with open(path, "rb") as f:
        return sha(f.read())


class Area:
    def __init__(self, rig):
        self.rig = rig
        self.wifi = os.path.join(rig.root, "data/.zoltwifi_stream")
        self.internal = os.path.join(rig.root, "storage/0")
        os.makedirs(self.internal)
        os.makedirs(os.path.join(rig.root, "bin"))
        for tool in ("cp", "mv", "rm"):
            os.symlink("/bin/" + tool, os.path.join(rig.root, "bin", tool))
        end = time.monotonic() + 20
        while not os.path.exists(self.wifi):
            assert time.monotonic() < end, "no Wi-Fi socket"
            time.sleep(0.01)

    def snapshot(self):
        """Every file under the platform root but the logs: path -> sha256."""
        out = {}
        for top, _, names in os.walk(self.rig.root):
            for n in names:
                p = os.path.join(top, n)
                try:
                    if p in (self.rig.log_path, self.rig.rules_path) or stat.S_ISSOCK(os.lstat(p).st_mode):
                        continue
                    out[os.path.relpath(p, self.rig.root)] = file_sha(p)
                except FileNotFoundError:  # a temporary the daemon removed meanwhile
                    continue
        return out

    def temporaries(self):
        return [k for k in self.snapshot() if os.path.basename(k).startswith(".pcsync-")]

    def await_temporaries(self, present):
        """The daemon writes and removes them after its answers: wait."""
        end = time.monotonic() + 60
        while bool(self.temporaries()) != present:
            assert time.monotonic() < end, ("temporary files", present, self.temporaries())
            time.sleep(0.01)

    def mtp(self):
        """An MTP-serial connection that holds the link (retried while the
        previous client's link is being ended)."""
        end = time.monotonic() + 60
        while True:
            link = ob.Link(self.rig.mtp)
            try:
                link.connect()
                return link
            except (ob.Closed, ConnectionResetError, BrokenPipeError):
                link.close()
                assert time.monotonic() < end, "MTP never taken"
                time.sleep(0.05)

    def wifi_start(self):
        """A Wi-Fi connection whose start is taken; (link, refusals first)."""
        link = ob.WifiLink(self.wifi)
        refusals = 0
        end = time.monotonic() + 60
        while not link.start():
            refusals += 1
            assert time.monotonic() < end, "Wi-Fi start never taken"
            time.sleep(0.05)
        assert link.connect() == 0xFFFF
        return link, refusals


def put_packets(name, data, chunk=60000):
    """The packets of a file_write PUT of data."""
    first = [header(0x42, text("m-obex/fs/file_write")), header(0x01, text(name)), header(0xC3, len(data))]
    out, at = [], 0
    while True:
        part = data[at:at + chunk]
        at += len(part)
        last = at >= len(data)
        out.append(packet(0x82 if last else 0x02, *(first + [header(0x49 if last else 0x48, part)])))
        first = []
        if last:
            return out


def send_all(link, packets):
    for p in packets:
        r, _ = link.request(p)
    return r


# ---- 1. two links at once ----------------------------------------------------

def round_raw(a, i):
    data = data_of(10 * MIB, i)
    name = "/two%d.bin" % i
    packets = put_packets(name, data)
    half = len(packets) // 2
    mtp = a.mtp()
    for p in packets[:half]:
        r, _ = mtp.request(p)
        assert r[0] == 0x90, r.hex()
    # The Wi-Fi start lands in the middle of the upload: refused, and the
    # Wi-Fi connection stays in its AT phase.
    wifi = ob.WifiLink(a.wifi)
    t = time.monotonic()
    taken = wifi.start()
    latencies.append(("Wi-Fi start refused", time.monotonic() - t))
    assert not taken, "Wi-Fi start taken while the MTP upload runs"
    assert wifi.at("AT") == "\r\nOK\r\n"
    r = send_all(mtp, packets[half:])
    assert r[0] == 0xA0, r.hex()
    assert file_sha(os.path.join(a.internal, name[1:])) == sha(data), "upload %d not byte-exact" % i
    r, _ = mtp.request(packet(0x81))
    assert r == b"\xa0\x00\x03", r.hex()
    mtp.close()
    # Now Wi-Fi takes the link; an upload runs there, and an MTP client in
    # the middle of it is refused.
    refusals = 0
    while not wifi.start():
        refusals += 1
        time.sleep(0.05)
    assert wifi.connect() == 0xFFFF
    wdata = data_of(MIB, 100 + i)
    wpackets = put_packets("/wifi%d.bin" % i, wdata)
    for p in wpackets[:len(wpackets) // 2]:
        r, _ = wifi.request(p)
        assert r[0] == 0x90, r.hex()
    m2 = ob.Link(a.rig.mtp)
    assert m2.closed_by_peer(), "MTP client let in while Wi-Fi is in use"
    m2.close()
    r = send_all(wifi, wpackets[len(wpackets) // 2:])
    assert r[0] == 0xA0, r.hex()
    assert file_sha(os.path.join(a.internal, "wifi%d.bin" % i)) == sha(wdata)
    status, _ = wifi.get("m-obex/sms/count")
    assert status == 0xA0, hex(status)
    r, _ = wifi.request(packet(0x81))
    assert r == b"\xa0\x00\x03", r.hex()
    wifi.close()
    os.unlink(os.path.join(a.internal, name[1:]))
    os.unlink(os.path.join(a.internal, "wifi%d.bin" % i))
    return refusals


def round_client(a, i):
    """obex-client uploads 10 MiB over MTP; the Wi-Fi start goes out once
    the daemon has the first PUT packet: refused, or served after the MTP
    session ended."""
    data = data_of(10 * MIB, 50 + i)
    body = os.path.join(WORK, "links%d.bin" % i)
    with open(body, "wb") as f:
        f.write(data)
    log = a.rig.daemon_log
    puts = open(log, errors="replace").read().count("kvxObexServerPut")
    refused = open(log, errors="replace").read().count("start refused")
    proc = subprocess.Popen([CLIENT, "--mtp", a.rig.mtp, "--mtu", "65535", "--idle", "60", "connect",
                             "put m-obex/fs/file_write name=/cli%d.bin body=%s" % (i, body), "disconnect"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=pim.CLIENT_ENV)
    end = time.monotonic() + 60
    while open(log, errors="replace").read().count("kvxObexServerPut") == puts:
        assert time.monotonic() < end and proc.poll() is None, "no PUT reached the daemon"
        time.sleep(0.002)
    wifi = ob.WifiLink(a.wifi)
    taken = wifi.start()
    out, err = proc.communicate(timeout=120)
    assert proc.returncode == 0, (out, err)
    assert [l.split(" ")[1] for l in out.splitlines()] == ["0xA0"] * 3, out
    assert file_sha(os.path.join(a.internal, "cli%d.bin" % i)) == sha(data)
    while not taken:
        time.sleep(0.05)
        taken = wifi.start()
    assert wifi.connect() == 0xFFFF
    assert wifi.get("m-obex/sms/count")[0] == 0xA0
    assert wifi.request(packet(0x81))[0] == b"\xa0\x00\x03"
    wifi.close()
    os.unlink(body)
    os.unlink(os.path.join(a.internal, "cli%d.bin" % i))
    return "refused" if open(log, errors="replace").read().count("start refused") > refused else "after"


def test_two_links(a):
    t = time.monotonic()
    waits = [round_raw(a, i) for i in range(ROUNDS)]
    raw_s = time.monotonic() - t
    kinds = [round_client(a, i) for i in range(3)]
    # Both links serve new sessions afterwards.
    m = a.mtp()
    assert m.get("m-obex/sms/count")[0] == 0xA0
    assert m.request(packet(0x81))[0] == b"\xa0\x00\x03"
    m.close()
    w, _ = a.wifi_start()
    assert w.get("m-obex/sms/count")[0] == 0xA0
    w.close()
    print("two links: %d rounds of a 10 MiB MTP upload with a Wi-Fi start inside, refused and byte-exact, "
          "Wi-Fi taken after (%s starts refused while the MTP session ended), an MTP client refused during "
          "a 1 MiB Wi-Fi upload; %.1f s; obex-client rounds: %s" % (ROUNDS, sum(waits), raw_s, kinds))


# ---- 2. no target without Type and Name -------------------------------------

def bare_puts(link, a, what):
    """PUTs without Type and Name (and one with a Name only): answered,
    nothing changes."""
    before = a.snapshot()
    variants = [
        [packet(0x82, header(0x49, b"XYZ"))],
        [packet(0x02, header(0xC3, 6), header(0x48, b"abc")), packet(0x82, header(0x49, b"def"))],
        [packet(0x82, header(0x01, text("/keep.bin")), header(0x49, b"name only"))],
    ]
    for v in variants:
        for p in v:
            r, dt = link.request(p)
        latencies.append(("bare PUT after " + what, dt))
        assert r[0] == 0xA0, (what, r.hex())   # an empty success, as for obexftp
        after = a.snapshot()
        assert after == before, (what, set(after.items()) ^ set(before.items()))


def no_target(a, link, kind):
    keep = data_of(300000, 7)
    r = link.put("m-obex/fs/file_write", "/keep.bin", keep)
    assert r[0] == 0xA0, r.hex()
    bare_puts(link, a, kind + " finished write")
    # An aborted write: the Abort without headers, then one naming the file.
    for abort in (packet(0xFF), packet(0xFF, header(0x42, text("m-obex/fs/file_write")),
                                       header(0x01, text("/keep.bin")))):
        r, _ = link.request(packet(0x02, header(0x42, text("m-obex/fs/file_write")), header(0x01, text("/keep.bin")),
                                   header(0xC3, 5000), header(0x48, b"\x01" * 500)))
        assert r[0] == 0x90, r.hex()
        r, _ = link.request(abort)
        assert r == b"\xa0\x00\x03", r.hex()
        bare_puts(link, a, kind + " aborted write")
    # An aborted write past its first flush to the temporary file.
    big = put_packets("/keep.bin", data_of(6 * MIB, 9))
    for p in big[:80]:
        r, _ = link.request(p)
        assert r[0] == 0x90, r.hex()
    a.await_temporaries(True)   # the first 4 MB went to the temporary file
    assert link.request(packet(0xFF))[0] == b"\xa0\x00\x03"
    a.await_temporaries(False)
    bare_puts(link, a, kind + " aborted flushed write")
    # A write that fails on a malformed packet past its first flush.
    for p in big[:80]:
        assert link.request(p)[0][0] == 0x90
    a.await_temporaries(True)
    r, _ = link.request(packet(0x02, b"\x48\x00\x02"))
    assert r[0] == 0xC0, r.hex()
    a.await_temporaries(False)
    bare_puts(link, a, kind + " failed write")
    # A finished read and a finished listing.
    status, body = link.get("m-obex/fs/file_read", "/keep.bin")
    assert status == 0xA0 and body == keep, (hex(status), len(body))
    bare_puts(link, a, kind + " finished read")
    assert link.get("m-obex/fs/file_listing", "/")[0] == 0xA0
    bare_puts(link, a, kind + " finished listing")
    # A finished delete: the file made again is not deleted by a bare PUT.
    gone = os.path.join(a.internal, "gone.bin")
    open(gone, "wb").write(b"1")
    r, _ = link.request(packet(0x82, header(0x42, text("m-obex/fs/file_delete")), header(0x01, text("/gone.bin"))))
    assert r[0] == 0xA0 and not os.path.exists(gone), r.hex()
    open(gone, "wb").write(b"2")
    bare_puts(link, a, kind + " finished delete")
    os.unlink(gone)
    assert file_sha(os.path.join(a.internal, "keep.bin")) == sha(keep)
    os.unlink(os.path.join(a.internal, "keep.bin"))


def test_no_target(a):
    m = a.mtp()
    no_target(a, m, "MTP")
    m.request(packet(0x81))
    m.close()
    w, _ = a.wifi_start()
    no_target(a, w, "Wi-Fi")
    w.request(packet(0x81))
    w.close()
    print("no target: PUTs without Type and Name after finished, aborted and failed requests changed no "
          "file (MTP and Wi-Fi)")


# ---- 3. every request answered ------------------------------------------------

def get_with(*raw_headers):
    """A GET whose packet length counts the raw header bytes as given."""
    return packet(0x83, *raw_headers)


UNSERVED = [
    ("opcode 0x86", b"\x86\x00\x03", 0xD1),
    ("opcode 0x06 with a header", packet(0x06, header(0x42, text("x"))), 0xD1),
    ("opcode 0x87", packet(0x87, header(0xCB, 1)), 0xD1),
    ("SetPath 0x85", packet(0x85), 0xC6),
    ("packet length 0", b"\x83\x00\x00", 0xC0),
    ("packet length 2", b"\x83\x00\x02", 0xC0),
    ("header length 0", get_with(b"\x42\x00\x00"), 0xC0),
    ("header length 2", get_with(b"\x42\x00\x02"), 0xC0),
    ("header beyond the packet", get_with(b"\x42\x00\x40abc"), 0xC0),
    ("4-byte header cut", get_with(header(0x42, text("m-obex/sms/count")), b"\xc3\x00\x00"), 0xC0),
    ("PUT with a header length 2", packet(0x82, header(0x42, text("m-obex/contacts/write")), b"\x49\x00\x02"),
     0xC0),
    ("Connect shorter than 7 bytes", b"\x80\x00\x05\x10\x00", 0xC0),
]


def answers(a, link, kind):
    for what, raw, code in UNSERVED:
        r, dt = link.request(raw)
        latencies.append(("%s %s" % (kind, what), dt))
        assert r[0] == code and len(r) == 3, (kind, what, r.hex())
        # The link goes on.
        assert link.get("m-obex/sms/count")[0] == 0xA0, (kind, what)
    # A package 0 that is no SyncML, then the PC's bare GET for the reply.
    r, dt = link.request(packet(0x82, header(0x70, b"SYNCML-DS"), header(0x49, b"\x01\x02not wbxml at all")))
    latencies.append(("%s garbage SyncML package 0" % kind, dt))
    assert r == b"\xc0\x00\x03", r.hex()
    r, dt = link.request(packet(0x83))
    latencies.append(("%s GET after it" % kind, dt))
    assert r[0] == 0xA0, r.hex()
    assert link.get("m-obex/sms/count")[0] == 0xA0


def test_answers(a):
    m = a.mtp()
    answers(a, m, "MTP")
    m.request(packet(0x81))
    m.close()
    w, _ = a.wifi_start()
    answers(a, w, "Wi-Fi")
    w.request(packet(0x81))
    w.close()
    worst = max(latencies, key=lambda x: x[1])
    print("answers: %d unserved requests per link answered (0xC0/0xD1/0xC6), the link usable after each; "
          "slowest answer %.1f ms (%s)" % (len(UNSERVED) + 2, worst[1] * 1000, worst[0]))
    for what, dt in latencies:
        if "start" not in what:
            print("  %-48s %7.2f ms" % (what, dt * 1000))


def test_socket_modes(a):
    for path in (a.rig.mtp, a.wifi):
        st = os.stat(path)
        assert stat.S_ISSOCK(st.st_mode), path
        assert stat.S_IMODE(st.st_mode) == 0o660, (path, oct(stat.S_IMODE(st.st_mode)))
    print("sockets: data/.mtp_stream and data/.zoltwifi_stream are 0660")


def main():
    rig = pim.Rig()
    try:
        a = Area(rig)
        test_socket_modes(a)
        test_answers(a)
        test_no_target(a)
        test_two_links(a)
        log = rig.stop_daemon()
        for mark in pim.SANITIZER_MARKS:
            assert mark not in log, log[-3000:]
    finally:
        rig.close()
    print("links: ok")


if __name__ == "__main__":
    main()
