#!/usr/bin/python3
"""check_hostile.py HOST CALL [MESSAGES]: velotra-host --display under raw
binder clients that break the rules, with binder-call as the well-behaved
client beside them:
- MESSAGES (default 1000) malformed messages that carry descriptors leave
  the host with the descriptors it had, and binder-call is answered;
- a client whose endpoint's backlog is full and never accepted hands its
  key to the service (the service object, a reference count, 16 replies
  carrying a binder) while 100 binder-call runs are all answered;
- 100 connections each holding an unfinished message of the largest size
  keep the host under 32 MiB above its idle size;
- 60000 made-up peer keys do not grow it.
Times and sizes are printed; the bounds asserted are generous ones (a
loaded machine), except the memory bounds, which are the behaviour."""
import array
import fcntl
import os
import random
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

host, call = sys.argv[1], sys.argv[2]
messages = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
PATIENCE = 60.0
MAGIC = 0x444e4256
HELLO, TRANSACTION, REPLY, GET_SERVICE, ACQUIRE_FOR = 1, 2, 3, 4, 5
PACKET = 64 * 1024
MAX_PAYLOAD = 1024 * 1024 + (1024 * 1024 // 16) * (4 + 16)
TOKEN = "t:media.setting.IVelotraService"
failures = []
rng = random.Random()


def fail(what):
    print("FAIL " + what)
    failures.append(what)


def header(kind, code=0, node=0, arg0=0, arg1=0, data=0, objs=0, refs=0, fds=0, total=None):
    if total is None:
        total = data + objs * 4 + refs * 16
    return struct.pack("<IIIIQQQiIIIII", MAGIC, kind, code, 0, node, arg0, arg1, 0,
                       data, objs, refs, fds, total)


def key():
    return rng.getrandbits(64) | 1


def token_parcel():
    d = "media.setting.IVelotraService".encode("utf-16-le") + b"\0\0"
    d += b"\0" * (-len(d) % 4)
    return struct.pack("<ii", 0x100, 29) + d + struct.pack("<i", 1)


def registry():
    return os.path.join(os.environ["PLATFORM_ROOT"], "dev/socket/binder/Velotra.Media")


def raw(hello=None):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.connect(registry())
    if hello is not None:
        s.send(header(HELLO, arg0=hello))
    return s


def recv(s, timeout=PATIENCE):
    r, _, _ = select.select([s], [], [], timeout)
    if not r:
        return None
    try:
        return s.recv(PACKET + 1)
    except ConnectionResetError:
        return b""


def reply(s):
    p = recv(s)
    if not p or len(p) < 64:
        return None
    h = struct.unpack("<IIIIQQQiIIIII", p[:64])
    refs = []
    at = 64 + h[8] + h[9] * 4
    for i in range(h[10]):
        refs.append(struct.unpack("<QQ", p[at + 16 * i:at + 16 * i + 16]))
    return h, refs


def closed(s):
    while True:
        p = recv(s)
        if p is None:
            return False
        if p == b"":
            return True


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def resident_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return -1


def eventually(pred):
    end = time.monotonic() + PATIENCE
    while not pred():
        if time.monotonic() > end:
            return False
        time.sleep(0.01)
    return True


def binder_call():
    """One binder-call of the entry interface; (answered, seconds)."""
    start = time.monotonic()
    try:
        out = subprocess.run([call, "Velotra.Media", "2", TOKEN, "i:1"], capture_output=True,
                             text=True, timeout=PATIENCE).stdout
    except subprocess.TimeoutExpired:
        return False, PATIENCE
    return out.startswith("1 0 "), time.monotonic() - start


def service_node():
    s = raw(key())
    s.send(header(GET_SERVICE))
    r = reply(s)
    s.close()
    return r[1][0][1] if r and r[1] else 0


def full_listener(k):
    """An endpoint named for key k whose backlog is full, never accepted."""
    name = b"\0" + ("vbinder-%016x" % k).encode()
    l = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    l.bind(name)
    l.listen(0)
    queued = []
    while True:
        c = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        c.setblocking(False)
        try:
            c.connect(name)
        except BlockingIOError:
            c.close()
            break
        queued.append(c)
    return [l] + queued


def sanitized(path):
    """A sanitizer keeps freed memory aside and shadows the rest: resident
    sizes then say nothing of what the host holds."""
    data = open(path, "rb").read()
    return b"__asan_init" in data or b"__tsan_init" in data


def malformed(pid, node):
    devnull = os.open("/dev/null", os.O_RDONLY)
    before = fd_count(pid)
    start = time.monotonic()
    for i in range(messages):
        s = raw()
        kind = i % 4
        if kind == 0:    # wrong magic
            h = struct.pack("<I", 0x12345678) + header(TRANSACTION, fds=1)[4:]
            s.sendmsg([h], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [devnull]))])
        elif kind == 1:  # two descriptors announced, one sent
            s.sendmsg([header(TRANSACTION, node=node, fds=2)],
                      [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [devnull]))])
        elif kind == 2:  # too large
            s.sendmsg([header(TRANSACTION, node=node, fds=1, total=MAX_PAYLOAD + 1)],
                      [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [devnull]))])
        else:            # descriptors on a second packet
            s.send(header(HELLO, arg0=key()))
            s.send(header(TRANSACTION, node=node, data=32) + b"\0" * 16)
            s.sendmsg([b"\0" * 16],
                      [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [devnull] * 3))])
        if not closed(s):
            fail("malformed message %d: connection not closed" % i)
            break
        s.close()
    os.close(devnull)
    took = time.monotonic() - start
    if not eventually(lambda: fd_count(pid) <= before):
        fail("descriptors: %d before, %d after %d malformed messages" % (before, fd_count(pid), messages))
    ok, t = binder_call()
    print("%d malformed messages with descriptors in %.1f s: host descriptors %d before, %d after; "
          "binder-call answered in %.3f s" % (messages, took, before, fd_count(pid), t))
    if not ok:
        fail("binder-call after malformed messages")


