#!/usr/bin/python3
"""The "m-obex/sms/" requests of pcsyncd over obex-client (libopenobex, MTP
serial link) against the fake companion: typed elements, paged loads with
their forced Continue packets, and the record texts in the fake's log.

usage: messages.py PCSYNCD OBEX_CLIENT FAKE_COMPANION WORKDIR"""
import json
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pim  # noqa: E402  (the rig: fake companion, pcsyncd, one session a call)

R = "\r\r\n"
T_LOC, T_USED, T_TOTAL18, T_TOTAL = 0x81080202, 0x8108021e, 0x8108021f, 0x81080220
T_MARK, T_ID, T_BODY, T_V2 = 0x81020218, 0x81080201, 0x81010221, 0x81080222
T_A205, T_A206, T_TIME, T_RES, T_FORMER = 0x81010205, 0x81010206, 0x81080209, 0x81080210, 0x8108020a
T_PHONE, T_V9, T_CONT = 0x81020201, 0x81020306, 0x81027f04
T_BCOUNT, T_BOWN, T_BRES = 0x81080211, 0x81080212, 0x81080213


def el(tag, value):
    kind = (tag >> 16) & 0xFF
    if kind == 0x08:
        return struct.pack(">II", tag, value)
    if kind == 0x02:
        return struct.pack(">IB", tag, value)
    if kind == 0x00:
        return struct.pack(">II", tag, len(value)) + value
    data = value.encode("latin-1") if isinstance(value, str) else value
    return struct.pack(">IIH", tag, len(data) + 3, 2) + data + b"\0"


def parse(data):
    """[(tag, value)] of element bytes."""
    out, at = [], 0
    while at < len(data):
        tag = struct.unpack_from(">I", data, at)[0]
        kind = (tag >> 16) & 0xFF
        if tag == 0x81081209 or kind == 0x02:
            out.append((tag, data[at + 4]))
            at += 5
        elif kind == 0x08:
            out.append((tag, struct.unpack_from(">I", data, at + 4)[0]))
            at += 8
        elif kind == 0x00:
            n = struct.unpack_from(">I", data, at + 4)[0]
            out.append((tag, bytes(data[at + 8:at + 8 + n])))
            at += 8 + n
        else:
            n = struct.unpack_from(">I", data, at + 4)[0]
            assert data[at + 8:at + 10] == b"\0\2" and data[at + 8 + n - 1] == 0
            out.append((tag, data[at + 10:at + 8 + n - 1].decode("latin-1")))
            at += 8 + n
    assert at == len(data)
    return out


def records(data):
    """The load reply's records, each a dict tag -> value."""
    recs = []
    for tag, v in parse(data):
        if tag == T_MARK:
            recs.append({})
        recs[-1][tag] = v
    return recs


class Rig(pim.Rig):
    def run(self, rules, requests, mtu=65535, dump=None):
        """requests: (method, path, params bytes or None, body bytes); returns
        [(code, params bytes or None, body)] and the fake's log."""
        self.rules(rules)
        self.take_log()
        steps, outs = ["connect"], []
        for method, path, params, body in requests:
            self.n += 1
            out = os.path.join(pim.WORK, "m%d.bin" % self.n)
            if os.path.exists(out):
                os.unlink(out)
            step = "%s %s" % (method, path)
            if params is not None:
                step += " params=" + params.hex()
            if method == "put":
                bf = os.path.join(pim.WORK, "mb%d.bin" % self.n)
                with open(bf, "wb") as f:
                    f.write(body or b"")
                step += " body=" + bf
            else:
                step += " out=" + out
            steps.append(step)
            outs.append(out)
        steps.append("disconnect")
        extra = ["--hexdump", dump] if dump else []
        r = subprocess.run([pim.CLIENT, "--mtp", self.mtp, "--mtu", str(mtu), "--idle", "60"] + extra + steps,
                           capture_output=True, text=True, timeout=300, env=pim.CLIENT_ENV)
        assert r.returncode == 0, (requests, r.stdout, r.stderr)
        lines = r.stdout.splitlines()
        assert len(lines) == len(steps), lines
        results = []
        for (method, _, _, _), line, out in zip(requests, lines[1:-1], outs):
            words = dict(w.split("=", 1) for w in line.split(" ")[2:] if "=" in w)
            params = None if words["params"] == "-" else bytes.fromhex(words["params"])
            body = open(out, "rb").read() if method == "get" and os.path.exists(out) else b""
            results.append((line.split(" ")[1], params, body))
        return results, self.take_log()

    def one(self, rules, method, path, params=None, body=None, **kw):
        res, log = self.run(rules, [(method, path, params, body)], **kw)
        return res[0][1], res[0][2], log


