#!/usr/bin/python3
"""pcsyncd as a process: start-up effects, signals, fatal signals.

usage: pcsyncd_test.py PCSYNCD [EMULATOR...]"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

MARKER = "data/data/com.qnf.android.app.lumowifi/lumowifi.dat"


def start(cmd, root):
    env = dict(os.environ, PLATFORM_ROOT=root, EMULATED_STORAGE_SOURCE=root + "/storage")
    return subprocess.Popen(cmd, cwd=root, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def wait_for(proc, text, seen, timeout=120.0):
    end = time.monotonic() + timeout
    while text not in seen[0]:
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError("no %r in stderr:\n%s" % (text, seen[0]))
        r, _, _ = select.select([proc.stderr], [], [], left)
        if r:
            chunk = os.read(proc.stderr.fileno(), 65536)
            if not chunk:
                raise AssertionError("pcsyncd ended before %r:\n%s" % (text, seen[0]))
            seen[0] += chunk.decode("utf-8", "replace")


def main():
    cmd = sys.argv[2:] + [sys.argv[1]]
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, os.path.dirname(MARKER)))
        open(os.path.join(root, MARKER), "w").close()
        with open(os.path.join(root, "properties"), "w") as f:
            f.write("dev.lumosupport=FALSE\n")
        proc = start(cmd, root)
        seen = [""]
        try:
            wait_for(proc, "I/ZOLT_MOBEX: task Start", seen)
            assert "I/ZOLT_MOBEX: Fil delete sucess" in seen[0], seen[0]
            assert "I/ZOLT_MOBEX: Feature_Init" in seen[0], seen[0]
            assert not os.path.exists(os.path.join(root, MARKER))
            props = dict(l.strip().split("=", 1) for l in open(os.path.join(root, "properties")) if "=" in l)
            for key in ("dev.lumo.sommode", "dev.lumosupport", "dev.message.reserved"):
                assert props.get(key) == "TRUE", props
            wait_for(proc, "kvxMessageGet msgid:4097", seen)

            proc.send_signal(signal.SIGUSR1)
            wait_for(proc, "I/ZOLT_MOBEX: ok......SIGUSR1", seen)
            wait_for(proc, "kvxMessageGet msgid:4100", seen)
            proc.send_signal(signal.SIGUSR2)
            wait_for(proc, "I/ZOLT_MOBEX: ok......SIGUSR2", seen)

            # Under qemu-arm SIGSEGV is the emulator's own (it takes it for
            # the pages it write-protects), and one sent from outside once
            # took the emulator down (-11); the daemon handles SIGABRT alike.
            fatal = signal.SIGABRT if len(sys.argv) > 2 else signal.SIGSEGV
            proc.send_signal(fatal)
            rc = proc.wait(timeout=120)  # a loaded host under qemu-arm
            assert rc == 1, rc
            rest = proc.stderr.read().decode("utf-8", "replace")
            assert "signal(%d)" % fatal in seen[0] + rest, seen[0] + rest
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        # Without a marker file nothing is deleted and nothing is said of it.
        proc = start(cmd, root)
        seen = [""]
        try:
            wait_for(proc, "task Start", seen)
            assert "Fil delete" not in seen[0], seen[0]
        finally:
            proc.terminate()
            proc.wait()
    print("pcsyncd_test: ok")


if __name__ == "__main__":
    main()
