#!/usr/bin/python3
"""Orrindale's focus-by-step test (menu row 2) answered line by line on a
pseudo terminal: the dialogue, the range, the stills saved and the engine
calls. Usage: focus_session.py ORRINDALE RUNNER"""
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import Session, check, fail  # noqa: E402

ORRINDALE, RUNNER = sys.argv[1], sys.argv[2]

# the auto capture reports focus position 100, exposure 33.5 ms
BASE = ["sensors=VTS5M:1,VTS2M:0", "sleep.max=1000", "fps=200", "shot.af_position=100",
        "shot.exptime=%d" % int(33.5 * 65536), "shot.analog_gains=512,512,512,512", "modecap.focuspos=0,100"]

PROMPTS = [
    ("size", r"Please set still size: \[ 640 x 480\]\n"),
    ("path", r"Please set image save path \[default /data\]:\n"),
    ("key", r"Enter any key to auto take a picture:\n"),
    ("gains", r"Please set gain: AGain, DGain, ISPGain\n"),
    ("exposure", r"Please set exposure time \[ms\]:\n"),
    ("pictures", r"Please set picture num for each still capture:\n"),
    ("mode", r"Please choose test mode for step focus test: \[1-local\] 2-global \n"),
    ("direction", r"Please choose focus moving direction: \[1-increase\] 2-decrease \n"),
]


def run(root, answers, conf=()):
    """Answers each prompt (empty when not given); returns the session after the end."""
    s = Session(ORRINDALE, RUNNER, root, BASE + list(conf), ["2", "0"])
    s.expect(r"Start Preview\n")
    for key, prompt in PROMPTS:
        s.expect(prompt)
        if key == "gains":
            for line in answers.get("gains", [""]):
                s.send(line)
        else:
            s.send(answers.get(key, ""))
    mode = answers.get("mode", "")
    if mode in ("", "1"):
        s.expect(r"Please set focus position change scope\[30\]:\n")
        s.send(answers.get("scope", ""))
    s.expect(r"Please set focus position change step\[5\]:\n")
    s.send(answers.get("step", ""))
    code = s.finish()
    check(code == 1, "the test returns 1 (exit %d):\n%s" % (code, s.out[-1500:]))
    return s


def positions(s):
    return [int(m) for m in re.findall(r"\*\*\*\*\*tmpFP=(-?\d+)\n", s.out)]


def stills(root):
    return sorted(f for f in os.listdir(root + "/data") if f.startswith("IMG") and not f.endswith(".py"))


def defaults(root):
    s = run(root, {})
    check("Still size is < 640 x 480 >\n" in s.out, "the size stays")
    check("AGain = 2.000000, DGain = 0.000000, IspGain = 0.000000\n" in s.out, "the auto capture's gains kept")
    check("ExposureTime = 33.500 ms\n" in s.out, "the auto capture's exposure kept")
    check(" !!!Totally take 13 picature !!!focus range: [ 70 - 130]\n" in s.out, "the default range")
    want = list(range(70, 131, 5))
    check(positions(s) == want, "positions %r" % positions(s))
    got = stills(root)
    check(got == sorted(["IMG000.jpg"] + ["IMG_md1_fp%d_0.yuv" % p for p in want]), "stills %r" % got)
    check(os.path.getsize(root + "/data/IMG_md1_fp70_0.yuv") > 0, "a raw still has its bytes")
    # the engine calls in order
    log = s.log()
    marks = ["CAM_SetEventHandler", "CAM_QueryCameraCap", "CAM_GetState", "CAM_PortGetConfig port=2",
             "CAM_PortSetConfig port=2 format=3004 size=640x480", "CAM_GetShootingParameters",
             "CAM_SetShootingParameters", "CAM_SetShootingParameters", "CAM_PortGetConfig port=2",
             "CAM_PortSetConfig port=2 format=4000", "CAM_SetState 32", "CAM_SetCaptureShotMode 33",
             "CAM_GetShootingParameters", "CAM_SetShootingParameters", "CAM_SetShootingParameters",
             "CAM_SetShootingParameters", "CAM_PortGetConfig port=2", "CAM_PortSetConfig port=2 format=1009",
             "CAM_SetShootingParameters", "CAM_GetShootingParameters", "CAM_SetState 32"]
    i = 0
    for l in log:
        if i < len(marks) and l.startswith(marks[i]):
            i += 1
    check(i == len(marks), "engine call %d (%s) out of order" % (i, marks[i] if i < len(marks) else ""))
    check(" !!!" in s.out and "iAFPosition = 100\n" in s.out, "the auto capture's focus position")


