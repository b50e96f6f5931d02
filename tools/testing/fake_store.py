"""Store mode of the fake companion: contacts (phone, SIM 1, SIM 2), groups,
accounts, appointments, tasks, notes, calendar groups, task groups and memos
with their LUIDs, kept in a JSON file and written back after every change.

The file holds {"kinds": {KIND: {LUID: text}}, "accounts": [text, ...],
"next_luid": N, "sync_id": {"contacts": text, "calendar": text}}; a missing
file starts empty. KIND is one of the names in KINDS.

Text messages: "sms": {BOX: {ID: [9 record fields]}} (the read reply's
fields: body, value 2, addresses, time, reserved, box, former box, phone
type, value 9), ids from "sms_next" (500 up), "sms_sent": the sends (27)
as [service id, recipient, body] and "sms_latest" the last one's id. A
send of a message in box 4 moves it to box 2 with the sent texts.

Multimedia messages: "mms": {BOX: {ID: [35 read fields]}}, ids from
"mms_next" (1 up); a create's 35 record lines are kept as the read fields
they stand for (part types 0)."""
import json
import os
import re
import threading

KINDS = ("contacts", "sim1", "sim2", "groups", "calendar", "tasks", "notes", "calendar_groups", "task_groups",
         "memos")

# op -> (action, kind)
OPS = {}
for kind, count, index, fetch, add, replace, delete in (
        ("contacts", (71, 73), (72, 74), (70, 75), (40,), (41,), (42,)),
        ("sim1", (), (82,), (80,), (15,), (), (17,)),
        ("sim2", (), (85,), (83,), (186,), (), (188,)),
        ("groups", (151, 153), (152, 154), (150,), (60,), (61,), (62,)),
        ("calendar", (91,), (92,), (90,), (43,), (44,), (45,)),
        ("tasks", (112,), (111,), (110,), (46,), (47,), (48,)),
        ("notes", (102,), (101,), (100,), (49,), (50,), (51,)),
        ("calendar_groups", (156,), (157,), (155,), (158,), (159,), (160,)),
        ("task_groups", (163,), (164,), (162,), (165,), (166,), (167,)),
        ("memos", (435,), (436,), (437,), (438,), (439,), (440,))):
    for action, ops in (("count", count), ("index", index), ("fetch", fetch), ("add", add),
                        ("replace", replace), ("delete", delete)):
        for op in ops:
            OPS[op] = (action, kind)
# Restore adds: a four-digit id, then the joined texts.
for op, kind in ((178, "groups"), (161, "calendar_groups"), (168, "task_groups")):
    OPS[op] = ("restore_add", kind)

OK = "0\n.\n"

# SMS op -> (action, box)
SMS_OPS = {}
for box, ops in ((1, (121, 127, 132, 423, 424, 425)), (2, (120, 126, 131, 420, 421, 422)),
                 (3, (122, 128, 133, 426, 427, 428)), (4, (123, 129, 134, 429, 430, 431)),
                 (0, (136, 137, 138, None, None, None))):
    for action, op in zip(("count", "index", "read", "create", "replace", "delete"), ops):
        if op:
            SMS_OPS[op] = (action, box)
RECORD_END = "\r\r\n"

MMS_OPS = {}
for box, ops in ((1, (461, 467, 472, 480)), (2, (460, 466, 471, 479)), (3, (462, 468, 473, 481)),
                 (4, (463, 469, 474, 482)), (0, (476, 477, 478, None)), (5, (None, None, 485, None))):
    for action, op in zip(("count", "index", "read", "create"), ops):
        if op:
            MMS_OPS[op] = (action, box)
# create record line (1-based) -> read field
MMS_LINE_FIELD = {2: 2, 3: 3, 4: 4, 5: 18, 6: 20, 7: 21, 8: 16, 9: 15, 10: 12, 11: 14, 12: 7, 13: 8, 14: 9,
                  15: 10, 16: 11, 17: 5, 18: 22, 19: 23, 20: 30, 21: 28, 22: 29, 23: 24, 24: 25, 25: 34, 26: 26,
                  27: 27, 28: 31, 29: 32, 30: 33, 33: 1, 34: 6}


def lines(*fields):
    return "0\n" + "".join("%s\n" % f for f in fields) + ".\n"


