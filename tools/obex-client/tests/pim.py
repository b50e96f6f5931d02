#!/usr/bin/python3
"""The PIM requests of pcsyncd over obex-client (libopenobex, MTP serial
link) against the fake companion: statuses, reply bodies and the command
texts in the fake's log, byte for byte.

usage: pim.py PCSYNCD OBEX_CLIENT FAKE_COMPANION WORKDIR"""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

PCSYNCD, CLIENT, FAKE, WORK = [os.path.abspath(a) for a in sys.argv[1:5]]
# libopenobex keeps a 16-byte block to the end of the client: not ours.
CLIENT_ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


class Rig:
    def __init__(self, store=None):
        self.store = store
        self.procs = []
        try:
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        os.makedirs(WORK, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="pcspim", dir="/tmp")
        os.makedirs(os.path.join(self.root, "data"))
        self.rules_path = os.path.join(self.root, "rules.json")
        self.log_path = os.path.join(self.root, "companion.log")
        self.rules([])
        extra = ["--store", self.store] if self.store else []
        fake = subprocess.Popen(["/usr/bin/python3", FAKE, self.root, self.rules_path, self.log_path] + extra,
                                stdout=subprocess.PIPE, text=True)
        self.procs.append(fake)
        assert fake.stdout.readline().strip() == "ready"
        env = dict(os.environ, PLATFORM_ROOT=self.root)
        self.daemon_log = os.path.join(WORK, "pcsyncd-pim.log")
        self.daemon = subprocess.Popen([PCSYNCD], cwd=self.root, env=env, stdout=subprocess.DEVNULL,
                                       stderr=open(self.daemon_log, "w"))
        self.procs.append(self.daemon)
        self.mtp = os.path.join(self.root, "data/.mtp_stream")
        end = time.monotonic() + 120
        while not os.path.exists(self.mtp):
            assert time.monotonic() < end, "no MTP socket"
            time.sleep(0.01)
        self.n = 0

    def stop_daemon(self):
        """Ends pcsyncd with SIGTERM and returns its log (sanitizer reports included)."""
        self.daemon.send_signal(signal.SIGTERM)
        try:
            self.daemon.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.daemon.kill()
        return open(self.daemon_log, errors="replace").read()

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def rules(self, rules):
        tmp = self.rules_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(rules, f)
        os.rename(tmp, self.rules_path)

    def take_log(self):
        try:
            with open(self.log_path) as f:
                lines = f.read().splitlines()
        except OSError:
            lines = []
        open(self.log_path, "w").close()
        return lines

    def session(self, rules, requests):
        """Runs requests (method, path, params bytes, body bytes) in one OBEX
        session; returns [(status or None, reply body)] and the fake's log."""
        self.rules(rules)
        self.take_log()
        steps, outs = ["connect"], []
        for method, path, params, body in requests:
            self.n += 1
            out = os.path.join(WORK, "reply%d.bin" % self.n)
            if os.path.exists(out):
                os.unlink(out)
            step = "%s %s" % (method, path)
            if params is not None:
                step += " params=" + params.hex()
            if method == "put":
                bf = os.path.join(WORK, "body%d.bin" % self.n)
                with open(bf, "wb") as f:
                    f.write(body or b"")
                step += " body=" + bf
            else:
                step += " out=" + out
            steps.append(step)
            outs.append(out)
        steps.append("disconnect")
        r = subprocess.run([CLIENT, "--mtp", self.mtp, "--mtu", "65535", "--idle", "60"] + steps, capture_output=True, text=True,
                           timeout=300, env=CLIENT_ENV)
        assert r.returncode == 0, (requests, r.stdout, r.stderr)
        lines = r.stdout.splitlines()
        assert len(lines) == len(steps), lines
        results = []
        for (method, _, _, _), line, out in zip(requests, lines[1:-1], outs):
            words = dict(w.split("=", 1) for w in line.split(" ")[2:] if "=" in w)
            assert line.split(" ")[1] == "0xA0", line
            status = None if words["params"] == "-" else int(words["params"], 16)
            assert words["params"] == "-" or len(words["params"]) == 4, line
            body = b""
            if method == "get" and os.path.exists(out):
                body = open(out, "rb").read()
            results.append((status, body, int(words["body"]), words["md5"]))
        # obex-client exits once the daemon has ended the link: every
        # command of the session is in the fake's log.
        return results, self.take_log()


def u8(v):
    return struct.pack(">B", v)


def u16(v):
    return struct.pack(">H", v)


def u32(*vs):
    return b"".join(struct.pack(">I", v) for v in vs)


def items(body):
    """(id, text) of a load reply body."""
    out, at = [], 0
    while at < len(body):
        i, n = struct.unpack_from(">II", body, at)
        out.append((i, body[at + 8:at + 8 + n]))
        at += 8 + n
    assert at == len(body)
    return out


def log_line(op, args, body=0):
    return "%d %s %d" % (op, json.dumps(args), body)


def md5(b):
    import hashlib
    return hashlib.md5(b).hexdigest()


CARD = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Ann\r\nEND:VCARD\r\n"
VCAL = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR"


def text_of(size, tag):
    base = "BEGIN:VCARD\r\nFN:%s\r\nNOTE:" % tag
    tail = "\r\nEND:VCARD\r\n"
    return base + "x" * (size - len(base) - len(tail)) + tail


def list_reply(ids):
    return "0\n%d\n%s\n.\n" % (len(ids), "".join("%d," % i for i in ids))


