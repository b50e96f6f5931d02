#!/usr/bin/python3
"""vornff-dump as a user runs it.

check_tool.py VORNFF_DUMP WORKDIR
  - a directory, a FIFO, a mode outside 0-3 and a TIME that is not a number
    are refused with exit 1 (a FIFO without hanging);
  - 200 KB of random bytes, half of them 0xFF, are no media file (exit 2);
  - memory does not grow with the number of samples: a PCM track four
    times as long needs no more resident memory;
  - a sample larger than the file is reported as an error line, and
    nothing is allocated for it.
"""
import os
import random
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
failures = []


def path(name):
    return os.path.join(work, name)


def run(args, timeout=60):
    """Exit status, stdout and stderr of one run."""
    try:
        p = subprocess.run(args, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""
    return p.returncode, p.stdout, p.stderr


def run_rss(args):
    """Exit status, peak resident set (KB), line count and last bytes of stdout."""
    # under AddressSanitizer freed blocks wait in a quarantine: keep it small
    # so that resident memory shows what the tool itself keeps
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1:thread_local_quarantine_size_kb=64"
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    lines = 0
    last = b""
    for chunk in iter(lambda: p.stdout.read(1 << 16), b""):
        lines += chunk.count(b"\n")
        last = (last + chunk)[-4096:]
    _, status, usage = os.wait4(p.pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss, lines, last


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def ff(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


# refusals
fifo = path("fifo")
if not os.path.exists(fifo):
    os.mkfifo(fifo)
for args, what in [([work], "a directory"), ([fifo], "a FIFO")]:
    rc, _, err = run([tool, *args])
    check(rc == 1 and b"not a regular file" in err, f"{what}: exit {rc}")
ff("-f", "lavfi", "-i", "sine=r=8000:d=1", "-c:a", "pcm_s16le", "-f", "mov", path("short.mov"))
for args in (["--seek", "10", "--mode", "9"], ["--seek", "10", "--mode", "x"], ["--seek", "abc", "--mode", "0"],
             ["--seek", "12abc"]):
    rc, _, _ = run([tool, *args, path("short.mov")])
    check(rc == 1, f"{' '.join(args)}: exit {rc}")
rc, out, _ = run([tool, "--seek", "5000000", "--mode", "3", path("short.mov")])
check(rc == 0 and out.startswith(b"tracks 1"), f"--seek 5000000 --mode 3: exit {rc}")

# random bytes
r = random.Random(5)
open(path("noise.bin"), "wb").write(bytes(0xFF if r.random() < 0.5 else r.randrange(256) for _ in range(200 << 10)))
rc, out, err = run([tool, path("noise.bin")])
check(rc == 2 and not out, f"random bytes: exit {rc}")

# memory against the number of samples (one 2-byte sample a frame)
rss = {}
for secs in (30, 120):
    name = path(f"pcm{secs}.mov")
    ff("-f", "lavfi", "-i", f"sine=r=8000:d={secs}", "-c:a", "pcm_s16le", "-f", "mov", name)
    rc, rss[secs], lines, _ = run_rss([tool, name])
    check(rc == 0 and lines == 8000 * secs + 2, f"{secs} s of PCM: exit {rc}, {lines} lines, {rss[secs]} KB")
check(rss[120] < rss[30] + 4096, f"resident memory {rss[30]} KB -> {rss[120]} KB for four times the samples")

# a sample size near 2^31 in stsz
d = bytearray(open(path("short.mov"), "rb").read())
at = d.find(b"stsz")
assert at > 0
d[at + 8:at + 12] = (0x7FFFFFF0).to_bytes(4, "big")  # the constant sample size
open(path("huge_sample.mov"), "wb").write(d)
rc, peak, lines, last = run_rss([tool, path("huge_sample.mov")])
check(rc == 0 and b"error 0 -6" in last and peak < 64 * 1024, f"huge stsz sample: exit {rc}, {peak} KB")

sys.exit(1 if failures else 0)
