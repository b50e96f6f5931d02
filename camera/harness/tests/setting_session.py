#!/usr/bin/python3
"""The setting commands of Orrindale's DV/DSC test typed on a pseudo terminal:
what each prints, and what each changes in the records the engine stand-in
logs as hex. Usage: setting_session.py ORRINDALE RUNNER"""
import os
import re
import shutil
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import Session, check, fail  # noqa: E402

ORRINDALE, RUNNER = sys.argv[1], sys.argv[2]
ROOT = tempfile.mkdtemp(prefix="orrindale_settings_")
Q16 = 65536


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def ev(steps):
    return [s * Q16 for s in steps]


# typed line, {offset: 32-bit values from there on}, success line
ROWS = [
    ("far: 2", {4: [2]}, "Favor FOV"),
    ("far: 1", {4: [1]}, "Favor Aspect ratio"),
    ("so: 3", {8: [3]}, "Sensor rotation is changed"),
    ("fr: 29.97", {12: [int(f32(f32(29.97) * 65536.0))]}, "frame rate changed to 29.97"),
    ("em: 2", {16: [2]}, "Exposure mode is changed"),
    ("ev: -2", {20: [-2]}, "EV is changed"),
    ("st: 0.5", {24: [32768]}, "Shutter speed is changed to 0.500"),
    ("st: 0.0001", {24: [6]}, "Shutter speed is changed to 0.000"),
    ("fn: 28", {28: [28]}, "F-Number is changed"),
    ("iso: 3", {32: [3]}, "ISO is changed"),
    ("emm: 4", {36: [4]}, "Exposure meter mode is changed"),
    ("emm: 5", {36: [5, 1, -100, -100, 200, 200, 1]}, "Exposure meter mode is changed"),
    ("bf: 2", {164: [2]}, "Band filter is changed"),
    ("wb: 3", {168: [3]}, "White balance mode is changed"),
    ("ce: 4", {172: [4]}, "Color effect is changed"),
    ("fe: 1", {220: [1]}, "Face effect is changed"),
    ("sm: 2", {224: [2]}, "Flash mode is changed"),
    ("fm: 3", {228: [3]}, "Focus mode is changed"),
    ("fzm: 4", {232: [4]}, "Focus zone mode is changed"),
    ("fzm: 5", {232: [5, 1, -100, -100, 200, 200, 1]}, "Focus zone mode is changed"),
    ("fp: 123", {360: [123]}, "set focus position: 123"),
    ("stillmode: 4, 9, 0", {364: [4, 9, 0]}, "Still sub-mode is changed"),
    ("stillmode: 32, 9, 0", {364: [32, 9, 0] + ev([-3, -2, -1, 0, 1, 2, 3, -3, -2])}, "Still sub-mode is changed"),
    # a burst longer than the ten-entry table: the table is filled, the count is the engine's to judge
    ("stillmode: 32, 12, 1", {364: [32, 12, 1] + ev([-3, -2, -1, 0, 1, 2, 3, -3, -2, -1])},
     "Still sub-mode is changed"),
    ("vidmode: 2", {416: [2]}, "Video sub-mode is changed"),
    ("z: 1.5", {420: [98304]}, "digital zoom changed to 1.50"),
    ("z: 0.00001", {420: [1]}, "digital zoom changed to 0.00"),
    ("s: 5", {428: [5]}, "Saturation is changed"),
    ("b: 7", {432: [7]}, "Brightness is changed"),
    ("c: -9", {436: [-9]}, "Contrast is changed"),
    ("ael: 7", {444: [1]}, "Auto Exposure Lock is ON"),
    ("ael: 0", {444: [0]}, "Auto Exposure Lock is OFF"),
    ("awbl: 3", {448: [1]}, "Auto White Balance Lock is ON"),
    ("awbl: 0", {448: [0]}, "Auto White Balance Lock is OFF"),
    ("gn: 1.5", {472: [98304]}, "set sensor gains manually: 1.500"),
    ("gn: 0.00001", {472: [0]}, "set sensor gains manually: 0.000"),
    ("wbs: 1.5, 1, 0.999, 2.25", {476: [192, 128, 127, 288]},
     "set white balance scale manually: 1.500, 1.000, 0.992, 2.250"),
    ("el: 2.75", {492: [44]}, "Exposure Line is changed to 2.750"),
    ("el: 0.1", {492: [1]}, "Exposure Line is changed to 0.062"),
]