def test_contact_load(rig):
    ids = list(range(1, 251))
    text = text_of(500, "c")
    rules = [{"op": 71, "reply": "0\n250\n.\n"}, {"op": 72, "reply": list_reply(ids)},
             {"op": 70, "reply": "0\n%s\n.\n" % text}]
    p = lambda n: u8(1) + u16(n)
    res, log = rig.session(rules, [("get", "m-obex/contacts/load", p(0), None),
                                   ("get", "m-obex/contacts/load", p(1), None),
                                   ("get", "m-obex/contacts/load", p(2), None),
                                   ("get", "m-obex/contacts/load", p(3), None)])
    assert [r[0] for r in res] == [2, 2, 0, 1], [r[0] for r in res]
    got = [items(r[1]) for r in res[:3]]
    assert [len(g) for g in got] == [100, 100, 50]
    assert [i for g in got for i, _ in g] == ids
    assert all(t == text.encode() for g in got for _, t in g)
    assert res[3][1] == b""
    assert log == [log_line(71, ""), log_line(72, "")] + [log_line(70, str(i)) for i in ids], log[:5]

    # The backup path counts with 73 and lists with 74.
    rules = [{"op": 73, "reply": "0\n2\n.\n"}, {"op": 74, "reply": list_reply([5, 6])},
             {"op": 70, "reply": "0\nA\n.\n"}]
    res, log = rig.session(rules, [("get", "m-obex/system/backup/contacts/load", p(0), None)])
    assert res[0][0] == 0 and items(res[0][1]) == [(5, b"A"), (6, b"A")]
    assert log == [log_line(73, ""), log_line(74, ""), log_line(70, "5"), log_line(70, "6")], log

    # 30000-byte texts: three a reply, the third starting below 61440 bytes.
    big = text_of(30000, "b")
    rules = [{"op": 71, "reply": "0\n7\n.\n"}, {"op": 72, "reply": list_reply(range(1, 8))},
             {"op": 70, "reply": "0\n%s\n.\n" % big}]
    res, _ = rig.session(rules, [("get", "m-obex/contacts/load", p(n), None) for n in range(4)])
    assert [r[0] for r in res] == [2, 2, 0, 1]
    assert [len(items(r[1])) for r in res[:3]] == [3, 3, 1]

    # Stop in the middle, then continue: 0, then 1.
    rules = [{"op": 71, "reply": "0\n150\n.\n"}, {"op": 72, "reply": list_reply(range(1, 151))},
             {"op": 70, "reply": "0\nT\n.\n"}]
    res, log = rig.session(rules, [("get", "m-obex/contacts/load", p(0), None),
                                   ("get", "m-obex/contacts/load", p(0xFFFF), None),
                                   ("get", "m-obex/contacts/load", p(1), None)])
    assert [(r[0], len(r[1])) for r in res] == [(2, 900), (0, 0), (1, 0)], [(r[0], len(r[1])) for r in res]
    assert len(log) == 102

    # SIM card 2: the tenth-number count reply's second number, list 85, texts 83.
    rules = [{"op": 183, "reply": "0\n250\n2\n0\n0\n0\n0\n0\n0\n0\n0\n.\n"},
             {"op": 85, "reply": list_reply([3, 4])}, {"op": 83, "reply": "0\nS\n.\n"}]
    res, log = rig.session(rules, [("get", "m-obex/contacts/load", u8(5) + u16(0), None)])
    assert res[0][0] == 0 and items(res[0][1]) == [(3, b"S"), (4, b"S")], res
    assert log == [log_line(183, ""), log_line(85, ""), log_line(83, "3"), log_line(83, "4")], log


def test_companion_closes_mid_load(rig):
    rules = [{"op": 71, "reply": "0\n5\n.\n"}, {"op": 72, "reply": list_reply([1, 2, 3, 4, 5])},
             {"op": 70, "args": "3", "close": "before", "count": 1},
             {"op": 70, "reply": "0\nT\n.\n"}]
    p = lambda n: u8(1) + u16(n)
    res, log = rig.session(rules, [("get", "m-obex/contacts/load", p(0), None),
                                   ("get", "m-obex/contacts/load", p(1), None),
                                   ("get", "m-obex/contacts/load", p(0), None)])
    # The failed fetch ends the load with status 1 and no body; the list is
    # gone (continue: 1) and a new start runs clean.
    assert [(r[0], len(r[1])) for r in res] == [(1, 0), (1, 0), (0, 45)], [(r[0], len(r[1])) for r in res]
    assert log[:5] == [log_line(71, ""), log_line(72, ""), log_line(70, "1"), log_line(70, "2"),
                       log_line(70, "3")], log


def test_group_loads(rig):
    p = lambda n: u16(n)
    rules = [{"op": 151, "reply": "0\n35\n.\n"}, {"op": 152, "reply": list_reply(range(100, 135))},
             {"op": 150, "reply": "0\nG\n.\n"}]
    res, log = rig.session(rules, [("get", "m-obex/group/load", p(n), None) for n in range(3)])
    assert [(r[0], len(items(r[1]))) for r in res] == [(2, 30), (0, 5), (1, 0)]
    assert log[:3] == [log_line(151, ""), log_line(152, ""), log_line(150, "100")]
    # The backup path: 153, 154.
    rules = [{"op": 153, "reply": "0\n1\n.\n"}, {"op": 154, "reply": list_reply([9])},
             {"op": 150, "reply": "0\nG\n.\n"}]
    res, log = rig.session(rules, [("get", "m-obex/system/backup/contacts/group/load", p(0), None)])
    assert res[0][0] == 0 and log == [log_line(153, ""), log_line(154, ""), log_line(150, "9")], log
    # 4194302-byte rule: 1.5 MB groups go two a reply.
    big = text_of(1500000, "g")
    rules = [{"op": 151, "reply": "0\n4\n.\n"}, {"op": 152, "reply": list_reply([1, 2, 3, 4])},
             {"op": 150, "reply": "0\n%s\n.\n" % big}]
    res, log = rig.session(rules, [("get", "m-obex/group/load", p(n), None) for n in range(3)])
    assert [(r[0], len(items(r[1]))) for r in res] == [(2, 2), (0, 2), (1, 0)], [r[0] for r in res]
    # the third group was fetched, found too large for the first reply, and fetched again
    assert [l.split(" ")[1] for l in log[2:]] == ['"1"', '"2"', '"3"', '"3"', '"4"'], log[2:]
    # Accounts: the companion's count plus one, ids 1..n, texts 140, 30 a reply.
    rules = [{"op": 141, "reply": "0\n2\n.\n"}, {"op": 140, "reply": "0\nACC\n.\n"}]
    res, log = rig.session(rules, [("get", "m-obex/account/count", None, None),
                                   ("get", "m-obex/account/load", p(0), None)])
    assert res[0][:2] == (0, u32(0xFFFFFFFF, 3)), res[0]
    assert res[1][0] == 0 and items(res[1][1]) == [(1, b"ACC"), (2, b"ACC"), (3, b"ACC")]
    assert log == [log_line(141, ""), log_line(141, ""), log_line(140, "1"), log_line(140, "2"),
                   log_line(140, "3")], log