def err(n):
    return b"ERROR:%d" % n


def logged(op, args):
    return pim.log_line(op, args)


def table(title, header, rows):
    print(title)
    print("  " + " | ".join(header))
    for row in rows:
        print("  " + " | ".join(str(c) for c in row))


def test_info_and_counts(rig):
    params, body, log = rig.one([], "get", "m-obex/sms/info")
    got = parse(body)
    table("sms/info", ("tag", "value"), [("0x%08x" % t, v) for t, v in got])
    assert got == [(0x81020107, 2), (0x81020219, 1), (0x8102021a, 1), (0x8102021b, 0), (0x8102021c, 0),
                   (0x8102021d, 0), (0x81081209, 0), (0x81020224, 1), (0x8102021e, 1)]
    assert len(body) == 8 * 5 + 5 and params is None and log == []

    rules = [{"op": op, "reply": "0\n%d\n.\n" % n} for op, n in ((121, 11), (120, 12), (122, 13), (123, 14))]
    rows = []
    for loc, op, used in ((None, 121, 11), (1, 121, 11), (2, 123, 14), (4, 122, 13), (8, 120, 12),
                          (3, 121, 11), (16, None, 0), (255, None, 0)):
        p = el(T_LOC, loc) if loc is not None else None
        params, body, log = rig.one(rules, "get", "m-obex/sms/count", p)
        total = T_TOTAL18 if loc in (1, 8) else T_TOTAL
        assert parse(body) == [(T_USED, used), (total, 1000)], (loc, parse(body))
        assert log == ([logged(op, "")] if op else []), (loc, log)
        rows.append((loc, op or "-", used, "0x%08x" % total))
    table("sms/count", ("location", "op", "used", "total tag (1000)"), rows)
    params, body, log = rig.one([{"op": 121, "reply": "0\n-1\n.\n"}], "get", "m-obex/sms/count", el(T_LOC, 1))
    assert params == err(1) and body == b"", (params, body)


def read_reply(body, v2, address, time_, reserved, box, former, phone, v9):
    return "0\n" + "".join("%s%s" % (f, R) for f in (body, v2, address, time_, reserved, box, former, phone, v9))


def test_address_order_and_record(rig):
    rows = []
    for loc, box, former, want206, want205 in ((1, 1, 0, "B", "A"), (8, 2, 0, "A", "B"), (2, 4, 0, "A", "B"),
                                                (4, 3, 0, "A", "B")):
        count_op = {1: 121, 2: 120, 3: 122, 4: 123}[box]
        list_op = {1: 127, 2: 126, 3: 128, 4: 129}[box]
        read_op = {1: 132, 2: 131, 3: 133, 4: 134}[box]
        rules = [{"op": count_op, "reply": "0\n1\n.\n"}, {"op": list_op, "reply": "0\n1\n777,\n.\n"},
                 {"op": read_op, "reply": read_reply("x\x01y\x02z", 9, "A,B", -5, 1, box, former, 1, 4)}]
        params, body, log = rig.one(rules, "get", "m-obex/sms/load", el(T_LOC, loc))
        assert log == [logged(count_op, ""), logged(list_op, ""), logged(read_op, "777")], log
        got = parse(body)
        want = [(T_MARK, 1), (T_ID, 777), (T_BODY, "x,y\rz"), (T_V2, 9), (T_A206, want206), (T_A205, want205),
                (T_TIME, 0xFFFFFFFB), (T_RES, 0xFFFFFFFB), (T_LOC, loc), (T_PHONE, 1), (T_V9, 4), (T_CONT, 3)]
        assert got == want, (loc, got)
        rows.append((loc, box, "A,B", want206, want205))
    # A single address: box 1 keeps it in 0x81010205, others in 0x81010206.
    for loc, box, tag in ((1, 1, T_A205), (8, 2, T_A206)):
        rules = [{"op": {1: 121, 2: 120}[box], "reply": "0\n1\n.\n"},
                 {"op": {1: 127, 2: 126}[box], "reply": "0\n1\n5,\n.\n"},
                 {"op": {1: 132, 2: 131}[box], "reply": read_reply("b", 0, "S", 1, 0, box, 0, 2, 0)}]
        _, body, _ = rig.one(rules, "get", "m-obex/sms/load", el(T_LOC, loc))
        rec = records(body)[0]
        assert rec.get(tag) == "S" and len([t for t in rec if t in (T_A205, T_A206)]) == 1, rec
        assert T_PHONE not in rec and T_RES not in rec, rec  # phone type 2 and no reservation: left out
        rows.append((loc, box, "S", "S" if tag == T_A206 else "-", "S" if tag == T_A205 else "-"))
    table("address order", ("location", "box", "field 3", "0x81010206", "0x81010205"), rows)