class Store:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        data = {}
        if os.path.exists(path):
            with open(path) as f:
                data = json.load(f)
        self.kinds = {k: {int(l): t for l, t in data.get("kinds", {}).get(k, {}).items()} for k in KINDS}
        self.accounts = list(data.get("accounts", []))
        self.sync_id = dict({"contacts": "", "calendar": ""}, **data.get("sync_id", {}))
        self.next_luid = int(data.get("next_luid", 1 + max([l for k in KINDS for l in self.kinds[k]] or [0])))
        self.sms = {b: {int(i): list(f) for i, f in data.get("sms", {}).get(str(b), {}).items()}
                    for b in (0, 1, 2, 3, 4)}
        self.sms_next = int(data.get("sms_next", 1 + max([i for v in self.sms.values() for i in v] or [499])))
        self.sms_sent = list(data.get("sms_sent", []))
        self.sms_latest = data.get("sms_latest")
        self.mms = {b: {int(i): list(f) for i, f in data.get("mms", {}).get(str(b), {}).items()}
                    for b in (0, 1, 2, 3, 4, 5)}
        self.mms_next = int(data.get("mms_next", 1 + max([i for v in self.mms.values() for i in v] or [0])))

    def save(self):
        data = {"kinds": {k: {str(l): t for l, t in sorted(v.items())} for k, v in self.kinds.items()},
                "accounts": self.accounts, "next_luid": self.next_luid, "sync_id": self.sync_id,
                "sms": {str(b): {str(i): f for i, f in sorted(v.items())} for b, v in self.sms.items()},
                "sms_next": self.sms_next, "sms_sent": self.sms_sent, "sms_latest": self.sms_latest,
                "mms": {str(b): {str(i): f for i, f in sorted(v.items())} for b, v in self.mms.items()},
                "mms_next": self.mms_next}
        tmp = self.path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(data, f, indent=1, sort_keys=True)
        os.replace(tmp, self.path)

    def new_luid(self):
        luid = self.next_luid
        self.next_luid += 1
        return luid

    def add(self, kind, text):
        luid = self.new_luid()
        self.kinds[kind][luid] = text
        return luid

    @staticmethod
    def split_cards(text, begin, end):
        """The item texts of a batch, joined by "-" runs or written back to back."""
        out, at = [], 0
        while True:
            b = text.find(begin, at)
            if b < 0:
                return out
            e = text.find(end, b)
            if e < 0:
                return out
            out.append(text[b:e + len(end)])
            at = e + len(end)

    def answer(self, op, args):
        """The reply text for op, or None when the store has no such op."""
        with self.lock:
            reply, changed = self._answer(op, args)
            if changed:
                self.save()
            return reply

    @staticmethod
    def sms_address(box, first, second):
        """Field 3: the box's own address first in box 1, the other first elsewhere."""
        texts = [first, second] if box == 1 else [second, first]
        texts = [t for t in texts if t]
        return ",".join(texts) if texts else "null"

    def _sms(self, op, args):
        action, box = SMS_OPS[op]
        msgs = self.sms[box]
        if action == "count":
            return lines(len(msgs)), False
        if action == "index":
            return lines(len(msgs), "".join("%d," % i for i in sorted(msgs))), False
        if action == "read":
            i = int(args) if args.isdigit() else -1
            if i not in msgs:
                return "5\n" + RECORD_END * 9, False
            return "0\n" + "".join(f + RECORD_END for f in msgs[i]), False
        head, _, record = args.partition(RECORD_END)
        if action == "delete":
            i = int(args) if args.isdigit() else -1
            if msgs.pop(i, None) is None:
                return "5\n.\n", False
            return OK, True
        f = record.split(RECORD_END)
        f += [""] * (10 - len(f))
        num = lambda t: t[:-1] if t.endswith("d") else t
        if action == "create":
            reserved = "1" if num(f[7]) not in ("", "0") else "0"
            i = self.sms_next
            self.sms_next += 1
            msgs[i] = [f[1], f[2] or "0", self.sms_address(box, f[3], f[4]), num(f[5]) or "0", reserved,
                       str(box), f[6] or "0", f[8] or "0", f[9] or "0"]
            return lines(i), True
        i = int(head) if head.isdigit() else -1
        if i not in msgs:
            return "5\n.\n", False
        m = msgs[i]
        m[0], m[1], m[2], m[3] = f[2], f[3] or "0", self.sms_address(box, f[4], ""), num(f[6]) or "0"
        return OK, True

    def _mms(self, op, args):
        action, box = MMS_OPS[op]
        msgs = self.mms[box]
        if action == "count":
            return lines(len(msgs)), False
        if action == "index":
            return lines(len(msgs), "".join("%d," % i for i in sorted(msgs))), False
        if action == "read":
            i = int(args) if args.isdigit() else -1
            if i not in msgs:
                return "5\n" + ("" if op in (478, 485) else RECORD_END * 35), False
            return "0\n" + "".join(f + RECORD_END for f in msgs[i]), False
        _, _, record = args.partition(RECORD_END)
        f = record.split(RECORD_END)
        f += [""] * (35 - len(f))
        fields = [""] * 15 + ["0"] * 20
        for line, field in MMS_LINE_FIELD.items():
            if f[line - 1]:
                fields[field - 1] = f[line - 1]
        n = len(f[9].split(";")) if f[9] else 0
        fields[16] = str(n)
        fields[12] = ";".join(["0"] * n)
        fields[18] = "1" if f[31] else "0"
        fields[34] = str(box)
        i = self.mms_next
        self.mms_next += 1
        msgs[i] = fields
        return lines(i), True

    def _answer(self, op, args):
        if op in MMS_OPS:
            return self._mms(op, args)
        if op == 486:
            return OK, False
        if op == 484:
            return lines(sum(len(v) for v in self.mms.values())), False
        if op in SMS_OPS:
            return self._sms(op, args)
        if op == 27:
            parts = args.split(",", 2)
            if len(parts) != 3 or not parts[0].lstrip("-").isdigit():
                return "2\n.\n", False
            k = int(parts[0])
            self.sms_sent.append([k, parts[1], parts[2]])
            self.sms_latest = k
            m = self.sms[4].pop(k + 500, None)
            if m is not None:
                m[0], m[2], m[5] = parts[2], parts[1] or "null", "2"
                self.sms[2][k + 500] = m
            return OK, True
        if op == 28:
            if self.sms_latest is None:
                return "2\n.\n", False
            return lines(self.sms_latest), False
        if op in OPS:
            action, kind = OPS[op]
            items = self.kinds[kind]
            if action == "count":
                return lines(len(items)), False
            if action == "index":
                return lines(len(items), "".join("%d," % l for l in sorted(items))), False
            if action == "fetch":
                luid = int(args) if args.isdigit() else -1
                if luid not in items:
                    return "5\n\n.\n", False
                return "0\n%s\n.\n" % items[luid], False
            if action == "add":
                return lines(self.add(kind, args)), True
            if action == "restore_add":
                begin, end = ("BEGIN:VCARD", "END:VCARD") if kind == "groups" else ("BEGIN:VCALENDAR",
                                                                                     "END:VCALENDAR")
                cards = self.split_cards(args[4:], begin, end) or [args[4:]]
                luids = [self.add(kind, c) for c in cards]
                return lines(luids[0]), True
            m = re.match(r"(\d+)(.*)\Z", args, re.S)
            luid = int(m.group(1)) if m else -1
            if luid not in items:
                return "5\n.\n", False
            if action == "replace":
                items[luid] = m.group(2)
            else:
                del items[luid]
            return OK, True
        contacts = self.kinds["contacts"]
        if op in (58, 180):
            luids = [self.add("contacts", c) for c in self.split_cards(args, "BEGIN:VCARD", "END:VCARD")]
            return lines("".join("%d," % l for l in luids)), True
        if op == 64:
            m = re.match(r"((?:\d+,)*)(.*)\Z", args, re.S)
            luids = [int(x) for x in m.group(1).split(",") if x]
            cards = self.split_cards(m.group(2), "BEGIN:VCARD", "END:VCARD")
            if any(l not in contacts for l in luids) or len(cards) != len(luids):
                return "2\n.\n", False
            for l, c in zip(luids, cards):
                contacts[l] = c
            return lines("".join("%d," % l for l in luids)), True
        if op == 59:
            luids = [int(x) for x in args.split(",") if x.isdigit()]
            missing = any(l not in contacts for l in luids)
            for l in luids:
                contacts.pop(l, None)
            return ("5\n.\n" if missing else OK), bool(luids)
        if op in (12, 183):
            kind = "sim1" if op == 12 else "sim2"
            return lines(250, len(self.kinds[kind]), 0, 0, 0, 0, 0, 0, 0, 0), False
        if op in (11, 182):
            return lines(1, 250, 20, 40, 40, 20, 40, 1), False
        if op == 141:
            return lines(len(self.accounts)), False
        if op == 140:
            i = int(args) if args.isdigit() else 0
            # Index 1 is the phone's own account; the stored ones follow.
            if i == 1:
                return "0\nACCOUNT:phone\n.\n", False
            if 2 <= i <= len(self.accounts) + 1:
                return "0\n%s\n.\n" % self.accounts[i - 2], False
            return "5\n\n.\n", False
        if op == 400:
            return lines(self.sync_id["contacts"] or "0"), False
        if op in (401, 402):
            self.sync_id["contacts" if op == 401 else "calendar"] = args
            return OK, True
        if op in (403, 413, 404, 414, 53, 93, 181, 441):
            return OK, False
        if op == 520:
            return lines(1 if self.kinds["notes"] else 0), False
        if op in (405, 406, 407, 408, 415, 416):
            return lines(0), False
        if op in (409, 410, 411, 412, 417, 418):
            return lines(0, ""), False
        return None