def test_calendar_loads(rig):
    # 25 task groups: 10, 10, 5.
    rules = [{"op": 163, "reply": "0\n25\n.\n"}, {"op": 164, "reply": list_reply(range(1, 26))},
             {"op": 162, "reply": "0\nTG\n.\n"}]
    res, log = rig.session(rules, [("get", "m-obex/todogroup/load", u16(n), None) for n in range(4)])
    assert [(r[0], len(items(r[1]))) for r in res] == [(2, 10), (2, 10), (0, 5), (1, 0)]
    assert log[:3] == [log_line(163, ""), log_line(164, ""), log_line(162, "1")]
    # Calendar groups and task groups share one list.
    rules = [{"op": 156, "reply": "0\n12\n.\n"}, {"op": 157, "reply": list_reply(range(1, 13))},
             {"op": 155, "reply": "0\nCG\n.\n"}, {"op": 163, "reply": "0\n2\n.\n"},
             {"op": 164, "reply": list_reply([70, 71])}, {"op": 162, "reply": "0\nTG\n.\n"}]
    res, log = rig.session(rules, [("get", "m-obex/calendar/group/load", u16(0), None),
                                   ("get", "m-obex/todogroup/load", u16(0), None),
                                   ("get", "m-obex/calendar/group/load", u16(1), None)])
    assert [r[0] for r in res] == [2, 0, 1], [r[0] for r in res]
    # The backup paths load the same lists.
    res, log = rig.session(rules, [("get", "m-obex/system/backup/calendar/group/load", u16(0), None),
                                   ("get", "m-obex/system/backup/calendar/group/load", u16(1), None),
                                   ("get", "m-obex/system/backup/todogroup/load", u16(0), None)])
    assert [(r[0], len(items(r[1]))) for r in res] == [(2, 10), (0, 2), (0, 2)], [r[0] for r in res]
    assert log[:3] == [log_line(156, ""), log_line(157, ""), log_line(155, "1")] and \
        log[-3:] == [log_line(164, ""), log_line(162, "70"), log_line(162, "71")], log
    # Memos: one a reply.
    rules = [{"op": 435, "reply": "0\n3\n.\n"}, {"op": 436, "reply": list_reply([7, 8, 9])},
             {"op": 437, "reply": "0\nMEMO\n.\n"}]
    res, log = rig.session(rules, [("get", "m-obex/tavnote/load", u16(n), None) for n in range(3)])
    assert [(r[0], items(r[1])) for r in res] == [(2, [(7, b"MEMO")]), (2, [(8, b"MEMO")]),
                                                  (0, [(9, b"MEMO")])], res
    assert log == [log_line(435, ""), log_line(436, ""), log_line(437, "7"), log_line(437, "8"),
                   log_line(437, "9")], log
    # Appointments: 100 a reply; a continue with type 3 ends the load.
    rules = [{"op": 93, "reply": "0\n.\n"}, {"op": 91, "reply": "0\n120\n.\n"},
             {"op": 92, "reply": list_reply(range(1, 121))}, {"op": 90, "reply": "0\n%s\n.\n" % VCAL}]
    res, log = rig.session(rules, [("get", "m-obex/calendar/load", u8(1) + u16(0), None),
                                   ("get", "m-obex/calendar/load", u8(3) + u16(1), None),
                                   ("get", "m-obex/calendar/load", u8(1) + u16(1), None),
                                   ("get", "m-obex/calendar/load", u8(3) + u16(0), None)])
    assert [(r[0], len(items(r[1]))) for r in res] == [(2, 100), (1, 0), (1, 0), (3, 0)], \
        [(r[0], len(r[1])) for r in res]
    assert log[:3] == [log_line(93, ""), log_line(91, ""), log_line(92, "")], log[:3]
    # Tasks and notes fetch with 110 and 100.
    rules = [{"op": 112, "reply": "0\n1\n.\n"}, {"op": 111, "reply": list_reply([4])},
             {"op": 110, "reply": "0\nTASK\n.\n"}, {"op": 102, "reply": "0\n1\n.\n"},
             {"op": 101, "reply": list_reply([5])}, {"op": 100, "reply": "0\nNOTE\n.\n"}]
    res, log = rig.session(rules, [("get", "m-obex/calendar/load", u8(7) + u16(0), None),
                                   ("get", "m-obex/system/backup/calendar/load", u8(8) + u16(0), None)])
    assert [(r[0], items(r[1])) for r in res] == [(0, [(4, b"TASK")]), (0, [(5, b"NOTE")])], res
    assert log == [log_line(112, ""), log_line(111, ""), log_line(110, "4"), log_line(102, ""),
                   log_line(101, ""), log_line(100, "5")], log