def dumped_packets(dump):
    packets, cur = [], None
    for line in open(dump):
        line = line.strip()
        if line in ("I", "O"):
            cur = [line, bytearray()]
            packets.append(cur)
        elif line:
            cur[1].extend(bytes.fromhex("".join(line.split()[1:])))
    return packets


def response_packets(dump):
    """The answers to our GET packets."""
    out, last = [], None
    for d, p in dumped_packets(dump):
        if d == "O":
            last = p[0] & 0x7F
        elif last == 0x03:
            out.append(p)
    return out


def packet_body(p):
    out, at = b"", 3
    while at < len(p):
        hid = p[at]
        if hid >> 6 in (0, 1):
            n = (p[at + 1] << 8) | p[at + 2]
            if hid in (0x48, 0x49):
                out += bytes(p[at + 3:at + n])
            at += n
        else:
            at += 2 if hid >> 6 == 2 else 5
    return out


def paged_load(rig, store_msgs, loc, mtu, dump_name):
    path = os.path.join(pim.WORK, "sms_store.json")
    box = {1: 1, 8: 2}[loc]
    data = json.load(open(path))
    data["sms"] = {str(box): {str(i): m for i, m in store_msgs.items()}}
    json.dump(data, open(path, "w"))
    rig.close()
    rig.store = path
    rig.start()
    dump = os.path.join(pim.WORK, dump_name)
    if os.path.exists(dump):
        os.unlink(dump)
    params, body, log = rig.one([], "get", "m-obex/sms/load", el(T_LOC, loc), mtu=mtu, dump=dump)
    # One page: the packets from one request of ours up to the next Continue/Success that ends a page.
    packets = response_packets(dump)
    return params, body, log, packets


def page_counts(packets, page_ends):
    """Records per page; a page ends at the packets indexed in page_ends."""
    counts, buf = [], b""
    for i, p in enumerate(packets):
        buf += packet_body(p)
        if i in page_ends:
            counts.append(len(records(buf)))
            buf = b""
    return counts


def test_paged_loads(rig):
    # 250 small messages: 100, 100, 50; one packet a page at this packet size.
    msgs = {500 + i: ["m%d" % i, "0", "+49%d" % i, str(1000 + i), "0", "1", "0", "0", "0"] for i in range(250)}
    path = os.path.join(pim.WORK, "sms_store.json")
    json.dump({}, open(path, "w"))
    params, body, log, packets = paged_load(rig, msgs, 1, 65535, "sms_load.dump")
    recs = records(body)
    assert [r[T_ID] for r in recs] == sorted(msgs), len(recs)
    assert [r[T_CONT] for r in recs] == [2] * 249 + [3]
    assert log[:2] == [logged(121, ""), logged(127, "")] and log[2:] == [logged(132, str(i)) for i in sorted(msgs)]
    codes = [p[0] for p in packets]
    counts = [len(records(packet_body(p))) for p in packets]
    table("load of 250 (packet size 65535)", ("packet", "code", "records", "last continuation byte"),
          [(i + 1, "0x%02X" % c, n, records(packet_body(p))[-1][T_CONT]) for i, (c, n, p) in
           enumerate(zip(codes, counts, packets))])
    assert codes == [0x90, 0x90, 0xA0] and counts == [100, 100, 50], (codes, counts)

    # Large bodies: the message that would reach the page limit waits for
    # the next page (one packet a page at these sizes).
    rows = []
    for mtu, size, pages in ((65535, 20000, [3, 2]), (7000, 3000, [2, 2, 1])):
        msgs = {600 + i: ["b" * size, "0", "+1", "1", "0", "1", "0", "0", "0"] for i in range(5)}
        params, body, log, packets = paged_load(rig, msgs, 1, mtu, "sms_big%d.dump" % mtu)
        recs = records(body)
        assert [r[T_ID] for r in recs] == sorted(msgs) and all(len(r[T_BODY]) == size for r in recs)
        counts = [len(records(packet_body(p))) for p in packets]
        codes = [p[0] for p in packets]
        assert counts == pages and codes == [0x90] * (len(pages) - 1) + [0xA0], (mtu, counts, codes)
        rows.append((mtu, 61440 if mtu >= 61440 else 7168, size, counts))
    table("large bodies", ("packet size", "page limit", "body bytes", "records a page"), rows)

    # A message that alone fills a page still goes (alone), and the load ends.
    msgs = {700: ["h" * 62000, "0", "+1", "1", "0", "1", "0", "0", "0"],
            701: ["s", "0", "+1", "1", "0", "1", "0", "0", "0"]}
    params, body, log, packets = paged_load(rig, msgs, 1, 65535, "sms_huge.dump")
    assert [r[T_ID] for r in records(body)] == [700, 701] and params is None


