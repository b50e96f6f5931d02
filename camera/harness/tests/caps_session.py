#!/usr/bin/python3
"""Orrindale's capability dump test (menu row 1) run as a process: the dump
file against a fixture, its console copy, the banners, the end on a code
without a name, and a dump file that cannot be opened.
Usage: caps_session.py ORRINDALE RUNNER GOLDEN"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

ORRINDALE, RUNNER, GOLDEN = sys.argv[1], sys.argv[2], sys.argv[3]
ROOT = tempfile.mkdtemp(prefix="orrindale_caps_")

BASE = [
    "log=/etc/engine.log",
    "sensors=VTS5M:1,VTS2M:0",
    "preview.range=64x48-4096x3072",
    "preview.formats=3004,3008",
    "video.sizes=640x480",
    "still.sizes=320x240,1280x960",
    "still.formats=1005,4000",
    "still.shotmodes=0,3",
    "video.shotmodes=33",
    "orientations=0,3",
    "jpeg.quality=10,90",
    "meters=",
    "still.submodes=0,32",
    "video.submodes=",
    "modecap.expmodes=",
    "modecap.iso=0,2",
    "modecap.bandfilters=0,2",
    "modecap.flash=0,1",
    "modecap.wb=0,5",
    "modecap.focusmodes=5,0,5",
    "modecap.focuszones=0,5",
    "modecap.effects=0,2",
    "modecap.aelock=0",
    "modecap.faces=1,0,0,0",
    "param.aspect=5",
    "param.shutter=65536",
    "param.zoom=98304",
    "param.focusmode=5",
    "param.focuszone=5",
    "param.stillmode=32,3,0",
    "param.wbscales=98304,32768",
    "param.kelogains=65536,131072,196608",
]

BANNERS = ["-------------------%s caps with recordhit = %s %s------------------" % (what, hint, edge)
           for what, hint in (("camera", "false"), ("still shot mode", "false"), ("camera", "true"),
                              ("video shot mode", "true"))
           for edge in ("start", "end")]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(cond, message):
    if not cond:
        fail(message)


def run(extra, sensor="1", data=True):
    shutil.rmtree(ROOT, ignore_errors=True)
    os.makedirs(ROOT + "/etc")
    if data:
        os.makedirs(ROOT + "/data")
    with open(ROOT + "/etc/vistrel.conf", "w") as f:
        f.write("\n".join(BASE + extra + [""]))
    p = subprocess.run(RUNNER.split() + [ORRINDALE, "1", sensor], stdin=subprocess.DEVNULL, capture_output=True,
                       env=dict(os.environ, PLATFORM_ROOT=ROOT), timeout=120)
    out = p.stdout.decode("latin-1")
    dump = None
    if os.path.exists(ROOT + "/data/cap.scp"):
        with open(ROOT + "/data/cap.scp", encoding="latin-1") as f:
            dump = f.read()
    log = []
    if os.path.exists(ROOT + "/etc/engine.log"):
        with open(ROOT + "/etc/engine.log") as f:
            log = f.read().split("\n")
    return p.returncode, out, dump, log


def whole_dump():
    code, out, dump, log = run([])
    check(code == 0, "exit %d" % code)
    with open(GOLDEN, encoding="latin-1") as f:
        want = f.read()
    if dump != want:
        fail("the dump differs from the fixture:\n" + "".join(difflib.unified_diff(
            want.splitlines(True), (dump or "").splitlines(True), "fixture", "cap.scp")))
    lines = dump.split("\n")
    check([l for l in lines if l.startswith("-------------------")] == BANNERS, "the twelve banners in order")
    start = out.index(BANNERS[0])
    end = out.index(BANNERS[-1]) + len(BANNERS[-1]) + 1
    check(out[start:end] == dump, "the console copy equals the file")
    hints = [l for l in log if l.startswith("CAM_SetRecordingHint")]
    check(hints == ["CAM_SetRecordingHint 0", "CAM_SetRecordingHint 1", "CAM_SetRecordingHint 0"],
          "hint off, on, off: %r" % hints)
    check("CAM_SetEventHandler" in log, "the event handler is installed")


# extra settings, what the dump ends with, then what the console says after it
UNNAMED = [
    # the camera section's photo-mode list meets the code before any block head
    (["still.shotmodes=0,40"], "<pm: 0>:\tset photo mode\t\t[0 - Auto]\t40 - unknow shot mode[40]"),
    (["video.shotmodes=33,40"], "<pm: 0>:\tset photo mode\t\t33 - Test\t40 - unknow shot mode[40]"),
    (["modecap.focusmodes=5,1"], "<fm: 5>:\tset focus mode\t\t[5 - Macro]\t1 - invalid focus mode[1]\n"),
    (["still.submodes=0,3"], "<stillmode: 32, 3, 0>:\tset still sub-mode\t\t0 - Simple (param:1,0)\t3 - "),
    (["preview.formats=3004,1005"], "<pf: 3004>:\tset preview format\t\t[3004 - UYVY]\t1005 - "),
    (["orientations=0,9"], "<so: 0>:\tset orientation\t\t[0 - Normal]\t9 - "),
    (["modecap.focuszones=0,7"], "<fzm: 5>:\tset focus zone mode\t\t0 - Average\t7 - invalid focus zone mode[7]\n"),
]


def unnamed_codes():
    for extra, tail in UNNAMED:
        code, out, dump, _ = run(extra)
        check(code == 255, "%s: exit %d" % (extra, code))
        check(dump is not None and dump.endswith(tail), "%s: the dump ends with %r:\n%s" % (extra, tail,
                                                                                          (dump or "")[-300:]))
        check(re.search(r"Assertion Failed \(test_get_camera_caps, \d+\): 0\n$", out),
              "%s: the assertion ends the console: %r" % (extra, out[-200:]))
        check(out.index(BANNERS[0]) >= 0 and dump in out, "%s: everything written is in both copies" % extra)
    # the second pass ends after the whole first one
    code, out, dump, _ = run(["video.shotmodes=33,40"])
    check(BANNERS[3] + "\n" in dump and BANNERS[4] + "\n" in dump, "the first pass stays in the file")


def face_texts():
    code, _, dump, _ = run(["modecap.faces=20,1,1,1"])
    check(code == 0, "exit %d" % code)
    full = ("<sf: 2>\tstart face detection\t\t[6 - smile detection]\t[10 - real blink detection]"
            "\t[18 - post blink detection]\n\n<cf>:cancel face detecton\n")
    check(dump.count(full) == 5, "the face texts with every variant, in each section and block")
    code, _, dump, _ = run(["modecap.faces=0,1,1,1"])
    check(code == 0 and "<sf:" not in dump and "<cf>" not in dump, "no face texts without face detection")
    code, _, dump, _ = run(["modecap.expmodes=0,4", "modecap.aelock=1", "video.submodes=0,2"])
    check("<em: 0>:\tset exposure mode\t\t[0 - Auto]\t4 - Manual\n<ael: 0>:\tset auto exposure lock(0, 1)\n"
          in dump, "exposure modes and the AE lock")
    check("<ce: 0>:\tset color effect\t\t[0 - Off]\t2 - Sepia\n<vidmode: 0>:\tset video sub-mode\t\t[0 - Simple]"
          "\t2 - Temporal-Noise Reduction\n<stillmode: " in dump, "the video sub-mode line before the still one")


def unopenable():
    code, out, dump, log = run([], data=False)
    check(code == 0, "exit %d without a dump file" % code)
    check(dump is None, "no dump")
    check("recordhit" not in out and "<sensor:" not in out, "nothing printed: %r" % out[-300:])
    check(not [l for l in log if l.startswith("CAM_SetRecordingHint")], "the hint is left alone")
    check("CAM_SetEventHandler" in log and any(l.startswith("CAM_QueryCameraCap") for l in log),
          "the handler was installed and the capabilities queried")


def main():
    try:
        whole_dump()
        unnamed_codes()
        face_texts()
        unopenable()
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
