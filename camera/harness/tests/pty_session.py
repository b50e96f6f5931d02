"""Orrindale on a pseudo terminal in canonical mode, with the engine
stand-in's call log at hand: lines are typed one at a time, each after the
reply to the last."""
import os
import re
import select
import subprocess
import sys
import termios
import time

RATE_LINE = re.compile(r"^(preview|video|still) \d+, fps:[-\d.naif]+$")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(cond, message):
    if not cond:
        fail(message)


class Session:
    def __init__(self, orrindale, runner, root, conf, args):
        self.root = root
        self.timeout = 60  # for a loaded machine
        os.makedirs(root + "/etc", exist_ok=True)
        os.makedirs(root + "/data", exist_ok=True)
        try:
            os.unlink(root + "/data/engine.log")
        except OSError:
            pass
        with open(root + "/etc/vistrel.conf", "w") as f:
            f.write("\n".join(["log=/data/engine.log"] + conf + [""]))
        self.master, self.slave = os.openpty()
        attrs = termios.tcgetattr(self.slave)
        attrs[3] &= ~termios.ECHO  # the typed lines stay out of the output
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        env = dict(os.environ, PLATFORM_ROOT=root)
        self.proc = subprocess.Popen(runner.split() + [orrindale] + args, stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, env=env, cwd=root)
        self.out = ""
        self.partial = ""
        self.pos = 0

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return False
        # complete lines only, without the frame handler's rate lines
        self.partial += data.decode("latin-1").replace("\r\n", "\n")
        lines = self.partial.split("\n")
        self.partial = lines.pop()
        self.out += "".join(l + "\n" for l in lines if not RATE_LINE.match(l))
        return bool(data)

    def expect(self, pattern):
        """Waits for the pattern after what was matched last; returns the match."""
        rx = re.compile(pattern)
        end = time.time() + self.timeout
        while True:
            m = rx.search(self.out, self.pos)
            if m:
                self.pos = m.end()
                return m
            if time.time() > end or (not self._read(0.2) and self.proc.poll() is not None):
                fail("no %r in the output; it ends with:\n%s" % (pattern, self.out[self.pos:][-3000:]))

    def log(self):
        try:
            with open(self.root + "/data/engine.log") as f:
                return f.read().split("\n")
        except OSError:
            return []

    def calls(self, name):
        return [l for l in self.log() if l.split(" ", 1)[0] == name]

    def wait_calls(self, name, count):
        """Waits until the engine has seen the call count times; returns the lines."""
        end = time.time() + self.timeout
        while True:
            got = self.calls(name)
            if len(got) >= count:
                return got
            if time.time() > end or self.proc.poll() is not None:
                fail("the engine saw %d of %d %s; output ends with:\n%s" % (len(got), count, name,
                                                                            self.out[-2000:]))
            self._read(0.02)

    def send(self, line):
        os.write(self.master, (line + "\n").encode())

    def since(self, mark):
        """What was printed after the mark (a position in the output), read to now."""
        while self._read(0.05):
            pass
        return self.out[mark:]

    def finish(self):
        """Quits with q (when the program still runs); returns the exit status."""
        if self.proc.poll() is None:
            self.send("q")
        try:
            code = self.proc.wait(self.timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("the program did not end")
        while self._read(0.05):
            pass
        os.close(self.master)
        os.close(self.slave)
        return code