BASE = ["sensors=VTS5M:1,VTS2M:0", "param.bytes=11", "port.bytes=7", "fps=60"]


def rec(line):
    m = re.search(r" rec=([0-9a-f]+)$", line)
    check(m, "no record in %r" % line)
    return bytes.fromhex(m.group(1))


def start(conf, sensor="0"):
    s = Session(ORRINDALE, RUNNER, ROOT, BASE + conf, ["0", sensor])
    s.expect(r"Start Preview\n")
    return s


def last_record_pair(s, get_name, set_name, count):
    """The record the count-th set call handed over, and the last one read before it."""
    log = s.log()
    sets = [i for i, l in enumerate(log) if l.split(" ", 1)[0] == set_name]
    i = sets[count - 1]
    gets = [j for j in range(i) if log[j].split(" ", 1)[0] == get_name]
    check(gets, "no %s before %s" % (get_name, set_name))
    return rec(log[gets[-1]]), rec(log[i]), log[i]


def diff(before, after, fields, what):
    """Only the fields' bytes change, and to the values given."""
    allowed = set()
    for off, values in fields.items():
        for k, v in enumerate(values):
            o = off + 4 * k
            allowed.update(range(o, o + 4))
            got = struct.unpack_from("<i", after, o)[0]
            check(got == v, "%s: offset %d holds %d, not %d" % (what, o, got, v))
    changed = [i for i in range(len(before)) if before[i] != after[i]]
    stray = [i for i in changed if i not in allowed]
    check(not stray, "%s: bytes changed outside the fields: %s" % (what, stray[:16]))


def command_table():
    s = start([])
    for typed, fields, line in ROWS:
        n = len(s.calls("CAM_SetShootingParameters"))
        mark = len(s.out)
        s.send(typed)
        s.wait_calls("CAM_SetShootingParameters", n + 1)
        s.expect(re.escape(line) + "\n")
        before, after, _ = last_record_pair(s, "CAM_GetShootingParameters", "CAM_SetShootingParameters", n + 1)
        check(len(after) == 508, "the record is 508 bytes")
        diff(before, after, fields, typed)
        out = s.since(mark)
        check(out.count("\n") == 1, "%r printed more than its line: %r" % (typed, out))
    code = s.finish()
    check(code == 0, "exit %d" % code)


def baseline():
    """How many of each call the test makes before it reads commands."""
    s = start([])
    counts = {}
    for l in s.log():
        name = l.split(" ", 1)[0]
        counts[name] = counts.get(name, 0) + 1
    s.finish()
    return counts