# Single requests: (method, path, params, body, rules, status, reply body or None, log).
def single_cases():
    S = lambda s, luid=None: u8(s) + (u32(luid) if luid is not None else b"")
    C = CARD.encode()
    cases = []
    # contacts/info
    cases += [
        ("get", "m-obex/contacts/info", S(1), None, [{"op": 53, "reply": "0\n.\n"}], 0,
         u16(*[0xFFFF] * 13) if False else b"".join(u16(v) for v in [0xFFFF] * 13 + [1] + [0xFFFF] * 12 + [0, 1902, 2037]),
         [log_line(53, "")]),
        ("get", "m-obex/contacts/info", S(2), None,
         [{"op": 11, "reply": "0\n300\n1\n2\n3\n4\n5\n6\n7\n.\n"}], 0,
         u8(300 & 0xFF) + b"".join(u16(v) for v in range(1, 7)) + u8(7), [log_line(11, "")]),
        ("get", "m-obex/contacts/info", S(5), None, [{"op": 182, "reply": "1\n.\n"}], 1, b"", [log_line(182, "")]),
        ("get", "m-obex/contacts/info", S(3), None, [], 1, b"", []),
        ("get", "m-obex/contacts/info", b"", None, [], 1, b"", []),
    ]
    # counts
    ten = "".join("%d\n" % (i * 11) for i in range(1, 11))
    cases += [
        ("get", "m-obex/contacts/count", S(1), None, [{"op": 71, "reply": "0\n250\n.\n"}], 0, u32(65535, 250),
         [log_line(71, "")]),
        ("get", "m-obex/system/backup/contacts/count", S(1), None, [{"op": 71, "reply": "0\n3\n.\n"}], 0,
         u32(65535, 3), [log_line(71, "")]),
        ("get", "m-obex/contacts/count", S(2), None, [{"op": 12, "reply": "0\n" + ten + ".\n"}], 0,
         u32(*[i * 11 for i in range(1, 11)]), [log_line(12, "")]),
        ("get", "m-obex/contacts/count", S(5), None, [{"op": 183, "reply": "0\n1\n.\n"}], 1, b"",
         [log_line(183, "")]),
        ("get", "m-obex/contacts/count", S(17), None, [], 1, b"", []),
        ("get", "m-obex/contacts/load", S(4) + u16(0), None, [], 1, b"", []),
        ("get", "m-obex/contacts/load", S(1) + u16(0), None, [{"op": 71, "reply": "0\n0\n.\n"}], 0, b"",
         [log_line(71, "")]),
        ("get", "m-obex/contacts/load", S(1) + u16(0), None,
         [{"op": 71, "reply": "0\n2\n.\n"}, {"op": 72, "reply": "2\n.\n"}], 1, b"", [log_line(71, ""), log_line(72, "")]),
        ("get", "m-obex/contacts/load", S(17) + u16(0), None,
         [{"op": 71, "reply": "0\n1\n.\n"}, {"op": 72, "reply": list_reply([8])}, {"op": 75, "reply": "0\nP\n.\n"}],
         0, u32(8, 1) + b"P", [log_line(71, ""), log_line(72, ""), log_line(75, "8")]),
    ]
    # read
    cases += [
        ("get", "m-obex/contacts/read", S(1, 77), None, [{"op": 70, "reply": "0\n%s\n.\n" % CARD}], 0,
         CARD.encode().rstrip(b"\n") if False else CARD.encode(), [log_line(70, "77")]),
        ("get", "m-obex/contacts/read", S(2, 4), None, [{"op": 80, "reply": "0\nSIM\n.\n"}], 0, b"SIM",
         [log_line(80, "4")]),
        ("get", "m-obex/contacts/read", S(5, 4), None, [{"op": 83, "reply": "2\n\n.\n"}], 3, b"",
         [log_line(83, "4")]),
        ("get", "m-obex/contacts/read", S(17, 4), None, [], 1, b"", []),
        ("get", "m-obex/contacts/read", S(1), None, [], 1, b"", []),
    ]
    # create
    for storage, op in ((1, 40), (2, 15), (5, 186)):
        for reply, status, body in (("0\n91\n.\n", 0, u32(91)), ("7\n.\n", 15, b""), ("1\n.\n", 7, b"")):
            cases.append(("put", "m-obex/contacts/create", S(storage, 0), C, [{"op": op, "reply": reply}], status,
                          body, [log_line(op, CARD)]))
    cases.append(("put", "m-obex/contacts/create", S(17, 0), C, [], 1, b"", []))
    # write, delete, deleteall
    cases += [
        ("put", "m-obex/contacts/write", S(1, 9), C, [{"op": 41, "reply": "0\n.\n"}], 0, b"",
         [log_line(41, "9" + CARD)]),
        ("put", "m-obex/contacts/write", S(1, 9), C, [{"op": 41, "reply": "5\n.\n"}], 4, b"",
         [log_line(41, "9" + CARD)]),
        ("put", "m-obex/contacts/write", S(1, 9), C, [{"op": 41, "reply": "3\n.\n"}], 7, b"",
         [log_line(41, "9" + CARD)]),
        ("put", "m-obex/contacts/delete", S(1, 9), None, [{"op": 42, "reply": "0\n.\n"}], 0, b"",
         [log_line(42, "9")]),
        ("put", "m-obex/contacts/delete", S(1, 9), None, [{"op": 42, "reply": "5\n.\n"}], 4, b"",
         [log_line(42, "9")]),
        ("put", "m-obex/contacts/delete", S(1, 9), None, [{"op": 42, "reply": "1\n.\n"}], 3, b"",
         [log_line(42, "9")]),
        ("put", "m-obex/contacts/delete", S(2, 9), None, [{"op": 17, "reply": "5\n.\n"}], 3, b"",
         [log_line(17, "9")]),
        ("put", "m-obex/contacts/delete", S(5, 9), None, [{"op": 188, "reply": "0\n.\n"}], 0, b"",
         [log_line(188, "9")]),
        ("put", "m-obex/contacts/deleteall", S(1), None,
         [{"op": 72, "reply": list_reply([10, 11])}, {"op": 42, "args": "11", "reply": "1\n.\n"}], 1, b"",
         [log_line(72, ""), log_line(42, "10"), log_line(42, "11")]),
        ("put", "m-obex/contacts/deleteall", S(1), None, [{"op": 72, "reply": list_reply([10])}], 0, b"",
         [log_line(72, ""), log_line(42, "10")]),
    ]
    # batches: joins with "--", LUID lists
    three = (CARD * 3 + "trailer").encode()
    joined = CARD.rstrip("\r\n") + "--" + CARD.rstrip("\r\n") + "--" + CARD.rstrip("\r\n")
    cases += [
        ("put", "m-obex/contacts/batch_create", S(1), u32(3, 501, 502, 503) + three,
         [{"op": 58, "reply": "0\n11,12,13,\n.\n"}], 0, u32(3, 501, 11, 502, 12, 503, 13), [log_line(58, joined)]),
        ("put", "m-obex/contacts/batch_create", S(1), u32(3, 501, 502, 503) + three,
         [{"op": 58, "reply": "3\n.\n"}], 6, b"", [log_line(58, joined)]),
        ("put", "m-obex/contacts/batch_create", S(1), u32(3, 501, 502, 503) + three,
         [{"op": 58, "reply": "7\n.\n"}], 15, b"", [log_line(58, joined)]),
        # a count larger than the body holds: refused before anything is made
        ("put", "m-obex/contacts/batch_create", S(1), u32(0x40000000, 1), [], 1, b"", []),
        ("put", "m-obex/contacts/batch_write", S(1), u32(2, 5000, 6000) + b"AB",
         [{"op": 64, "reply": "0\n5,6,\n.\n"}], 0, u32(2, 5, 5, 6, 6), [log_line(64, "5000,6000,AB")]),
        ("put", "m-obex/contacts/batch_write", S(1), u32(2, 5000, 6000) + b"AB",
         [{"op": 64, "reply": "7\n.\n"}], 0, b"", [log_line(64, "5000,6000,AB")]),
        ("put", "m-obex/contacts/batch_write", S(1), u32(9, 1), [], 1, b"", []),
        ("put", "m-obex/contacts/batch_delete", S(1), u32(3, 1, 2, 3), [{"op": 59, "reply": "0\n.\n"}], 0, b"",
         [log_line(59, "1,2,3,")]),
        ("put", "m-obex/contacts/batch_delete", S(1), u32(1, 1), [{"op": 59, "reply": "5\n.\n"}], 4, b"",
         [log_line(59, "1,")]),
        ("put", "m-obex/contacts/batch_delete", S(1), u32(1, 1), [{"op": 59, "reply": "1\n.\n"}], 3, b"",
         [log_line(59, "1,")]),
        ("put", "m-obex/contacts/batch_delete", S(1), u32(0xFFFFFFFF), [], 1, b"", []),
        ("put", "m-obex/contacts/start_session", None, None, [], 0, b"", []),
        ("put", "m-obex/contacts/end_session", None, None, [], 0, b"", []),
    ]
    # the unsafe text: refused before it reaches the companion
    cases.append(("put", "m-obex/contacts/create", S(1, 0), b"BEGIN:VCARD\r\n\n041X", [], 7, b"", []))
    # sync
    cases += [
        ("get", "m-obex/contacts/sync/getid", S(1), None,
         [{"op": 400, "reply": "0\nABC\n.\n"}, {"op": 408, "reply": "0\n200\n.\n"},
          {"op": 406, "reply": "0\n100\n.\n"}], 0, b"\x00ABC",
         [log_line(400, "1"), log_line(408, ""), log_line(406, ""), log_line(403, "0"), log_line(401, "")]),
        ("get", "m-obex/contacts/sync/getid", S(1), None,
         [{"op": 400, "reply": "0\n0\n.\n"}, {"op": 408, "reply": "0\n2\n.\n"}, {"op": 406, "reply": "0\n1\n.\n"}],
         0, b"\x01\x00", [log_line(400, "1"), log_line(408, ""), log_line(406, "")]),
        ("get", "m-obex/contacts/sync/getid", S(1), None, [{"op": 400, "reply": "1\n.\n"}], 1, b"",
         [log_line(400, "1")]),
        ("get", "m-obex/contacts/sync/getid", S(2), None, [], 1, b"", []),
        ("put", "m-obex/contacts/sync/setid", S(1), b"ID42", [], 0, b"", [log_line(401, "ID42"), log_line(404, "")]),
        ("put", "m-obex/contacts/sync/setid", S(1), b"0", [{"op": 404, "reply": "5\n.\n"}], 1, b"",
         [log_line(401, ""), log_line(404, "")]),
        ("put", "m-obex/contacts/sync/setid", S(1), b"X", [{"op": 401, "reply": "1\n.\n"}], 1, b"",
         [log_line(401, "X")]),
        ("put", "m-obex/contacts/sync/setid", S(5), b"X", [], 1, b"", []),
        ("get", "m-obex/contacts/sync/count", S(1) + u8(0) + u8(0), None, [{"op": 407, "reply": "0\n4\n.\n"}], 0,
         u32(4), [log_line(407, "")]),
        ("get", "m-obex/contacts/sync/count", S(1) + u8(1) + u8(2), None, [{"op": 406, "reply": "0\n6\n.\n"}], 0,
         u32(6), [log_line(406, "")]),
        ("get", "m-obex/contacts/sync/count", S(1) + u8(1) + u8(1), None, [], 1, b"", []),
        ("get", "m-obex/contacts/sync/count", S(1) + u8(2) + u8(0), None, [], 1, b"", []),
        ("get", "m-obex/contacts/sync/load", S(1) + u8(3) + u8(0) + u16(0), None, [], 1, b"", []),
        ("get", "m-obex/contacts/sync/load", S(1) + u8(1) + u8(2) + u16(0), None,
         [{"op": 406, "reply": "0\n3\n.\n"}, {"op": 412, "reply": list_reply([4, 5, 6])}], 0, u32(4, 5, 6),
         [log_line(406, ""), log_line(412, "")]),
        ("get", "m-obex/contacts/sync/load", S(1) + u8(0) + u8(0) + u16(0), None,
         [{"op": 407, "reply": "0\n1\n.\n"}, {"op": 409, "reply": list_reply([4])}, {"op": 150, "reply": "0\nG\n.\n"}],
         0, u32(4, 1) + b"G", [log_line(407, ""), log_line(409, ""), log_line(150, "4")]),
        ("get", "m-obex/contacts/sync/load", S(1) + u8(1) + u8(0) + u16(0), None,
         [{"op": 405, "reply": "0\n1\n.\n"}, {"op": 411, "reply": list_reply([4])}, {"op": 70, "reply": "0\nC\n.\n"}],
         0, u32(4, 1) + b"C", [log_line(405, ""), log_line(411, ""), log_line(70, "4")]),
        ("get", "m-obex/contacts/sync/load", S(1) + u8(0) + u8(2) + u16(0), None,
         [{"op": 408, "reply": "0\n1\n.\n"}, {"op": 410, "reply": list_reply([4])}], 0, u32(4),
         [log_line(408, ""), log_line(410, "")]),
    ]
    # groups
    cases += [
        ("get", "m-obex/group/info", None, None, [], 0, u16(0xFFFF) + u16(0xFFFF), []),
        ("get", "m-obex/calendar/group/info", None, None, [], 0, u16(0xFFFF) + u16(0xFFFF), []),
        ("get", "m-obex/group/count", None, None, [{"op": 151, "reply": "0\n8\n.\n"}], 0, u32(65535, 8),
         [log_line(151, "")]),
        ("get", "m-obex/group/read", u32(3), None, [{"op": 150, "reply": "0\nGRP\n.\n"}], 0, b"GRP",
         [log_line(150, "3")]),
        ("get", "m-obex/group/read", u32(3), None, [{"op": 150, "reply": "1\n\n.\n"}], 3, b"", [log_line(150, "3")]),
        ("put", "m-obex/group/create", u32(0), b"G1", [{"op": 60, "reply": "0\n12\n.\n"}], 0, u32(12),
         [log_line(60, "G1")]),
        ("put", "m-obex/group/create", u32(0), b"G1", [{"op": 60, "reply": "7\n.\n"}], 0, b"", [log_line(60, "G1")]),
        ("put", "m-obex/group/create", u32(0), b"G1", [{"op": 60, "reply": "1\n.\n"}], 7, b"", [log_line(60, "G1")]),
        ("put", "m-obex/group/write", u32(12), b"G2", [{"op": 61, "reply": "0\n.\n"}], 0, b"", [log_line(61, "12G2")]),
        ("put", "m-obex/group/write", u32(12), b"G2", [{"op": 61, "reply": "5\n.\n"}], 7, b"",
         [log_line(61, "12G2")]),
        ("put", "m-obex/group/delete", u32(12), None, [{"op": 62, "reply": "5\n.\n"}], 4, b"", [log_line(62, "12")]),
        ("put", "m-obex/group/delete", u32(12), None, [{"op": 62, "reply": "1\n.\n"}], 3, b"", [log_line(62, "12")]),
        ("put", "m-obex/group/delete", None, None, [], 1, b"", []),
    ]
    return cases


