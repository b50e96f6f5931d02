#!/usr/bin/env python3
"""callrec_jni_test.py HOST JAVA LIBDIRS CLASSPATH CHECKS: the call-recorder
binding on a real JVM. Without "Velotra.Media" a start gives -38; then
against velotra-host --capture (a 1 kHz tone at 16 kHz) under a
PLATFORM_ROOT of its own: a null or invalid descriptor makes no
transaction, each addAudio makes one (the host's log), and the file
recorded from Java passes the checks of CHECKS (recording_checks.py)."""
import importlib.util
import math
import os
import struct
import subprocess
import sys
import tempfile
import time
import wave

from jvm_env import java_env

host, java, libs, cp, checks = sys.argv[1:6]
RECORD_MS = 1500


def fail(msg, out="", log=None):
    sys.stdout.write(out)
    if log and os.path.exists(log):
        sys.stdout.write(open(log).read())
    print("FAIL:", msg)
    sys.exit(1)


def jvm(args, env, **kw):
    return subprocess.Popen([java, "-Xcheck:jni", "-Djava.library.path=" + libs, "-cp", cp, "velotratest.CallRecTests"]
                            + args, env=java_env(env), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            **kw)


with tempfile.TemporaryDirectory(prefix="velotra-callrec-jni-") as root:
    # No service: the peer exists, a start gives -38.
    os.mkdir(os.path.join(root, "empty"))
    j = jvm(["noservice", os.path.join(root, "none.3gp")], dict(os.environ, PLATFORM_ROOT=os.path.join(root, "empty")))
    text = j.communicate(timeout=60)[0]
    if j.returncode != 0 or "noservice: OK" not in text or "IMSAUDIO, VLCallRecorder service error" not in text:
        fail(f"no service: exit {j.returncode}", text)

    tone = os.path.join(root, "tone.wav")
    w = wave.open(tone, "wb")
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(16000)
    w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * 1000 * n / 16000)))
                           for n in range(16000 * 4)))
    w.close()
    env = dict(os.environ, PLATFORM_ROOT=root)
    log = os.path.join(root, "host.log")
    h = subprocess.Popen([host, "--capture", tone], env=env, stdout=subprocess.PIPE, stderr=open(log, "w"), text=True)
    try:
        line = h.stdout.readline()
        if "ready" not in line:
            fail("host did not start: " + line, log=log)
        fds_before = len(os.listdir(f"/proc/{h.pid}/fd"))
        rec = os.path.join(root, "rec.3gp")
        j = jvm(["record", rec, str(RECORD_MS)], env, stdin=subprocess.PIPE)
        # Transactions the host has served at each marker.
        want = {"no-transaction": (0, 0), "audio1": (1, 0), "audio2": (2, 0), "stopped": (2, 1)}
        out = []
        deadline = time.monotonic() + 60
        for l in j.stdout:
            out.append(l)
            m = l.strip()
            if m in want:
                hl = open(log).read()
                got = (hl.count("VLCallRecorderClient: ADDAUDIO"), hl.count("VLCallRecorderClient: STARTRECORDER"))
                if got != want[m]:
                    j.kill()
                    fail(f"at {m}: {got[0]} addAudio, {got[1]} start transactions, want {want[m]}", "".join(out), log)
                j.stdin.write("\n")
                j.stdin.flush()
            if time.monotonic() > deadline:
                j.kill()
                fail("timeout", "".join(out), log)
        j.wait(timeout=30)
        text = "".join(out)
        if j.returncode != 0 or "record: OK" not in text or "startRecording callrecorder not create" not in text:
            fail(f"exit {j.returncode}", text, log)
        if open(log).read().count("VLCallRecorderClient: STOPRECORDER") != 2:
            fail("not one stop transaction per bound object", text, log)
        # The peers released their recorders: the service holds no
        # descriptor more than before.
        for _ in range(50):
            fds = len(os.listdir(f"/proc/{h.pid}/fd"))
            if fds == fds_before:
                break
            time.sleep(0.02)
        if fds != fds_before:
            fail(f"{fds} descriptors in the service, {fds_before} before", text, log)
        spec = importlib.util.spec_from_file_location("recording_checks", checks)
        mod = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(mod)
        bad = mod.failures(rec, RECORD_MS / 1000)
        if bad:
            fail("recording: " + "; ".join(bad), text)
        print("velotra_callrec_jni: OK")
    finally:
        if h.poll() is None:
            h.kill()
            h.wait()
