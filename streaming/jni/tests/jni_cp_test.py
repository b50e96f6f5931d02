#!/usr/bin/env python3
"""jni_cp_test.py HOST CP_SIM JAVA LIBDIRS CLASSPATH: a scripted CP
(cp-sim) behind velotra-host --cp-tty, and the cp program of
velotratest.JniTests on a CP-mode manager; checks what reached the CP."""
import os
import struct
import subprocess
import sys
import tempfile

from jvm_env import java_env

host, cpsim, java, libs, cp = sys.argv[1:6]


def fail(msg, *texts):
    for t in texts:
        sys.stdout.write(t)
    print("FAIL:", msg)
    sys.exit(1)


# The CP manager's codes (its interface numbers SetInterfaceInfo 14).
MANAGER, SET_CONFIG, SET_INTERFACE_INFO = 2, 4, 14
with tempfile.TemporaryDirectory(prefix="velotra-jnicp-") as root:
    env = dict(os.environ, PLATFORM_ROOT=root)
    sim = subprocess.Popen([cpsim], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    h = None
    try:
        if sim.stdout.readline().strip() != "ready":
            fail("cp-sim did not start")
        host_log = open(os.path.join(root, "host.log"), "w")
        h = subprocess.Popen([host, "--cp-tty", "/dev/cptty"], env=env, stdout=subprocess.PIPE, stderr=host_log,
                             text=True)
        if "ready" not in h.stdout.readline():
            fail("host did not start", open(os.path.join(root, "host.log")).read())
        j = subprocess.run([java, "-Xcheck:jni", "-Djava.library.path=" + libs, "-cp", cp, "velotratest.JniTests",
                            "cp"], env=java_env(env), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=60)
        out = j.stdout
        if j.returncode != 0 or "cp: OK" not in out:
            fail(f"java exit {j.returncode}", out, open(os.path.join(root, "host.log")).read())
        got = sim.communicate(input="", timeout=20)[0]
    finally:
        if h is not None and h.poll() is None:
            h.kill()
            h.wait()
        if sim.poll() is None:
            sim.kill()
            sim.wait()
    reqs = []
    for line in got.split("\n"):
        f = line.split()
        if len(f) == 3:
            reqs.append((int(f[0]), int(f[1]), b"" if f[2] == "-" else bytes.fromhex(f[2])))
    configs = [a[:8] for k, c, a in reqs if k == MANAGER and c == SET_CONFIG]
    # SetMute(true, true), then (false, true): ids 52 and 54, value 1.
    if configs != [struct.pack("<ii", 52, 1), struct.pack("<ii", 54, 1)]:
        fail("configurations at the CP: %s" % [c.hex() for c in configs], got)
    infos = [a for k, c, a in reqs if k == MANAGER and c == SET_INTERFACE_INFO]
    # pCid, macAddr, isIpv4, ip (the 5-byte ip left zero), mask, gw, isIpv6, ipv6.
    want = struct.pack("<i", 5) + bytes([1, 2, 3, 4, 5, 6, 1]) + bytes(4) + bytes([255, 255, 255, 0]) + \
        bytes([10, 0, 0, 254]) + bytes([0]) + bytes(range(16))
    if len(infos) != 1 or infos[0][:40] != want:
        fail("interface record at the CP: %s, wanted %s" % ([i.hex() for i in infos], want.hex()), got)
    print("velotra_jni_cp: OK")
