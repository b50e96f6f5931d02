#!/usr/bin/python3
"""check_refusals.py QUILLAT-SHADE QUILLAT_MERGE [EMULATOR...]: both tools
refuse a profile (or white-balance file) that is empty, short or holds a
word that is not a whole number, with a message naming the file and what
is wrong, and write nothing; whole files of numbers still go through."""
import os
import subprocess
import sys
import tempfile

shade, merge = sys.argv[1], sys.argv[2]
emulator = sys.argv[3:]
failures = []


def run(tool, args):
    r = subprocess.run(emulator + [tool] + args, capture_output=True, text=True)
    return r.returncode, r.stderr.strip()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


good = [(i * 7) % 60 for i in range(64)] + [100 + i % 50 for i in range(128)]
lines = "".join("%d\n" % v for v in good)
bad = {
    "empty": ("", "holds 0 values, 192 needed"),
    "short": ("".join("%d\n" % v for v in good[:100]), "holds 100 values, 192 needed"),
    "nan": ("".join("%d\n" % v for v in good[:49]) + "nan\n" + "".join("%d\n" % v for v in good[49:]),
            "value 50 is not a whole number: \"nan\""),
    "suffix": ("8x\n" + lines, "value 1 is not a whole number: \"8x\""),
    "decimal": (lines.replace("\n", " 1.5\n", 1), "value 2 is not a whole number: \"1.5\""),
    "sign": ("- 3\n" + lines, "value 1 is not a whole number: \"-\""),
}

with tempfile.TemporaryDirectory() as tmp:
    frame = os.path.join(tmp, "in.raw")
    with open(frame, "wb") as f:
        f.write(bytes(2 * 4 * 4))
    out = os.path.join(tmp, "out.raw")
    ref = write(os.path.join(tmp, "ref.txt"), "".join("%d\n" % v for v in [0] * 64 + [128] * 128))
    wb = write(os.path.join(tmp, "wb.txt"), "100\n100\n100\n100\n100\n100\n")
    for name, (text, message) in sorted(bad.items()):
        path = write(os.path.join(tmp, name + ".txt"), text)
        code, err = run(shade, [path, "4", "4", frame, out])
        if code == 0 or path not in err or message not in err or os.path.exists(out):
            failures.append("quillat-shade %s: status %d, [%s]" % (name, code, err))
        p1 = write(os.path.join(tmp, "p1.txt"), lines)
        for args in ([path, p1, p1, p1, wb], [ref, p1, path, p1, wb]):
            code, err = run(merge, args)
            written = [n for n in os.listdir(tmp) if n.endswith("_new.txt")]
            if code == 0 or path not in err or message not in err or written:
                failures.append("quillat_merge %s: status %d, [%s], wrote %s" % (name, code, err, written))
    # A white-balance file of five values, and one that is missing.
    p1 = write(os.path.join(tmp, "p1.txt"), lines)
    short_wb = write(os.path.join(tmp, "wb5.txt"), "100\n" * 5)
    code, err = run(merge, [ref, p1, p1, p1, short_wb])
    if code == 0 or "holds 5 values, 6 needed" not in err:
        failures.append("quillat_merge short white balance: status %d, [%s]" % (code, err))
    code, err = run(merge, [ref, p1, p1, p1, os.path.join(tmp, "none.txt")])
    if code == 0 or "cannot be read" not in err:
        failures.append("quillat_merge missing file: status %d, [%s]" % (code, err))
    code, err = run(shade, [os.path.join(tmp, "none.txt"), "4", "4", frame, out])
    if code == 0 or "cannot be read" not in err:
        failures.append("quillat-shade missing file: status %d, [%s]" % (code, err))
    # Whole files go through: spaces, blank lines and carriage returns too.
    loose = write(os.path.join(tmp, "loose.txt"), "  " + lines.replace("\n", " \r\n\n"))
    code, err = run(shade, [loose, "4", "4", frame, out])
    if code != 0 or not os.path.exists(out):
        failures.append("quillat-shade whole profile: status %d, [%s]" % (code, err))
    code, err = run(merge, [ref, p1, loose, p1, wb])
    if code != 0 or sorted(n for n in os.listdir(tmp) if n.endswith("_new.txt")) != ["loose_new.txt", "p1_new.txt"]:
        failures.append("quillat_merge whole profiles: status %d, [%s]" % (code, err))

for f in failures:
    print("FAIL " + f)
sys.exit(1 if failures else 0)