def test_create_modify_delete(rig):
    body = (el(T_LOC, 1) + el(T_BODY, "hi, there\nyou") + el(T_V2, 7) + el(T_A205, "+1,2") + el(T_A206, "+3")
            + el(T_A206, "+4 ignored") + el(T_TIME, 1700000000) + el(T_FORMER, 2) + el(T_RES, 5) + el(T_PHONE, 1)
            + el(T_V9, 9))
    rules = [{"op": 423, "reply": "0\n612\n.\n"}]
    params, _, log = rig.one(rules, "put", "m-obex/sms/create", body=body)
    want = "0" + R + R.join(["1", "hi\x01 there\x02you", "7", "+1\x012", "+3", "1700000000", "2", "5", "1",
                             "9"]) + R
    assert params == el(T_ID, 612) and log == [logged(423, want)], (params, log)
    print("create record text:")
    for ln in want.split(R):
        print("  %r" % ln)
    # Missing elements leave their lines empty; location 2 creates with 429.
    params, _, log = rig.one([{"op": 429, "reply": "0\n5\n.\n"}], "put", "m-obex/sms/create",
                             body=el(T_LOC, 2) + el(T_A205, "x"))
    assert log == [logged(429, "0" + R + R.join(["2", "", "", "x", "", "", "", "", "", ""]) + R)], log
    rows = []
    for status, code in (("4", 263), ("8", 260), ("3", 1), ("5", 1), ("9", 1)):
        params, _, _ = rig.one([{"op": 423, "reply": status + "\n.\n"}], "put", "m-obex/sms/create", body=body)
        assert params == err(code), (status, params)
        rows.append(("create", status, params.decode()))
    # Too long a record text is refused before anything is sent.
    params, _, log = rig.one(rules, "put", "m-obex/sms/create", body=el(T_LOC, 1) + el(T_BODY, "x" * 15400))
    assert params == err(1) and log == [], (params, log)
    # A text element shorter than its own header (L < 3) or beyond the body.
    for bad in (struct.pack(">IIH", T_BODY, 2, 2), struct.pack(">IIH", T_BODY, 50, 2) + b"abc\0"):
        params, _, log = rig.one(rules, "put", "m-obex/sms/create", body=el(T_LOC, 1) + bad)
        assert params == err(1) and log == [], (bad, params, log)

    mod = (el(T_LOC, 8) + el(T_ID, 33) + el(T_BODY, "new,\ntext") + el(T_A205, "+9") + el(T_A206, "+8")
           + el(T_TIME, 12) + el(T_FORMER, 4))
    params, _, log = rig.one([], "put", "m-obex/sms/modify", body=mod)
    want = "33" + R + R.join(["8", "33", "new\x01\x02text", "", "+9", "", "12d", "4"]) + R
    assert params == el(T_ID, 0) and log == [logged(421, want)], (params, log)
    print("replace record text (no 0x81080222):")
    for ln in want.split(R):
        print("  %r" % ln)
    for status, code in (("5", 259), ("4", 263), ("8", 260), ("3", 1)):
        params, _, _ = rig.one([{"op": 421, "reply": status + "\n.\n"}], "put", "m-obex/sms/modify", body=mod)
        assert params == err(code), (status, params)
        rows.append(("modify", status, params.decode()))
    params, _, log = rig.one([], "put", "m-obex/sms/modify", body=el(T_LOC, 8) + el(T_ID, 1) + el(T_BODY, "y" * 480))
    assert params == err(1) and log == []

    params, _, log = rig.one([], "put", "m-obex/sms/delete", body=el(T_LOC, 4) + el(T_ID, 70))
    assert params is None and log == [logged(428, "70")], (params, log)
    for status, code in (("5", 259), ("8", 260), ("4", 1)):
        params, _, _ = rig.one([{"op": 428, "reply": status + "\n.\n"}], "put", "m-obex/sms/delete",
                               body=el(T_LOC, 4) + el(T_ID, 70))
        assert params == err(code)
        rows.append(("delete", status, params.decode()))
    table("error texts", ("request", "companion status", "reply parameters"), rows)


