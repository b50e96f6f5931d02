"""What the velotra-rtp peer tests share: the work folder, commands, the
ok/FAIL lines, free loopback ports and framemd5 hashes."""
import os, socket, struct, subprocess, threading, time

WORK = "."
RUN_TIMEOUT = 120
failed = []
# Bytes of an AMR-NB storage frame after its header, by frame type.
NB_BYTES = [12, 13, 15, 17, 19, 20, 26, 31, 5] + [None] * 6 + [0]


def set_work(work):
    global WORK
    WORK = work
    os.makedirs(work, exist_ok=True)


def path(name):
    return os.path.join(WORK, name)


def run(*cmd, timeout=None):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout or RUN_TIMEOUT)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], r.stderr[-2000:]))
    return r.stdout


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failed.append(what)


_held = []  # the reservations of this process, kept until it exits


def _port_span():
    """Ports to hand out: below the kernel's ephemeral range, where no socket
    bound to port 0 (ffmpeg, GStreamer, a probe) can take one between our
    check and the tool's own bind."""
    try:
        low, high = map(int, open("/proc/sys/net/ipv4/ip_local_port_range").read().split())
    except (OSError, ValueError):
        low, high = 32768, 60999
    if low - 1 - 10000 >= 4096:
        return 10000, low - 1
    return high + 1, 65535


def free_ports(n=4):
    """A port p, a multiple of n (a power of two), with p .. p + n - 1 free.
    The block is reserved by a lock file for as long as this process lives,
    so tests run side by side never get the same block."""
    import fcntl, random
    assert n in (1, 2, 4, 8)
    lo, hi = _port_span()
    locks = os.path.join("/tmp", "rtp-test-ports-%d" % os.getuid())
    os.makedirs(locks, exist_ok=True)
    for _ in range(500):
        # One lock per aligned group of 8 ports: a block of up to 8 lies in
        # one group.
        p = random.randrange(lo + 8, hi - 8) & ~7
        fd = os.open(os.path.join(locks, "%d" % p), os.O_RDWR | os.O_CREAT, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        socks = []
        try:
            for k in range(n):
                t = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                socks.append(t)
                t.bind(("127.0.0.1", p + k))
            _held.append(fd)
            return p
        except OSError:
            os.close(fd)
            continue
        finally:
            for t in socks:
                t.close()
    raise RuntimeError("no free ports")


def unseen(taken):
    """The datagrams a relay never took (the kernel dropped them on a loaded
    host), from the (seq, ts) it took in order: (seq, ts, ts before, ts
    after) for each gap in the sequence numbers, ts spread evenly from the
    datagram before the gap to the one after it."""
    out = []
    for (a, ta), (b, tb) in zip(taken, taken[1:]):
        k = (b - a) & 0xFFFF
        if 1 < k < 0x8000:
            step = ((tb - ta) & 0xFFFFFFFF) // k
            out += [((a + j) & 0xFFFF, (ta + step * j) & 0xFFFFFFFF, ta, tb) for j in range(1, k)]
    return out


def frame_hashes(p):
    """The MD5 column of ffmpeg's framemd5 of a file, one per frame."""
    return [l.split(",")[-1] for l in run("ffmpeg", "-v", "error", "-i", p, "-f", "framemd5", "-").splitlines()
            if not l.startswith("#")]


def read_records(filename):
    """(ts, bytes) of each record of a `--record` or `--units` file: what a
    decoder read, as 32-bit little-endian time stamp and length, then the
    bytes."""
    with open(filename, "rb") as f:
        d = f.read()
    p, out = 0, []
    while p + 8 <= len(d):
        ts, n = struct.unpack_from("<II", d, p)
        out.append((ts, d[p + 8:p + 8 + n]))
        p += 8 + n
    return out


def udp_bound(port):
    """Whether a UDP socket is bound to the port (any local address), as
    /proc/net/udp and udp6 of this network namespace list them."""
    want = ":%04X" % port
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(table) as f:
                next(f, None)
                for line in f:
                    fields = line.split()
                    if len(fields) > 1 and fields[1].endswith(want):
                        return True
        except OSError:
            pass
    return False


def wait_bound(port, timeout=60):
    """Until something has bound the UDP port on loopback (a receiver is
    up); False after timeout seconds. Read from the kernel's table: a probe
    bind would hold the port for a moment, and a receiver binding it then
    fails."""
    end = time.time() + timeout
    while time.time() < end:
        if udp_bound(port):
            return True
        time.sleep(0.02)
    return False


def wait_drained(port, timeout=60):
    """Until the receiver bound to the UDP port has read every datagram the
    kernel holds for it (its rx_queue in /proc/net/udp is 0); False after
    timeout seconds."""
    end = time.time() + timeout
    while time.time() < end:
        queued = None
        for table in ("/proc/net/udp", "/proc/net/udp6"):
            try:
                rows = open(table).read().splitlines()[1:]
            except OSError:
                continue
            for r in rows:
                w = r.split()
                if len(w) > 4 and int(w[1].rsplit(":", 1)[1], 16) == port:
                    queued = (queued or 0) + int(w[4].split(":")[1], 16)
        if queued == 0:
            return True
        time.sleep(0.02)
    return False


class Catch:
    """The datagrams arriving on one port with their arrival times (a
    receiver's RTCP), and a pcap of them."""

    def __init__(self, port):
        self.port, self.packets, self.stop = port, [], False
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.sock.settimeout(0.05)
        self.thread = threading.Thread(target=self.loop)
        self.thread.start()

    def loop(self):
        while not self.stop:
            try:
                d, src = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            self.packets.append((time.time(), src[1], d))

    def close(self):
        self.stop = True
        self.thread.join()
        self.sock.setblocking(False)
        while True:  # what came in last
            try:
                d, src = self.sock.recvfrom(65536)
            except OSError:
                break
            self.packets.append((time.time(), src[1], d))
        self.sock.close()

    def pcap(self, name):
        out = open(path(name), "wb")
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i, (t, sport, d) in enumerate(self.packets):
            ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 28 + len(d), i & 0xFFFF, 0, 64, 17, 0,
                             bytes([127, 0, 0, 1]), bytes([127, 0, 0, 1]))
            udp = struct.pack("!HHHH", sport, self.port, 8 + len(d), 0)
            frame = b"\0" * 12 + b"\x08\x00" + ip + udp + d
            out.write(struct.pack("<IIII", int(t), int((t % 1) * 1e6), len(frame), len(frame)))
            out.write(frame)
        out.close()
        return path(name)