def result_rule(counts):
    k = counts.get("CAM_SetShootingParameters", 0)
    g = counts.get("CAM_GetShootingParameters", 0)
    # a warning from the brightness set: the warning only, returned and said again by the loop;
    # from the gain set: the gain line after it; 42 from a set is returned, from the read passed over
    s = start(["result.CAM_SetShootingParameters=1001@%d,1001@%d,42@%d" % (k + 1, k + 2, k + 3),
               "result.CAM_GetShootingParameters=42@%d" % (g + 4)])
    s.send("b: 3")
    s.expect(r"Error Code: CAM_WARN_DUPLICATEBUFFER, test_harness - \d+\n"
             r"Error Code: CAM_WARN_DUPLICATEBUFFER, test_dv_dsc_on_event_dequeue - \d+\n")
    s.send("gn: 1.5")
    s.expect(r"Error Code: CAM_WARN_DUPLICATEBUFFER, test_harness - \d+\n"
             r"set sensor gains manually: 1\.500\n"
             r"Error Code: CAM_WARN_DUPLICATEBUFFER, test_dv_dsc_on_event_dequeue - \d+\n")
    s.send("s: 3")
    s.expect(r"Unknown Error - 42, test_harness - \d+\nUnknown Error - 42, test_dv_dsc_on_event_dequeue - \d+\n")
    s.send("c: 4")
    s.expect(r"Unknown Error - 42, test_harness - \d+\nContrast is changed\n")
    # code 12 never reaches the executor from the loop; 99 is the executor's own "Invalid command"
    check("Brightness is changed" not in s.out and "Saturation is changed" not in s.out,
          "no success line after a warning or an unknown result")
    code = s.finish()
    check(code == 0, "exit %d after warnings" % code)

    for result, text in (("3019", r"Error Code: CAM_ERROR_TIMEOUT, test_harness - \d+\n"),
                         ("-5", r"Unknown Error - -5, test_harness - \d+\n")):
        s = start(["result.CAM_SetShootingParameters=%s@%d" % (result, k + 1)])
        s.send("c: 1")
        s.expect(text)
        code = s.finish()
        check(code == 255, "result %s ends the program with -1, not %d" % (result, code))
        check("Contrast is changed" not in s.out and "Unknown Error - -5, test_dv" not in s.out,
              "nothing after the fatal report")
    # a fatal read ends it before the set
    s = start(["result.CAM_GetShootingParameters=3019@%d" % (g + 1)])
    s.send("b: 1")
    s.expect(r"Error Code: CAM_ERROR_TIMEOUT, test_harness - \d+\n")
    check(s.finish() == 255, "a fatal read ends the program")
    check(len(s.calls("CAM_SetShootingParameters")) == k, "no set after a fatal read")

    # an EV the photo mode forbids: said, and the program goes on
    s = start(["result.CAM_SetShootingParameters=3010@%d" % (k + 1)])
    s.send("ev: 3")
    s.expect(r"NOT allowed in current photo mode!\n")
    s.send("ev: 1")
    s.expect(r"EV is changed\n")
    check("Error Code" not in s.out, "3010 from the EV is not reported as an error")
    check(s.finish() == 0, "3010 from the EV ends nothing")


def hint_and_photo_mode():
    s = start(["hint=1"])
    n_set = len(s.calls("CAM_SetRecordingHint"))
    mark = len(s.out)
    s.send("rh: 1")  # the hint already
    got = len(s.calls("CAM_GetRecordingHint"))
    s.send("rh: 5")  # differs from 1 as typed: set again
    s.expect(r"Intend to record videos\n")
    check(s.out[mark:].count("\n") == 1, "rh: 1 while the hint is 1 prints nothing")
    sets = s.wait_calls("CAM_SetRecordingHint", n_set + 1)
    check(sets[-1] == "CAM_SetRecordingHint 1", "rh: 5 sets hint 1: " + sets[-1])
    check(got >= 1, "the hint was read")
    n_params = len(s.calls("CAM_SetShootingParameters"))
    s.send("pm: 33")
    s.expect(r"Photo mode is changed\n")
    check(s.calls("CAM_SetVideoShotMode")[-1:] == ["CAM_SetVideoShotMode 33"], "video shot mode with hint 1")
    s.send("rh: 0")
    s.expect(r"Intend to take pictures\n")
    s.send("pm: 5")
    s.expect(r"Photo mode is changed\n")
    check(s.calls("CAM_SetCaptureShotMode")[-1:] == ["CAM_SetCaptureShotMode 5"], "capture shot mode with hint 0")
    check(len(s.calls("CAM_SetShootingParameters")) == n_params, "the photo mode does not hand the record back")
    check(s.finish() == 0, "exit")
    for state in (16, 32):
        s = start(["reportstate=%d" % state])
        s.send("rh: 1")
        s.expect(r"Pls switch to preview state for recording hint setting\n")
        check(not s.calls("CAM_SetRecordingHint"), "no hint set while recording or capturing")
        s.finish()