def test_store_flows(rig):
    path = os.path.join(pim.WORK, "sms_store.json")
    json.dump({"sms": {"1": {"500": ["kept body", "0", "+1,+2", "5", "0", "1", "0", "0", "0"]}}}, open(path, "w"))
    rig.close()
    rig.store = path
    rig.start()
    # Send of a new message: created in location 2 (429, empty record), sent with the id minus 500.
    send = el(T_LOC, 0) + el(T_ID, 0) + el(T_BODY, "hello, you") + el(T_A206, "+555") + el(T_A205, "x")
    params, _, log = rig.one([], "put", "m-obex/sms/send", body=send)
    assert params == err(0), params
    assert log == [logged(429, "0" + R), logged(27, "1,+555,hello\x01 you")], log
    # ... and get_sent reads it back from location 8 with the number plus 500.
    params, body, log = rig.one([], "get", "m-obex/sms/get_sent")
    assert log == [logged(28, ""), logged(131, "501")], log
    assert parse(body) == [(T_MARK, 1), (T_LOC, 2), (T_ID, 501), (T_BODY, "hello, you"), (T_V2, 0),
                           (T_A206, "+555"), (T_TIME, 0)], parse(body)
    # A stored message: read back and sent as stored; it stays as it was.
    before = json.load(open(path))["sms"]["1"]
    params, _, log = rig.one([], "put", "m-obex/sms/send",
                             body=el(T_LOC, 1) + el(T_ID, 500) + el(T_BODY, "other") + el(T_A206, "+7"))
    assert params == err(0) and log == [logged(132, "500"), logged(27, "0,+2,kept body")], (params, log)
    assert json.load(open(path))["sms"]["1"] == before
    # set_read has no handler: empty answer, the message stays.
    params, _, log = rig.one([], "put", "m-obex/sms/set_read", body=el(T_LOC, 1) + el(T_ID, 500))
    assert params is None and log == [] and json.load(open(path))["sms"]["1"] == before
    # send_again: read, then 27 with the id as it is.
    params, _, log = rig.one([], "put", "m-obex/sms/send_again", body=el(T_LOC, 1) + el(T_ID, 500))
    assert params is None and log == [logged(132, "500"), logged(27, "500,+2,kept body")], (params, log)
    params, _, _ = rig.one([], "put", "m-obex/sms/send_again", body=el(T_LOC, 1) + el(T_ID, 9))
    assert params == err(10)
    # Failures of send: no store (206), a failed send (10), an id below 500 (10).
    params, _, log = rig.one([{"op": 429, "reply": "4\n.\n"}], "put", "m-obex/sms/send", body=send)
    assert params == err(206) and log == [logged(429, "0" + R)]
    params, _, _ = rig.one([{"op": 27, "reply": "2\n.\n"}], "put", "m-obex/sms/send", body=send)
    assert params == err(10)
    params, _, log = rig.one([{"op": 429, "reply": "0\n12\n.\n"}], "put", "m-obex/sms/send", body=send)
    assert params == err(10) and log == [logged(429, "0" + R)], log

    # Batch: the third fails; the first two stay, the answer is only the error.
    def msg(n, own):
        return (el(T_LOC, 4) + el(T_BODY, "batch%d" % n) + el(T_A206, "+%d" % n) + el(T_TIME, 4000000000)
                + el(T_RES, 3) + el(T_BOWN, own) + el(T_CONT, 2))
    batch = el(T_BCOUNT, 3) + msg(1, 71) + msg(2, 72) + msg(3, 73)
    third = "0" + R + "4" + R + "batch3"
    params, _, log = rig.one([{"op": 426, "args_prefix": third, "reply": "4\n.\n"}], "put",
                             "m-obex/sms/batch_create", body=batch)
    assert params == err(263), params
    want = ["0" + R + R.join(["4", "batch%d" % n, "", "", "+%d" % n, "4000000000d", "", "3d", "", ""]) + R
            for n in (1, 2, 3)]
    assert log == [logged(426, w) for w in want], log
    print("batch create record texts:")
    for ln in want[0].split(R):
        print("  %r" % ln)
    kept = json.load(open(path))["sms"]["3"]
    assert sorted(m[0] for m in kept.values()) == ["batch1", "batch2"], kept
    # All succeed: the result list.
    params, _, log = rig.one([], "put", "m-obex/sms/batch_create", body=batch)
    got = parse(params)
    assert got[0] == (T_BRES, 3) and [v for t, v in got if t == T_BOWN] == [71, 72, 73]
    assert [v for t, v in got if t == T_CONT] == [2, 2, 3] and len(got) == 10, got
    # A count the body cannot hold: refused before anything is sent.
    params, _, log = rig.one([], "put", "m-obex/sms/batch_create", body=el(T_BCOUNT, 1000) + msg(1, 1))
    assert params == err(1) and log == [], (params, log)


