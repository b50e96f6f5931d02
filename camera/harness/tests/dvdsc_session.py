#!/usr/bin/python3
"""A DV/DSC session of Orrindale on a pseudo terminal in canonical mode.

Lines are typed one at a time, each after the reply to the last, as a person
would; a command that prints nothing is answered by the engine stand-in's
call log. Usage: dvdsc_session.py ORRINDALE RUNNER KELO_CHECK
"""
import fcntl
import os
import random
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time

ORRINDALE, RUNNER, KELO_CHECK = sys.argv[1], sys.argv[2], sys.argv[3]
TIMEOUT = 60  # for a loaded machine


class Session:
    def __init__(self, root, args):
        self.root = root
        self.master, self.slave = os.openpty()
        attrs = termios.tcgetattr(self.slave)
        assert attrs[3] & termios.ICANON, "a new terminal reads lines"
        attrs[3] &= ~termios.ECHO  # the typed lines stay out of the output
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        env = dict(os.environ, PLATFORM_ROOT=root)
        self.proc = subprocess.Popen(RUNNER.split() + [ORRINDALE] + args, stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, env=env, cwd=root)
        self.out = ""
        self.pos = 0

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        self.out += data.decode("latin-1").replace("\r\n", "\n")
        return bool(data)

    def expect(self, pattern):
        """Waits for the pattern after what was matched last; returns the match."""
        rx = re.compile(pattern)
        end = time.time() + TIMEOUT
        while True:
            m = rx.search(self.out, self.pos)
            if m:
                self.pos = m.end()
                return m
            if time.time() > end or (not self._read(0.5) and self.proc.poll() is not None):
                fail("no %r in the output; it ends with:\n%s\nthe engine's last calls:\n%s"
                     % (pattern, self.out[self.pos:][-3000:], self.log_tail(40)))

    def log_tail(self, lines):
        try:
            with open(self.root + "/data/engine.log") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return "(no engine log)"

    def log_count(self, text):
        try:
            with open(self.root + "/data/engine.log") as f:
                return f.read().count(text)
        except OSError:
            return 0

    def expect_log(self, text, count):
        end = time.time() + TIMEOUT
        while self.log_count(text) < count:
            if time.time() > end:
                fail("the engine saw no %r" % text)
            self._read(0.05)

    def send(self, line):
        os.write(self.master, (line + "\n").encode())

    def nonblocking(self):
        return bool(fcntl.fcntl(self.slave, fcntl.F_GETFL) & os.O_NONBLOCK)

    def cpu_ticks(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(cond, message):
    if not cond:
        fail(message)


def main():
    root = tempfile.mkdtemp(prefix="orrindale_session_")
    try:
        run(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("ok")


def run(root):
    os.makedirs(root + "/etc")
    os.makedirs(root + "/data")
    rng = random.Random(74)
    raw = bytes(rng.randrange(256) for _ in range(64 * 48 * 5 // 4))
    with open(root + "/data/still.raw", "wb") as f:
        f.write(raw)
    with open(root + "/etc/vistrel.conf", "w") as f:
        f.write("\n".join([
            "sensors=VTS5M:1,VTS2M:0",
            "log=/data/engine.log",
            # the engine refuses the start-up still, so the still port takes
            # the last listed size and the first format: 64 x 48 BGGR10
            "refuse=2:3004:640x480",
            "still.sizes=640x480,64x48",
            "still.formats=1005,4000",
            "still=/data/still.raw",
            "state3011=1",
            # the first preview's stream does not start: the camera stays idle
            "result.CAM_StartStream=0@1",
            "result.CAM_UpdateTuningData=3020",
            "focus=1,0",
            "event.2=4:0", "event.3=6:0", "event.4=4:0", "event.5=2:0",
            "shot.analog_gains=256,512,384,320", "shot.wb_scales=300,400", "shot.aperture_value=1024",
            "shot.bayer_phase=2", "shot.natural_orientation=0", "shot.module_id=VTS5M_01",
            "",
        ]))

    s = Session(root, ["0", "0"])
    s.expect(r"<q>:\texit this application\n")
    s.expect(r"<pn:name>:\tset preview name\n")
    s.expect(r"Start Preview\n")
    check(s.nonblocking(), "standard input is non-blocking during the test")

    if not RUNNER:
        # the loop waits for input instead of spinning
        before = s.cpu_ticks()
        time.sleep(1.0)
        used = s.cpu_ticks() - before
        check(used < os.sysconf("SC_CLK_TCK") // 2, "the idle loop used %d ticks in a second" % used)

    # idle: "r" only reads the state
    s.send("r")
    s.expect_log("CAM_GetState 4", 1)
    s.send("hp")
    s.expect(r"Warning: only accept auto focus command at preview state!\ndo nothing for prepare capture\n")
    check("Video recording" not in s.out, "no recording in the idle state")

    # a failing tuning update goes on
    s.send("ut")
    s.expect(r"failed to update tuning data:/etc/common_scene_tuning\.data "
             r"\( test_dv_dsc_on_event_dequeue, _test_dv_dsc_on_event_dequeue, \d+ \)\n")
    s.send("dt")
    s.expect(r"dump tuning data success\n")
    # what the harness does not take it says; whole numbers saturate
    s.send("cp: /data")
    s.expect(r" detected an command to set capture path\[/data\], with length:5\n")
    s.send("cp:/nonexistent")
    s.expect(r" ignored an command to set capture path\[/nonexistent\]: not a writable directory\n")
    s.send("ss: 640")
    s.expect(r" ignored \[ss: 640\]: no such command or its arguments are wrong \(\? lists them\)\n")
    s.send("fp: -99999999999")
    s.send("?")
    s.expect(r"<q>:\texit this application\n")
    s.expect(r"<fp: -2147483648>:\tset focus position")
    s.expect(r"<pn:name>:\tset preview name\n")

    # the switch brings preview up; frames raise the events
    s.send("sensor: 1")
    s.expect_log("CAM_SetSensorID 1", 1)
    s.expect(r"Event: shutter closed 0\n")
    faces_at = s.pos
    s.expect(r"Event: shutter closed 1\n")
    check("info:" not in s.out[faces_at:s.pos], "a face event with no faces prints nothing")
    s.expect(r"Warning: not handled event\[2\]!\n")

    s.send("hp")
    s.expect(r"Event: Start Focus!\n")
    s.expect(r"Event: Focus Success!\n")
    s.expect(r"AF convergence time cost: \d+\.\d\d ms\n")
    s.send("hp")
    s.expect(r"Event: Start Focus!\n")
    s.expect(r"Event: Focus Fail!\n")
    failed_at = s.pos

    s.send("r")
    s.expect(r"Video recording --> /data/Video000\.yuv\n")
    check("AF convergence" not in s.out[failed_at:], "a failed focus prints no time")
    s.send("r")
    s.expect(r"Closing video file\.\.\.\.\.\.\n")
    s.expect(r"Done\n")

    s.send("p")
    s.expect(r"Start to capture 1 image\(s\)")
    s.expect(r"Save /data/IMG000\.dxr success\n")
    d = root + "/data/"
    for name in ("IMG000.py", "IMG000.cfa", "IMG000.dxr"):
        check(os.path.exists(d + name), name + " written")
    unpack = subprocess.run(["/usr/bin/python3", KELO_CHECK, "raw", d + "still.raw", d + "IMG000.cfa",
                             d + "IMG000.dxr", "64", "48", "10"], capture_output=True, text=True)
    check(unpack.stdout == "ok\n", "raw images of the still: " + unpack.stdout + unpack.stderr)
    values = subprocess.run(["/usr/bin/python3", KELO_CHECK, "py", d + "IMG000.py"], capture_output=True, text=True)
    for want in ("sensor.exposure.gain.analog.r=2.0", "sensor.exposure.aperture=2.0",
                 "sensor.pix.order='E_BAYER_PHASE_BGBGRR'", "sensor.moduleID='VTS5M_01'"):
        check(want in values.stdout.split("\n"), "parameter file lacks " + want + ":\n" + values.stdout)

    s.send("q")
    try:
        code = s.proc.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        s.proc.kill()
        fail("q did not end the program")
    while s._read(0.1):
        pass
    check(code == 0, "exit status %d after q:\n%s" % (code, s.out[-2000:]))
    check(not s.nonblocking(), "standard input is blocking again after the test")


if __name__ == "__main__":
    main()