# port commands: typed, port, {offset: value}; the state table by reported state
PORT_ROWS = [
    ("ss: 1600 x 1200", 2, {0: [1600, 1200]}),
    ("vs: 1280 x 720", 1, {0: [1280, 720]}),
    ("ps: 1280 x 720", 0, {0: [1280, 720]}),
    ("pf: 3008", 0, {8: [3008]}),
    ("ssf: 4000", 2, {8: [4000]}),
    ("vf: 2008", 1, {8: [2008]}),
    ("ssr: 3", 2, {12: [3]}),
    ("sqf: 85", 2, {20: [85]}),
]
DISPLAY_LINE = re.compile(r"^(open device \S+ failed\( display, \d+ \)|Warning: open display devices failed\[-?\d+\]!)$")
STILL_FMT = "Pls switch to preview state for still port format setting"
PREVIEW_FMT = "Pls switch to preview state for preview port format setting"
# state -> what each row does: "direct", "restart" or the refusal line
STATE_TABLE = {
    4: ["direct", "direct", "direct", "direct", STILL_FMT, "direct", STILL_FMT, "direct"],
    8: ["direct", "direct", "restart", "restart", "direct", "restart", "direct", "direct"],
    16: ["direct", "Pls switch to preview state for video port size setting",
         "Pls switch to preview state for preview port size setting", PREVIEW_FMT, STILL_FMT, PREVIEW_FMT,
         STILL_FMT, "direct"],
    32: ["Pls switch to preview state for still port size setting", "direct", "direct", "direct", STILL_FMT,
         "direct", STILL_FMT, "Pls switch to preview state for JPEG quality setting"],
}


def port_table():
    for state, doings in STATE_TABLE.items():
        # sensor 1 sits outside the image signal processor: "vf" restarts the preview
        s = start(["reportstate=%d" % state], sensor="1")
        for (typed, port, fields), doing in zip(PORT_ROWS, doings):
            n_set = len(s.calls("CAM_PortSetConfig"))
            n_state = len(s.calls("CAM_SetState"))
            mark = len(s.out)
            s.send(typed)
            what = "%s in state %d" % (typed, state)
            if doing in ("direct", "restart"):
                s.wait_calls("CAM_PortSetConfig", n_set + 1)
                before, after, line = last_record_pair(s, "CAM_PortGetConfig", "CAM_PortSetConfig", n_set + 1)
                check(line.startswith("CAM_PortSetConfig port=%d " % port), what + ": " + line)
                check(len(after) == 40, "the port record is 40 bytes")
                diff(before, after, fields, what)
                if doing == "restart":
                    states = s.wait_calls("CAM_SetState", n_state + 2)[n_state:]
                    check(states[:2] == ["CAM_SetState 4", "CAM_SetState 8"], what + ": " + repr(states))
                    log = s.log()
                    i = log.index(line)
                    check("CAM_SetState 4" in log[:i][-40:], what + ": stopped before the set")
                    check(any(l.startswith("CAM_PortGetBufReq port=0") for l in log[i:]),
                          what + ": preview started after the set")
                # the refusal-free paths print nothing
                s.send("?")
                s.expect(r"<q>:\texit this application\n")
                # the restart's own preview start may say that the display is missing
                said = [l for l in s.out[mark:].split("<q>")[0].split("\n")
                        if l and not (doing == "restart" and DISPLAY_LINE.match(l))]
                check(not said, what + " printed " + repr(said))
                s.expect(r"<pn:name>:\tset preview name\n")
            else:
                s.expect(re.escape(doing) + "\n")
                s.send("?")
                s.expect(r"<pn:name>:\tset preview name\n")
                check(len(s.calls("CAM_PortSetConfig")) == n_set, what + ": the port is left alone")
            if doing != "restart":
                check(len(s.calls("CAM_SetState")) == n_state, what + ": no state change")
        s.finish()