CASES = [
    # answers, range line, positions, still names
    ({"direction": "2", "size": "320 x 240"}, "[ 130 - 70]", list(range(130, 69, -5)), "IMG_md2_fp%d_0.yuv"),
    ({"scope": "10", "step": "3", "size": "800"}, "[ 90 - 108]", list(range(90, 109, 3)), "IMG_md1_fp%d_0.yuv"),
    ({"mode": "2", "step": "30", "pictures": "3", "gains": ["1.5, 2", "1.5, 2, 3"], "exposure": "0"},
     "[ 0 - 90]", [0, 30, 60, 90], None),
    ({"step": "0"}, "[ 70 - 70]", [70], "IMG_md1_fp%d_0.yuv"),
]


def cases(root):
    for answers, span, want, name in CASES:
        shutil.rmtree(root + "/data", ignore_errors=True)
        s = run(root, answers)
        what = repr(answers)
        check(" picature !!!focus range: %s\n" % span in s.out, what + ": range " + span)
        check(positions(s) == want, what + ": positions %r" % positions(s))
        if name:
            check(stills(root) == sorted(["IMG000.jpg"] + [name % p for p in want]), what + ": %r" % stills(root))
        if "size" in answers:
            size = "320 x 240" if answers["size"] == "320 x 240" else "640 x 480"
            check("Still size is < %s >\n" % size in s.out, what + ": still size")
        if "pictures" in answers:
            check(stills(root) == sorted(["IMG000.jpg"] + ["IMG_md1_fp%d_%d.yuv" % (p, i) for p in want
                                                           for i in range(3)]), what + ": %r" % stills(root))
            check(re.search(r"Please set gain as format : AGain, DGain, ISPGain\n"
                            r" AGain = 1\.500000, DGain = 2\.000000, IspGain = 3\.000000\n", s.out), "gains asked again")
            check("ExposureTime = 33.500 ms\n" in s.out, "exposure 0 keeps the value")
            sets = [l for l in s.log() if l.startswith("CAM_SetShootingParameters")]
            check(sets, "parameters set")


def unwritable(root):
    shutil.rmtree(root + "/data", ignore_errors=True)
    for path in ("/nowhere/at/all", "/data/" + "x" * 100):
        s = Session(ORRINDALE, RUNNER, root, BASE, ["2", "0"])
        s.expect(r"Please set still size: \[ 640 x 480\]\n")
        s.send("")
        s.expect(r"Please set image save path \[default /data\]:\n")
        s.send(path)
        s.expect(r"Error : path \[ %s \] can't been written!\n" % re.escape(path))
        code = s.finish()
        check(code == 0, "an unwritable path exits 0, not %d" % code)


def warned(root):
    # a warning from the shot-mode switch is reported and the run goes on
    shutil.rmtree(root + "/data", ignore_errors=True)
    s = run(root, {"step": "60"}, ["result.CAM_SetCaptureShotMode=1001"])
    check(re.search(r"Error Code: CAM_WARN_DUPLICATEBUFFER, test_focus_by_step - \d+\n", s.out), "the warning")
    check("***ShotMode changed to TestMode***" not in s.out, "no success line after the warning")
    check(positions(s) == [70, 130], "the run goes on: %r" % positions(s))


def main():
    root = tempfile.mkdtemp(prefix="orrindale_focus_")
    try:
        defaults(root)
        cases(root)
        unwritable(root)
        warned(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
