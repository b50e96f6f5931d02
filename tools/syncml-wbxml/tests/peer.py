#!/usr/bin/env python3
"""Round trip against libwbxml: each XML message is made into WBXML by
xml2wbxml (with and without its string table), run through
`syncml-wbxml roundtrip`, and read back with `wbxml2xml -m 0 -l LANG`;
the XML must equal the input after xmllint --c14n. The trace must end
with result 0x0000."""
import glob
import os
import subprocess
import sys

tool, messages, work = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(work, exist_ok=True)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def c14n(path):
    blanks = run(["xmllint", "--nonet", "--noblanks", path])
    if blanks.returncode != 0:
        raise SystemExit(f"xmllint failed on {path}: {blanks.stderr.decode()}")
    canon = run(["xmllint", "--nonet", "--c14n", "-"], input=blanks.stdout)
    if canon.returncode != 0:
        raise SystemExit(f"xmllint --c14n failed on {path}")
    return canon.stdout


failures = 0
files = sorted(glob.glob(os.path.join(messages, "*.xml")))
if not files:
    raise SystemExit("no messages")
for xml in files:
    name = os.path.basename(xml)[:-4]
    lang = "SYNCML11" if "SyncML 1.1" in open(xml).read() else "SYNCML12"
    want = c14n(xml)
    for table, flag in (("table", []), ("notable", ["-n"])):
        base = os.path.join(work, f"{name}.{table}")
        r = run(["xml2wbxml"] + flag + ["-o", base + ".in.wbxml", xml])
        if r.returncode != 0:
            raise SystemExit(f"xml2wbxml failed on {xml}")
        t = run([tool, "trace", base + ".in.wbxml"])
        last = t.stdout.decode().strip().splitlines()[-1]
        r = run([tool, "roundtrip", base + ".in.wbxml", base + ".out.wbxml"])
        if t.returncode != 0 or last != "result 0x0000" or r.returncode != 0:
            print(f"FAIL {name} {table}: trace {last!r}, roundtrip {r.stdout.decode().strip()!r}")
            failures += 1
            continue
        # Embedded DevInf documents travel as opaque Data (zero bytes inside):
        # they must stay opaque.
        data_opaque = bytes([0x4F, 0xC3])
        if data_opaque in open(base + ".in.wbxml", "rb").read() and \
                data_opaque not in open(base + ".out.wbxml", "rb").read():
            print(f"FAIL {name} {table}: opaque Data lost")
            failures += 1
            continue
        p = run(["wbxml2xml", "-l", lang, "-m", "0", "-o", base + ".out.xml", base + ".out.wbxml"])
        if p.returncode != 0:
            print(f"FAIL {name} {table}: wbxml2xml -l {lang} refused our message")
            failures += 1
            continue
        got = c14n(base + ".out.xml")
        if got != want:
            print(f"FAIL {name} {table}: XML differs\n want {want[:400]!r}\n got  {got[:400]!r}")
            failures += 1
            continue
        print(f"ok {name} {table} ({os.path.getsize(base + '.in.wbxml')} -> "
              f"{os.path.getsize(base + '.out.wbxml')} bytes)")
sys.exit(1 if failures else 0)