def calendar_cases():
    T = lambda t, luid=None: u8(t) + (u32(luid) if luid is not None else b"")
    V = VCAL.encode()
    info = bytearray(178)
    info[0:2] = b"\x01\x07"
    info[32:34] = b"\x01\x07"
    info[64:74] = b"".join(u16(v) for v in (0xFFFF, 0xFFFF, 0xFFFF, 1902, 2037))
    info[74] = 65
    info[76:78] = u16(540)
    info_memo = bytearray(info)
    info_memo[2] = info_memo[34] = 8
    cases = [
        ("get", "m-obex/calendar/info", None, None, [], 0, bytes(info), [log_line(520, "")]),
        ("get", "m-obex/calendar/info", None, None, [{"op": 520, "reply": "0\n1\n.\n"}], 0, bytes(info_memo),
         [log_line(520, "")]),
        ("get", "m-obex/calendar/count", T(255), None,
         [{"op": 93, "reply": "0\n.\n"}, {"op": 91, "reply": "0\n4\n.\n"}, {"op": 112, "reply": "0\n5\n.\n"}], 0,
         u32(65535, 4, 65535, 5), [log_line(520, ""), log_line(93, ""), log_line(91, ""), log_line(112, "")]),
        ("get", "m-obex/calendar/count", T(255), None,
         [{"op": 520, "reply": "0\n1\n.\n"}, {"op": 102, "reply": "0\n6\n.\n"}], 0,
         u32(65535, 0, 65535, 0, 65535, 6),
         [log_line(520, ""), log_line(93, ""), log_line(91, ""), log_line(112, ""), log_line(102, "")]),
        ("get", "m-obex/calendar/count", T(1), None, [{"op": 93, "reply": "6\n.\n"}], 15, b"",
         [log_line(93, ""), log_line(91, "")]),
        ("get", "m-obex/system/backup/calendar/count", T(7), None, [{"op": 112, "reply": "0\n2\n.\n"}], 0,
         u32(65535, 2), [log_line(112, "")]),
        ("get", "m-obex/calendar/count", T(3), None, [], 1, b"", []),
        ("get", "m-obex/calendar/read", T(1, 5), None, [{"op": 90, "reply": "0\n%s\n.\n" % VCAL}], 0, V,
         [log_line(90, "5")]),
        ("get", "m-obex/calendar/read", T(7, 5), None, [{"op": 110, "reply": "1\n\n.\n"}], 3, b"",
         [log_line(110, "5")]),
        ("get", "m-obex/calendar/read", T(8, 5), None, [{"op": 100, "reply": "0\nN\n.\n"}], 0, b"N",
         [log_line(100, "5")]),
        ("get", "m-obex/calendar/read", T(3, 5), None, [], 1, b"", []),
        ("get", "m-obex/calendar/group/count", None, None, [{"op": 156, "reply": "0\n3\n.\n"}], 0, u32(65535, 3),
         [log_line(156, "")]),
        ("get", "m-obex/calendar/group/read", u32(4), None, [{"op": 155, "reply": "0\nCG\n.\n"}], 0, b"CG",
         [log_line(155, "4")]),
        ("get", "m-obex/todogroup/count", None, None, [{"op": 163, "reply": "0\n2\n.\n"}], 0, u32(65535, 2),
         [log_line(163, "")]),
        ("get", "m-obex/todogroup/read", u32(4), None, [{"op": 162, "reply": "2\n\n.\n"}], 3, b"",
         [log_line(162, "4")]),
        ("get", "m-obex/tavnote/count", None, None, [{"op": 435, "reply": "0\n9\n.\n"}], 0, u32(65535, 9),
         [log_line(435, "")]),
    ]
    # create by type, and the status table
    for t, op in ((1, 43), (7, 46), (8, 49)):
        cases.append(("put", "m-obex/calendar/create", T(t), V, [{"op": op, "reply": "0\n44\n.\n"}], 0, u32(44),
                      [log_line(op, VCAL)]))
    cases += [
        ("put", "m-obex/calendar/create", T(1), V, [{"op": 43, "reply": "7\n.\n"}], 15, b"", [log_line(43, VCAL)]),
        ("put", "m-obex/calendar/create", T(1), V, [{"op": 43, "reply": "1\n.\n"}], 1, b"", [log_line(43, VCAL)]),
        ("put", "m-obex/calendar/create", T(7), V, [{"op": 46, "reply": "7\n.\n"}], 1, b"", [log_line(46, VCAL)]),
        ("put", "m-obex/calendar/create", T(3), V, [], 0, u32(0), []),
        ("put", "m-obex/calendar/write", T(1, 6), V, [{"op": 44, "reply": "5\n.\n"}], 4, b"",
         [log_line(44, "6" + VCAL)]),
        ("put", "m-obex/calendar/write", T(7, 6), V, [{"op": 47, "reply": "5\n.\n"}], 7, b"",
         [log_line(47, "6" + VCAL)]),
        ("put", "m-obex/calendar/write", T(8, 6), V, [{"op": 50, "reply": "0\n.\n"}], 0, b"",
         [log_line(50, "6" + VCAL)]),
        ("put", "m-obex/calendar/write", T(9, 6), V, [], 1, b"", []),
        ("put", "m-obex/calendar/delete", T(1, 6), None, [{"op": 45, "reply": "5\n.\n"}], 4, b"", [log_line(45, "6")]),
        ("put", "m-obex/calendar/delete", T(7, 6), None, [{"op": 48, "reply": "1\n.\n"}], 1, b"", [log_line(48, "6")]),
        ("put", "m-obex/calendar/delete", T(8, 6), None, [{"op": 51, "reply": "0\n.\n"}], 0, b"", [log_line(51, "6")]),
        ("put", "m-obex/calendar/delete", T(0, 6), None, [], 1, b"", []),
        ("put", "m-obex/calendar/deleteall", T(7), None,
         [{"op": 111, "reply": list_reply([1, 2])}, {"op": 48, "args": "1", "reply": "1\n.\n"}], 1, b"",
         [log_line(111, ""), log_line(48, "1"), log_line(48, "2")]),
        ("put", "m-obex/calendar/deleteall", T(8), None, [{"op": 101, "reply": list_reply([])}], 0, b"",
         [log_line(101, "")]),
        ("put", "m-obex/calendar/deleteall", T(2), None, [], 1, b"", []),
        ("put", "m-obex/calendar/group/create", u32(0), V, [{"op": 158, "reply": "0\n3\n.\n"}], 0, u32(3),
         [log_line(158, VCAL)]),
        ("put", "m-obex/calendar/group/create", u32(0), V, [{"op": 158, "reply": "7\n.\n"}], 15, b"",
         [log_line(158, VCAL)]),
        ("put", "m-obex/calendar/group/write", u32(3), V, [{"op": 159, "reply": "5\n.\n"}], 4, b"",
         [log_line(159, "3" + VCAL)]),
        ("put", "m-obex/calendar/group/delete", u32(3), None, [{"op": 160, "reply": "1\n.\n"}], 1, b"",
         [log_line(160, "3")]),
        ("put", "m-obex/todogroup/create", u32(0), V, [{"op": 165, "reply": "1\n.\n"}], 1, b"",
         [log_line(165, VCAL)]),
        ("put", "m-obex/todogroup/write", u32(3), V, [{"op": 166, "reply": "1\n.\n"}], 7, b"",
         [log_line(166, "3" + VCAL)]),
        ("put", "m-obex/todogroup/delete", u32(3), None, [{"op": 167, "reply": "5\n.\n"}], 4, b"",
         [log_line(167, "3")]),
        ("put", "m-obex/tavnote/create", None, b"MEMO", [{"op": 438, "reply": "0\n70\n.\n"}], 0, u32(70),
         [log_line(438, "MEMO")]),
        ("put", "m-obex/tavnote/create", None, b"MEMO", [{"op": 438, "reply": "9\n.\n"}], 2, b"",
         [log_line(438, "MEMO")]),
        ("put", "m-obex/tavnote/create", None, b"MEMO", [{"op": 438, "reply": "7\n.\n"}], 15, b"",
         [log_line(438, "MEMO")]),
        ("put", "m-obex/tavnote/write", u32(70), b"M2", [{"op": 439, "reply": "5\n.\n"}], 7, b"",
         [log_line(439, "70M2")]),
        ("put", "m-obex/tavnote/delete", u32(70), None, [{"op": 440, "reply": "5\n.\n"}], 4, b"",
         [log_line(440, "70")]),
        ("put", "m-obex/tavnote/finish", None, None, [], 0, b"", [log_line(441, "")]),
        ("put", "m-obex/tavnote/finish", None, None, [{"op": 441, "reply": "2\n.\n"}], 1, b"", [log_line(441, "")]),
        ("put", "m-obex/calendar/start_session", T(1), u32(12, 1, 30), [], 0, b"", [log_line(181, "00000012")]),
        ("put", "m-obex/calendar/start_session", T(1), u32(12, 1, 30), [{"op": 181, "reply": "1\n.\n"}], 1, b"",
         [log_line(181, "00000012")]),
        ("put", "m-obex/calendar/end_session", T(1), u32(12), [], 0, b"", []),
    ]
    # batches with a type byte per item
    item = lambda t, text: u8(t) + text.encode()
    cases += [
        ("put", "m-obex/calendar/batch_create", T(255), u32(3, 901, 902, 903) + item(1, VCAL) + item(7, VCAL) +
         item(8, VCAL),
         [{"op": 43, "reply": "0\n1\n.\n"}, {"op": 46, "reply": "0\n2\n.\n"}, {"op": 49, "reply": "0\n3\n.\n"}], 0,
         u32(3, 901, 1, 902, 2, 903, 3), [log_line(43, VCAL), log_line(46, VCAL), log_line(49, VCAL)]),
        ("put", "m-obex/calendar/batch_create", T(255), u32(2, 901, 902) + item(3, VCAL) + item(1, VCAL),
         [{"op": 43, "reply": "0\n5\n.\n"}], 0, u32(2, 901, 0, 902, 5), [log_line(43, VCAL)]),
        ("put", "m-obex/calendar/batch_create", T(1), u32(2, 901, 902) + item(7, VCAL) + item(7, VCAL),
         [{"op": 43, "reply": "0\n5\n.\n", "count": 1}, {"op": 43, "reply": "1\n.\n"}], 1, b"",
         [log_line(43, VCAL), log_line(43, VCAL)]),
        ("put", "m-obex/calendar/batch_create", T(1), u32(1000, 1), [], 1, b"", []),
        ("put", "m-obex/calendar/batch_write", T(255), u32(2, 31, 32) + item(7, VCAL) + item(8, VCAL),
         [{"op": 47, "reply": "0\n.\n"}, {"op": 50, "reply": "0\n.\n"}], 0, u32(2, 31, 31, 32, 32),
         [log_line(47, "31" + VCAL), log_line(50, "32" + VCAL)]),
        ("put", "m-obex/calendar/batch_write", T(255), u32(2, 31, 32) + item(3, VCAL) + item(8, VCAL), [], 1, b"",
         []),
        ("put", "m-obex/calendar/batch_write", T(1), u32(1, 31) + item(1, VCAL), [{"op": 44, "reply": "5\n.\n"}], 0,
         b"", [log_line(44, "31" + VCAL)]),
        ("put", "m-obex/calendar/batch_delete", T(255), u32(2) + u8(1) + u32(41) + u8(3) + u32(42), [], 1, b"",
         [log_line(45, "41")]),
        ("put", "m-obex/calendar/batch_delete", T(255), u32(2) + u8(7) + u32(41) + u8(8) + u32(42),
         [{"op": 51, "reply": "5\n.\n"}], 4, b"", [log_line(48, "41"), log_line(51, "42")]),
        ("put", "m-obex/calendar/batch_delete", T(255), u32(3) + u8(7) + u32(41), [], 1, b"", []),
    ]
    return cases