def test_load_ends(rig):
    # A failed read ends the load (error 1) and the next load starts afresh.
    rules = [{"op": 121, "reply": "0\n3\n.\n"}, {"op": 127, "reply": "0\n3\n1,2,3,\n.\n"},
             {"op": 132, "args": "2", "close": "before", "count": 1},
             {"op": 132, "reply": read_reply("t", 0, "a", 0, 0, 1, 0, 0, 0)}]
    res, log = rig.run(rules, [("get", "m-obex/sms/load", el(T_LOC, 1), None),
                               ("get", "m-obex/sms/load", el(T_LOC, 1), None)])
    assert res[0][1] == err(1) and res[0][2] == b"", res[0]
    assert [r[T_ID] for r in records(res[1][2])] == [1, 2, 3]
    assert log[:4] == [logged(121, ""), logged(127, ""), logged(132, "1"), logged(132, "2")], log
    # An id-list failure answers error 1; an empty box an empty reply.
    params, body, _ = rig.one([{"op": 121, "reply": "0\n3\n.\n"}, {"op": 127, "reply": "2\n.\n"}], "get",
                              "m-obex/sms/load", el(T_LOC, 1))
    assert params == err(1) and body == b""
    params, body, log = rig.one([{"op": 121, "reply": "0\n0\n.\n"}], "get", "m-obex/sms/load", el(T_LOC, 1))
    assert params is None and body == b"" and log == [logged(121, "")]


def parts_element(parts):
    """0x81000216 value bytes (after tag and length) of [(type, data)]."""
    return struct.pack(">I", len(parts)) + b"".join(struct.pack(">IHH", len(d) + 4, t, 2) + d for t, d in parts)


def parts_of(value):
    n, at, out = struct.unpack_from(">I", value)[0], 4, []
    for _ in range(n):
        length, kind, cs = struct.unpack_from(">IHH", value, at)
        assert cs == 2
        out.append((kind, value[at + 8:at + 8 + length - 4]))
        at += 8 + length - 4
    assert at == len(value)
    return out


def mms_fields(**over):
    f = [""] * 15 + ["0"] * 20
    for k, v in over.items():
        f[int(k[1:]) - 1] = str(v)
    return f