def video_enqueues(s, count):
    """Waits for count buffers enqueued on the video port."""
    end = time.time() + s.timeout
    while True:
        got = [l for l in s.calls("CAM_PortEnqueueBuffer") if l.startswith("CAM_PortEnqueueBuffer port=1 ")]
        if len(got) >= count:
            return
        if time.time() > end or s.proc.poll() is not None:
            s.since(len(s.out))
            fail("video buffers do not come back to port 1: %d of %d, program %s; the engine's last calls:\n%s\n"
                 "output ends with:\n%s" % (len(got), count, "running" if s.proc.poll() is None else
                                             "ended with %d" % s.proc.poll(), "\n".join(s.log()[-25:]),
                                             s.out[-2000:]))
        s._read(0.02)


def restarts(counts):
    # 1001 from the set of a preview restart: said, and the preview still starts
    k = counts.get("CAM_PortSetConfig", 0)
    s = start(["result.CAM_PortSetConfig=1001@%d" % (k + 1)])
    n_state = len(s.calls("CAM_SetState"))
    s.send("ps: 1280 x 720")
    s.expect(r"Error Code: CAM_WARN_DUPLICATEBUFFER, test_harness - \d+\n")
    s.expect(r"Warning: open display devices failed\[-1\]!\n"
             r"Error Code: CAM_WARN_DUPLICATEBUFFER, test_dv_dsc_on_event_dequeue - \d+\n")
    states = s.wait_calls("CAM_SetState", n_state + 2)[n_state:]
    check(states[:2] == ["CAM_SetState 4", "CAM_SetState 8"], "restart around a warning: %r" % states)
    check(s.finish() == 0, "a warning ends nothing")

    # sensor 0 sits behind the image signal processor: "vf" while recording restarts the recording
    s = start([], sensor="0")
    s.send("r")
    s.expect(r"Video recording --> /data/Video000\.yuv\n")
    video_enqueues(s, 10)  # eight to start with, then frames given back
    n_set = len(s.calls("CAM_PortSetConfig"))
    s.send("vf: 3008")
    s.expect(r"Closing video file\.\.\.\.\.\.\nDone\n")
    s.expect(r"Video recording --> /data/Video001\.yuv\n")
    s.wait_calls("CAM_PortSetConfig", n_set + 1)
    _, after, line = last_record_pair(s, "CAM_PortGetConfig", "CAM_PortSetConfig", n_set + 1)
    check(line.startswith("CAM_PortSetConfig port=1 format=3008 "), line)
    log = s.log()
    i = log.index(line)
    check("CAM_SetState 8" in log[:i], "the recording stopped before the set")
    check("CAM_SetState 16" in log[i:] or "CAM_SetState 16" in s.wait_calls("CAM_SetState", 1)[-3:],
          "a new recording started")
    video_enqueues(s, 26)
    s.send("r")
    s.expect(r"Closing video file\.\.\.\.\.\.\n")
    check(s.finish() == 0, "exit")
    # the raw recording's file stays empty: the frames went back to port 1
    for name in ("Video000.yuv", "Video001.yuv"):
        check(os.path.getsize(ROOT + "/data/" + name) == 0, name + " is empty")

    # a recording file in a folder that does not exist
    s = start([])
    s.send("vn:none/clip")
    s.expect(r"set video name\[none/clip\]")
    s.send("r")
    s.expect(r"Failed to initialize the video encoder!\n"
             r"Assertion Failed \(test_harness, \d+\): hCamcorderHandle != NULL\n")
    check(s.finish() == 255, "a failed encoder ends the program with -1")


def main():
    try:
        command_table()
        counts = baseline()
        result_rule(counts)
        hint_and_photo_mode()
        port_table()
        restarts(counts)
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
