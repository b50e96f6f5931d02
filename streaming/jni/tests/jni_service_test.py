#!/usr/bin/env python3
"""jni_service_test.py HOST JAVA LIBDIRS CLASSPATH: starts velotra-host
(one camera, the display) under a PLATFORM_ROOT of its own, runs the
service program of velotratest.JniTests against it, kills the host when
the program asks and checks that the natives still return."""
import os
import signal
import subprocess
import sys
import tempfile
import time

from jvm_env import java_env


host, java, libs, cp = sys.argv[1:5]


def fail(msg, out=""):
    sys.stdout.write(out)
    if os.environ.get("JNI_HOST_LOG"):
        sys.stdout.write(open(os.environ["JNI_HOST_LOG"]).read())
    print("FAIL:", msg)
    sys.exit(1)


def between(out, start, end, text):
    a = out.find(start + "\n")
    b = out.find(end + "\n", a)
    if a < 0 or b < 0:
        fail(f"markers {start}/{end} missing", out)
    return out[a:b].count(text)


with tempfile.TemporaryDirectory(prefix="velotra-jni-") as root:
    env = dict(os.environ, PLATFORM_ROOT=root)
    os.environ["JNI_HOST_LOG"] = os.path.join(root, "host.log")
    host_log = open(os.path.join(root, "host.log"), "w")
    h = subprocess.Popen([host, "--camera", "0:1:270:640x480,176x144:15,30", "--display"], env=env,
                         stdout=subprocess.PIPE, stderr=host_log, text=True)
    try:
        line = h.stdout.readline()
        if "ready" not in line:
            fail("host did not start: " + line)
        port = 42000 + (os.getpid() % 1000) * 16
        j = subprocess.Popen([java, "-Xcheck:jni", "-Djava.library.path=" + libs, "-cp", cp, "velotratest.JniTests",
                              "service", str(port)], env=java_env(env), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
        out = []
        deadline = time.monotonic() + 60
        for l in j.stdout:
            out.append(l)
            if l.strip() == "setup2-done":
                # The second setup released the first remote stream.
                released = open(os.environ["JNI_HOST_LOG"]).read().count("MediaStreamClient: IMSAUDIO, release")
                if released != 1:
                    j.kill()
                    fail(f"{released} audio streams released by the second setup", "".join(out))
                j.stdin.write("\n")
                j.stdin.flush()
            if l.strip() == "kill-host":
                h.send_signal(signal.SIGKILL)
                h.wait()
                j.stdin.write("\n")
                j.stdin.flush()
            if time.monotonic() > deadline:
                j.kill()
                fail("timeout", "".join(out))
        j.wait(timeout=30)
        text = "".join(out)
        if j.returncode != 0 or "service: OK" not in text:
            fail(f"exit {j.returncode}", text)
        if between(text, "addr63", "addr64", "Address too long.") != 0:
            fail("a 63-character address was refused", text)
        if between(text, "addr64", "addr-end", "Address too long.") != 1:
            fail("a 64-character address was not refused", text)
        if between(text, "codec50", "codec51", "codecName too long.") != 0:
            fail("a 50-character codec name was refused", text)
        if between(text, "codec51", "codec-end", "codecName too long.") != 1:
            fail("a 51-character codec name was not refused", text)
        # The interface record: every field but the 5-byte ip copied.
        for item in ("called, len is bigger 5, paraname is ip", ", macAddr is called", ", mask is called",
                     ", gw is called", ", ipv6 is called", "pCid is 5", "ipv4 is 1"):
            if between(text, "iface", "iface-end", item) != 1:
                fail("interface record: " + item, text)
        if between(text, "iface", "iface-end", ", ip is called") != 0:
            fail("the 5-byte ip was copied", text)
        print("velotra_jni_service: OK")
    finally:
        if h.poll() is None:
            h.kill()
            h.wait()
