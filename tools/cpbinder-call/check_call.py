# cpbinder-call and velotra-host --cp-tty against a CP on a raw pty.
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import tty

call, host = sys.argv[1], sys.argv[2]


def frame(cmd, handle, code, flags, data):
    return struct.pack('<11I', cmd, handle, handle, code, flags, 0, 0, len(data), 0, 0, 0) + data


def read_frame(fd, timeout=None):
    """A frame from fd; None at its end. With a timeout, an error when no
    frame comes in that many seconds."""
    if timeout is not None and not select.select([fd], [], [], timeout)[0]:
        raise AssertionError("no frame in %d s" % timeout)
    buf = b''
    while len(buf) < 44:
        chunk = os.read(fd, 44 - len(buf))
        if not chunk:
            return None
        buf += chunk
    w = struct.unpack('<11I', buf)
    data = b''
    while len(data) < w[7]:
        data += os.read(fd, w[7] - len(data))
    return w, data


def pty_pair():
    master, slave = os.openpty()
    tty.setraw(slave)
    return master, slave, os.ttyname(slave)


fails = []


def check(what, ok):
    if not ok:
        fails.append(what)
        print('FAIL', what)


# 1. cpbinder-call: ping, lookup, a two-way call and a one-way call.
master, slave, name = pty_pair()
seen = []


def cp():
    while True:
        try:
            f = read_frame(master)
        except OSError:
            return
        if f is None:
            return
        w, data = f
        seen.append((w, data))
        if w[4] & 1:
            continue
        if w[1] == 0 and w[3] == 10000:
            os.write(master, frame(0x6301, 0xFFFFFFFF, 0, 0, struct.pack('<i', 10001)))
        elif w[1] == 0 and w[3] == 2:
            h = 5 if data[8:].split(b'\0')[0] == b'cp.svc' else 0
            os.write(master, frame(0x6301, 0xFFFFFFFF, 0, 0, struct.pack('<i', h)))
        else:
            os.write(master, frame(0x6301, 0xFFFFFFFF, 0, 0, data[::-1]))


t = threading.Thread(target=cp, daemon=True)
t.start()
out = subprocess.run([call, '--tty', name, 'cp.svc', '7', 'i:0x01020304', '--', '8', 'oneway', 'i:1'],
                     capture_output=True, text=True, timeout=120)
check('call output ' + repr(out.stdout), out.stdout == '1 0 01020304\n2 0 -\n')
# The one-way call went out before the tool ended; the CP reads it in turn.
end = time.monotonic() + 60
while len(seen) < 4 and time.monotonic() < end:
    time.sleep(0.01)
codes = [(w[1], w[3], w[4]) for w, _ in seen]
# ping, lookup, call, one-way call, release of handle 5 at exit
check('frames ' + repr(codes), codes[:4] == [(0, 10000, 0), (0, 2, 0x10), (5, 7, 0x10), (5, 8, 0x11)])
check('lookup data', seen[1][1] == struct.pack('<ii', 2, 7) + b'cp.svc\0\0')
out = subprocess.run([call, '--tty', name, 'missing', '7'], capture_output=True, text=True, timeout=120)
check('missing service', out.returncode == 1)
# The CP thread ends (EIO) once no one holds the slave, before the master's
# number can be reused for the next pty: else it would read that pty's frames.
os.close(slave)
t.join(timeout=60)
check('CP thread ended', not t.is_alive())
os.close(master)

# 2. velotra-host --cp-tty answers the CP's ping and lookups.
master, slave, name = pty_pair()
# Under a root of its own, so the host's services register there and not
# in the machine's /dev/socket; its device paths lie under the root too.
root = tempfile.mkdtemp(prefix='cpbinder-call-')
os.chmod(root, 0o755)
os.mkdir(os.path.join(root, 'dev'))
os.symlink(name, os.path.join(root, 'dev', 'cptty'))
h = subprocess.Popen([host, '--cp-tty', '/dev/cptty'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                     env=dict(os.environ, PLATFORM_ROOT=root))
try:
    check('host ready', h.stdout.readline().strip() == 'ready')
    os.write(master, frame(0x6300, 0, 10000, 0x10, b''))
    w, data = read_frame(master, 60)
    check('host ping answer', w[0] == 0x6301 and data == struct.pack('<i', 10001))
    os.write(master, frame(0x6300, 0, 2, 0x10, struct.pack('<ii', 2, 14) + b'Velotra.Media\0\0\0'))
    w, data = read_frame(master, 60)
    check('host lookup answer', data == struct.pack('<i', 0))
finally:
    h.terminate()
    h.wait(timeout=60)
    shutil.rmtree(root, ignore_errors=True)
os.close(master)
os.close(slave)
sys.exit(1 if fails else 0)