def run_singles(rig, cases):
    for method, path, params, body, rules, status, reply, log in cases:
        res, got_log = rig.session(rules, [(method, path, params, body)])
        st, got_body, n, digest = res[0]
        where = (method, path, params and params.hex(), rules)
        assert st == status, (where, st, status)
        if method == "get":
            assert got_body == reply, (where, got_body[:200], reply[:200])
        else:
            assert n == len(reply) and digest == md5(reply), (where, n, len(reply))
        assert got_log == log, (where, got_log, log)


def test_store():
    """The fake's store mode: what the PC adds, replaces and deletes stays, and
    later loads serve it."""
    os.makedirs(WORK, exist_ok=True)
    path = os.path.join(WORK, "store.json")
    card = lambda name: "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:%s\r\nEND:VCARD" % name
    with open(path, "w") as f:
        json.dump({"kinds": {"contacts": {"1": card("Ann"), "2": card("Bob")}, "memos": {"3": "first memo"},
                             "calendar": {"4": VCAL}},
                   "accounts": ["ACCOUNT:mail"], "next_luid": 10}, f)
    rig = Rig(store=path)
    try:
        cal_item = lambda t, text: u8(t) + text.encode()
        res, log = rig.session([], [
            ("get", "m-obex/contacts/load", u8(1) + u16(0), None),
            ("put", "m-obex/contacts/create", u8(1) + u32(0), card("Cy").encode()),
            ("put", "m-obex/contacts/write", u8(1) + u32(2), card("Bob B").encode()),
            ("put", "m-obex/contacts/delete", u8(1) + u32(1), None),
            ("put", "m-obex/contacts/batch_create", u8(1),
             u32(2, 71, 72) + (card("Di") + "\r\n" + card("Ed") + "\r\n").encode()),
            ("put", "m-obex/contacts/batch_delete", u8(1), u32(1, 11)),
            ("put", "m-obex/calendar/batch_create", u8(255), u32(2, 81, 82) + cal_item(7, VCAL) + cal_item(8, VCAL)),
            ("put", "m-obex/tavnote/create", None, b"second memo"),
            ("get", "m-obex/tavnote/load", u16(0), None),
            ("get", "m-obex/tavnote/load", u16(1), None),
            ("put", "m-obex/group/create", u32(0), card("Team").encode()),
            ("get", "m-obex/group/load", u16(0), None),
            ("get", "m-obex/account/load", u16(0), None),
            ("get", "m-obex/contacts/load", u8(1) + u16(0), None),
            ("get", "m-obex/calendar/count", u8(255), None),
        ])
        assert [r[0] for r in res] == [0] * 8 + [2, 0, 0, 0, 0, 0, 0], [r[0] for r in res]
        assert [(i, t.decode()) for i, t in items(res[0][1])] == [(1, card("Ann")), (2, card("Bob"))]
        assert res[1][2:] == (4, md5(u32(10))), res[1]
        assert res[4][2:] == (20, md5(u32(2, 71, 11, 72, 12))), res[4]
        assert res[6][2:] == (20, md5(u32(2, 81, 13, 82, 14))), res[6]
        assert items(res[8][1]) + items(res[9][1]) == [(3, b"first memo"), (15, b"second memo")]
        assert items(res[11][1]) == [(16, card("Team").encode())]
        assert items(res[12][1]) == [(1, b"ACCOUNT:phone"), (2, b"ACCOUNT:mail")]
        assert [(i, t.decode()) for i, t in items(res[13][1])] == [(2, card("Bob B")), (10, card("Cy")),
                                                                   (12, card("Ed"))]
        # appointments, tasks and (the store holds notes) notes
        assert res[14][1] == u32(65535, 1, 65535, 1, 65535, 1), res[14][1].hex()
        kept = json.load(open(path))["kinds"]
        assert kept["contacts"] == {"2": card("Bob B"), "10": card("Cy"), "12": card("Ed")}, kept["contacts"]
        assert kept["tasks"] == {"13": VCAL} and kept["notes"] == {"14": VCAL}, kept
        assert kept["memos"] == {"3": "first memo", "15": "second memo"}
    finally:
        rig.close()


def main():
    test_store()
    rig = Rig()
    try:
        run_singles(rig, single_cases())
        run_singles(rig, calendar_cases())
        test_contact_load(rig)
        test_companion_closes_mid_load(rig)
        test_group_loads(rig)
        test_calendar_loads(rig)
        assert rig.daemon.poll() is None, "pcsyncd ended"
        log = rig.stop_daemon()
        for mark in SANITIZER_MARKS:
            assert mark not in log, log[log.index(mark) - 200:][:3000]
    finally:
        rig.close()
    print("pim over obex: ok")


if __name__ == "__main__":
    main()