def full_backlog(node):
    stuck = [key(), key()]
    listeners = [full_listener(k) for k in stuck]
    raws = []
    for i in range(18):
        s = raw(stuck[i % 2])
        if i == 0:
            s.send(header(GET_SERVICE))
        elif i == 1:
            s.send(header(ACQUIRE_FOR, arg0=stuck[1], arg1=node))
        else:
            body = token_parcel()
            s.send(header(TRANSACTION, code=2, node=node, data=len(body)) + body)
        raws.append(s)
    for i, s in enumerate(raws):
        r = reply(s)
        if not r or r[0][7] != 0:
            fail("request %d of a client with a full backlog: %s" % (i, r and r[0][7]))
    times = []
    for _ in range(100):
        ok, t = binder_call()
        times.append(t)
        if not ok:
            fail("binder-call beside a full backlog")
    print("100 binder-calls beside a full backlog: all answered: %s, slowest %.3f s, mean %.3f s"
          % (len(times) == 100 and not failures, max(times), sum(times) / len(times)))
    for s in raws:
        s.close()
    for group in listeners:
        for s in group:
            s.close()


def unfinished(pid, node, measure):
    idle = resident_kb(pid)
    chunk = b"\xa5" * PACKET
    head = header(TRANSACTION, code=2, node=node, data=MAX_PAYLOAD, total=MAX_PAYLOAD)
    conns = []
    for i in range(100):
        s = raw(key())
        want = 1024 if i < 50 else MAX_PAYLOAD - 1
        sent = min(want, PACKET - 64)
        try:
            s.send(head + chunk[:sent])
            while sent < want:
                n = min(want - sent, PACKET)
                s.send(chunk[:n])
                sent += n
        except OSError:
            pass  # closed by the host
        conns.append(s)
    siocoutq = 0x5411
    def drained():
        for s in conns:
            try:
                left = struct.unpack("i", fcntl.ioctl(s.fileno(), siocoutq, b"\0" * 4))[0]
            except OSError:
                left = 0
            if left > 0:
                return False
        return True
    if not eventually(drained):
        fail("the host did not read the unfinished messages")
    held = resident_kb(pid)
    kept = sum(1 for s in conns[:50] if not select.select([s], [], [], 0)[0])
    print("100 unfinished largest messages: resident %d KiB idle, %d KiB with them (+%d KiB); "
          "%d of the 50 small ones kept open" % (idle, held, held - idle, kept))
    if measure and held - idle >= 32 * 1024:
        fail("unfinished messages: +%d KiB" % (held - idle))
    if kept != 50:
        fail("small unfinished messages closed")
    ok, t = binder_call()
    if not ok:
        fail("binder-call beside unfinished messages")
    for s in conns:
        s.close()


def made_up_keys(pid, node, measure):
    s = raw(key())
    def acquire(n):
        for _ in range(n // 50):
            for _ in range(50):
                s.send(header(ACQUIRE_FOR, arg0=key(), arg1=node))
            for _ in range(50):
                if not reply(s):
                    return False
        return True
    acquire(2000)
    before = resident_kb(pid)
    count = 60000 if measure else 10000  # a sanitizer build measures nothing
    if not acquire(count):
        fail("made-up keys: a request unanswered")
    after = resident_kb(pid)
    print("%d made-up peer keys: resident %d KiB before, %d KiB after" % (count, before, after))
    if measure and after - before >= 1024:
        fail("made-up keys: +%d KiB" % (after - before))
    s.close()


def main():
    # ThreadSanitizer's builds would each sleep a second at exit.
    tsan = os.environ.get("TSAN_OPTIONS", "")
    os.environ["TSAN_OPTIONS"] = tsan + (":" if tsan else "") + "atexit_sleep_ms=0"
    root = tempfile.mkdtemp()
    os.chmod(root, 0o755)
    os.environ["PLATFORM_ROOT"] = root
    out = open(os.path.join(root, "host.out"), "w+")
    proc = subprocess.Popen([host, "--display"], stdout=out, stderr=open(os.path.join(root, "host.err"), "w"))
    try:
        if not eventually(lambda: open(out.name).read().startswith("ready")):
            fail("host not ready")
            return
        ok, _ = binder_call()
        if not ok:
            fail("first binder-call")
            return
        node = service_node()
        if not node:
            fail("no service node")
            return
        measure = not sanitized(host)
        malformed(proc.pid, node)
        full_backlog(node)
        unfinished(proc.pid, node, measure)
        made_up_keys(proc.pid, node, measure)
        if proc.poll() is not None:
            fail("host ended with %s" % proc.returncode)
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                if proc.wait(PATIENCE) != 0:
                    fail("host ended with %d on SIGTERM" % proc.returncode)
            except subprocess.TimeoutExpired:
                proc.kill()
                fail("host did not end on SIGTERM")
        if failures:
            err = open(os.path.join(root, "host.err")).read()
            print("host's stderr ends with:\n" + "\n".join(l for l in err.splitlines()
                                                        if not l.startswith("W/ProcessState"))[-4000:])
        subprocess.run(["rm", "-rf", root])


main()
sys.exit(1 if failures else 0)