def test_mms(rig):
    _, body, log = rig.one([], "get", "m-obex/mms/info")
    got = parse(body)
    assert got == [(0x81010101, ""), (0x81080103, 120), (0x81020107, 2), (0x81020224, 1), (0x8102021a, 1),
                   (0x81080221, 15), (0x8102021e, 1)], got
    assert body[:11] == bytes.fromhex("81010101000000030002 00".replace(" ", "")), body[:11].hex()

    rules = [{"op": op, "reply": "0\n%d\n.\n" % n} for op, n in ((461, 1), (460, 8), (462, 4), (463, 2))]
    _, body, log = rig.one(rules, "get", "m-obex/mms/count", el(T_LOC, 8))
    got = parse(body)
    table("mms/count location 8", ("tag", "value"), [("0x%08x" % t, v) for t, v in got])
    assert got == [(T_USED, 1), (T_TOTAL, 1000), (T_USED, 8), (T_TOTAL, 1000), (T_USED, 4), (T_TOTAL, 1000),
                   (T_USED, 2), (T_TOTAL, 1000)], got
    assert log == [logged(op, "") for op in (461, 460, 462, 463)], log
    _, body, _ = rig.one(rules, "get", "m-obex/mms/count", el(T_LOC, 255))
    got = parse(body)
    assert [v for t, v in got if t == T_LOC] == [1, 8, 4, 2] and [v for t, v in got if t == T_CONT] == [2, 2, 2, 3]
    params, body, _ = rig.one(rules[:2] + [{"op": 462, "reply": "2\n.\n"}] + rules[3:], "get", "m-obex/mms/count",
                              el(T_LOC, 1))
    assert params == err(1) and len(parse(body)) == 6, (params, parse(body))

    # One 35-field record into its elements; the parts of lengths 3 and 5.
    rec = mms_fields(f1="subj", f2="+1", f3="+2", f5="RAW", f7="t7", f12="3;5", f13="1;2", f14="abc\x01\x02fgh",
                     f15="x\x01y", f16=7, f17=2, f18=1700000000, f19=1, f20=3, f21=21, f22=0, f23=23, f24=24,
                     f25=25, f26=1, f27=5, f28=0, f29=9, f30=30, f31=0, f32=2, f33=33, f34=1, f35=2)
    rules = [{"op": 460, "reply": "0\n1\n.\n"}, {"op": 466, "reply": "0\n1\n42,\n.\n"},
             {"op": 471, "reply": "0\n" + "".join(f + R for f in rec)}]
    params, body, log = rig.one(rules, "get", "m-obex/mms/load", el(T_LOC, 8))
    assert log == [logged(460, ""), logged(466, ""), logged(471, "42"), logged(486, "")], log
    got = parse(body)
    want = [(T_LOC, 8), (0x81010201, "subj"), (0x81010204, "+1"), (0x81010205, "+2"), (0x8100120a, b"RAW"),
            (0x81011101, "t7"), (0x81000216, parts_element([(1, b"abc"), (2, b",\rfgh")])), (0x81000220, b"x,y"),
            (0x81020301, 7), (0x81080209, 1700000000), (0x81080210, 1700000000), (0x8102020c, 3),
            (0x81080300, 21), (0x81080303, 23), (0x81020302, 30), (0x81020306, 24), (0x81080306, 25),
            (0x8102020d, 1), (0x81020305, 9), (0x81020210, 2), (0x81080214, 33), (0x81020201, 1),
            (T_MARK, 1), (T_CONT, 3)]
    assert got == want, got
    table("mms record (35 fields) as elements", ("tag", "value"), [("0x%08x" % t, repr(v)) for t, v in got])

    # Create: the parts into their two lines, then back out of the store.
    path = os.path.join(pim.WORK, "mms_store.json")
    json.dump({}, open(path, "w"))
    rig.close()
    rig.store = path
    rig.start()
    parts = el(0x81000216, parts_element([(3, b"abc"), (4, b"defgh")]))
    body = (el(T_LOC, 1) + el(0x81010204, "+1") + el(0x81080209, 5) + el(0x81020301, 0xFF) + parts
            + el(0x81011101, "hello") + el(T_MARK, 1) + el(0x81010201, "subject"))
    params, _, log = rig.one([], "put", "m-obex/mms/create", body=body)
    assert params == el(0x81080215, 1), params
    lines = log[0].split(" ", 1)[1].rsplit(" ", 1)[0]
    text = json.loads(lines)
    assert text.startswith("0" + R)
    got = text[len("0" + R):].split(R)
    assert len(got) == 36 and got[35] == "", len(got)
    assert got[0] == "1" and got[1] == "+1" and got[4] == "5" and got[7] == "-1", got[:8]
    assert got[9] == "3;5" and got[10] == "abcdefgh" and got[11] == "hello" and got[30] == "1" and got[32] == "subject"
    print("mms create record text:")
    for i, ln in enumerate(got[:35]):
        print("  %2d %r" % (i + 1, ln))
    _, body, _ = rig.one([], "get", "m-obex/mms/load", el(T_LOC, 1))
    back = dict(parse(body))
    assert parts_of(back[0x81000216]) == [(0, b"abc"), (0, b"defgh")], back
    assert back[0x81010201] == "subject" and back[0x81011101] == "hello"

    # Batch: the second message's parts line lists only its own parts; the
    # result list carries the new ids as plain numbers after 0x81010201.
    one = el(T_LOC, 1) + el(0x81000216, parts_element([(1, b"aa"), (1, b"bbb")])) + el(T_BOWN, 9) + el(T_CONT, 2)
    two = el(T_LOC, 1) + el(0x81000216, parts_element([(1, b"c")])) + el(T_BOWN, 10) + el(T_CONT, 3)
    params, _, log = rig.one([], "put", "m-obex/mms/batch_create", body=el(T_BCOUNT, 2) + one + two)
    assert [json.loads(l.split(" ", 1)[1].rsplit(" ", 1)[0]).split(R)[10] for l in log] == ["2;3", "1"], log
    assert params == (el(T_BRES, 2) + el(T_BOWN, 9) + struct.pack(">II", 0x81010201, 2) + el(T_CONT, 2)
                      + el(T_BOWN, 10) + struct.pack(">II", 0x81010201, 3) + el(T_CONT, 3)), params.hex()
    # Parts whose lengths run past their element, too many parts, a count the body cannot hold.
    for bad in (struct.pack(">II", 0x81000216, 12) + struct.pack(">IIHH", 1, 50, 1, 2),
                el(0x81000216, struct.pack(">I", 51) + struct.pack(">IHH", 4, 1, 2) * 51),
                el(0x81000216, struct.pack(">I", 2) + struct.pack(">IHH", 5, 1, 2) + b"a")):
        params, _, log = rig.one([], "put", "m-obex/mms/create", body=el(T_LOC, 1) + bad)
        assert params == err(1) and log == [], (params, log)
    # Over their areas: part lengths line 100, record text 30720 bytes (the
    # 40000-byte part data area never binds: the record holds the data).
    rows = []
    for what, body, ok in (
            ("part data 30000", el(0x81000216, parts_element([(1, b"d" * 30000)])), True),
            ("part data 40000", el(0x81000216, parts_element([(1, b"d" * 40000)])), False),
            ("lengths line 99", el(0x81000216, parts_element([(1, b"d" * 100)] * 25)), True),
            ("lengths line 103", el(0x81000216, parts_element([(1, b"d" * 100)] * 26)), False),
            # 35 line ends and the location "1" take 106 bytes.
            ("record 30720", el(0x81011101, "t" * (30720 - 106)), True),
            ("record 30721", el(0x81011101, "t" * (30721 - 106)), False)):
        params, _, log = rig.one([{"op": 480, "reply": "0\n5\n.\n"}], "put", "m-obex/mms/create",
                                 body=el(T_LOC, 1) + body)
        assert (params == el(0x81080215, 5)) == ok and (params == err(1)) != ok and len(log) == int(ok), (what, params)
        rows.append((what, params.hex() if ok else params.decode()))
    table("mms create areas", ("case", "reply parameters"), rows)
    params, _, log = rig.one([], "put", "m-obex/mms/batch_create", body=el(T_BCOUNT, 100) + one)
    assert params == err(1) and log == []
    params, _, log = rig.one([{"op": 480, "reply": "4\n.\n"}], "put", "m-obex/mms/create", body=el(T_LOC, 1))
    assert params == err(263)
    params, _, log = rig.one([{"op": 484, "reply": "0\n263\n.\n"}], "put", "m-obex/mms/finish", body=b"")
    assert params == struct.pack(">H", 7) and log == [logged(484, "")], (params, log)


def main():
    rig = Rig()
    try:
        test_info_and_counts(rig)
        test_address_order_and_record(rig)
        test_create_modify_delete(rig)
        test_load_ends(rig)
        test_paged_loads(rig)
        test_store_flows(rig)
        test_mms(rig)
        assert rig.daemon.poll() is None, "pcsyncd ended"
        log = rig.stop_daemon()
        for mark in pim.SANITIZER_MARKS:
            assert mark not in log, log[log.index(mark) - 200:][:3000]
    finally:
        rig.close()
    print("sms over obex: ok")


if __name__ == "__main__":
    main()
