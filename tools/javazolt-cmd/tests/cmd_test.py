#!/usr/bin/python3
"""javazolt-cmd against the fake companion.

usage: cmd_test.py JAVAZOLT_CMD FAKE_COMPANION [EMULATOR...]"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    tool, fake = sys.argv[1], sys.argv[2]
    cmd = sys.argv[3:] + [tool]
    with tempfile.TemporaryDirectory() as root:
        rules = os.path.join(root, "rules.json")
        log = os.path.join(root, "fake.log")
        with open(rules, "w") as f:
            json.dump([{"op": 450, "reply": "3\nab\x00", "body": 2},
                       {"op": 70, "reply": "0\nx\ny\n.\n"}], f)
        server = subprocess.Popen(["/usr/bin/python3", fake, root, rules, log], stdout=subprocess.PIPE)
        try:
            assert server.stdout.readline() == b"ready\n"
            env = dict(os.environ, PLATFORM_ROOT=root)
            body = os.path.join(root, "body")
            with open(body, "wb") as f:
                f.write(b"\x01\x02")

            def run(*args):
                out = subprocess.run(cmd + list(args), cwd=root, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, check=True, timeout=60)
                return out.stdout.decode()

            got = run("450", "a,b", "--body", body)
            assert got == "result 0 count 2\n0 1 33\n1 3 616200\n", repr(got)
            got = run("70")
            assert got == "result 0 count 2\n0 1 30\n1 3 780a79\n", repr(got)
            got = run("12")
            assert got == "result 0 count 2\n0 1 30\n1 -\n", repr(got)  # the fake's default reply
            with open(log) as f:
                lines = f.read().splitlines()
            assert lines == ['450 "a,b" 2', '70 "" 0', '12 "" 0'], lines
        finally:
            server.kill()
            server.wait()
    print("cmd_test: ok")


if __name__ == "__main__":
    main()
