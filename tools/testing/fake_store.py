"""Store mode of the fake companion: contacts (phone, SIM 1, SIM 2), groups,
accounts, appointments, tasks, notes, calendar groups, task groups and memos
with their LUIDs, kept in a JSON file and written back after every change.

The file holds {"kinds": {KIND: {LUID: text}}, "accounts": [text, ...],
"next_luid": N, "sync_id": {"contacts": text, "calendar": text}}; a missing
file starts empty. KIND is one of the names in KINDS."""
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

    def save(self):
        data = {"kinds": {k: {str(l): t for l, t in sorted(v.items())} for k, v in self.kinds.items()},
                "accounts": self.accounts, "next_luid": self.next_luid, "sync_id": self.sync_id}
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

    def _answer(self, op, args):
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
