#!/usr/bin/python3
"""pcsyncd against SyncEvolution: a slow sync, then a two-way sync of
contacts, calendar items and notes between the fake companion's store and
the server's file stores. Afterwards both hold the same items (vCard and
vCalendar properties compared after unfolding), each change moved once,
and the anchors advanced.

usage: syncevo_peer_test.py PCSYNCD SRC_DIR WORK"""
import json
import os
import re
import shutil
import subprocess
import sys
import time

PCSYNCD, SRC, WORK = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
PEER = os.path.join(SRC, "tools", "testing", "syncevo_peer.py")
IGNORED = {"VERSION", "REV", "UID", "LAST-MODIFIED", "TZ", "DAYLIGHT", "PRODID", "DCREATED", "CREATED", "X-EVOLUTION-FILE-AS"}


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def props(text):
    """The item's properties as a set of (name and parameters, value), unfolded
    as vCard 2.1 and vCalendar 1.0 fold (the line break goes, the blank
    stays), empty values and bookkeeping properties left out."""
    text = re.sub(r"\n(?=[ \t])", "", text.replace("\r\n", "\n"))
    out = set()
    for line in text.split("\n"):
        if ":" not in line:
            continue
        name, value = line.split(":", 1)
        base = name.split(";")[0].upper()
        if base in IGNORED or base.startswith("X-"):
            continue
        value = value.strip().rstrip(";")
        if value:
            out.add((name.upper(), value))
    return frozenset(out)


def norm(kind, text):
    return text.strip() if kind == "notes" else props(text)


def phone_items(path):
    store = json.load(open(path))
    return {k: sorted((norm(k, t) for t in store["kinds"].get(k, {}).values()), key=str)
            for k in ("contacts", "calendar", "notes")}


def server_items(path):
    srv = json.load(open(path))
    return {k: sorted((norm(k, t) for t in srv[k].values()), key=str) for k in ("contacts", "calendar", "notes")}


def commands(out, prefix):
    """Add/Replace/Delete counts of the messages one side sent."""
    counts = {"Add": 0, "Replace": 0, "Delete": 0}
    for name in sorted(os.listdir(out)):
        if not (name.startswith(prefix) and name.endswith(".wbxml")):
            continue
        r = subprocess.run(["wbxml2xml", "-l", "SYNCML12", "-o", "-", os.path.join(out, name)],
                           capture_output=True, text=True, errors="replace")
        for c in counts:
            counts[c] += len(re.findall(r"<%s>\s*<CmdID>" % c, r.stdout))
    return counts


def run(mode, out):
    r = subprocess.run([sys.executable, PEER, "--root", ROOT, "--phone-store", STORE, "--server-dir", SERVER,
                        "--mode", mode, "--out", out, "--pcsyncd", PCSYNCD], capture_output=True, text=True,
                       timeout=240)
    if r.returncode != 0:
        fail("%s sync: %s %s" % (mode, r.stdout, r.stderr[-3000:]))
    daemon = open(os.path.join(out, "pcsyncd-%s.log" % mode), errors="replace").read()
    for mark in ("ERROR: AddressSanitizer", "runtime error:"):
        if mark in daemon:
            fail("pcsyncd: " + daemon[daemon.index(mark):][:2000])
    return json.load(open(os.path.join(out, "state.json")))


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
ROOT, STORE, SERVER = os.path.join(WORK, "root"), os.path.join(WORK, "phone.json"), os.path.join(WORK, "server")
CARD = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:%s\r\nFN:%s\r\n%sEND:VCARD\r\n"
json.dump({"kinds": {
    "contacts": {"1": CARD % ("Doe;John", "John Doe", "TEL;CELL:+123456\r\n"),
                 "2": CARD % ("Roe;Jane", "Jane Roe", "EMAIL;INTERNET:jane@example.org\r\n"),
                 # a long line, folded by the server
                 "3": CARD % ("Long;Note", "Note Long", "NOTE:" + "lorem ipsum " * 12 + "\r\n")},
    "calendar": {"4": "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Meeting\r\n"
                      "DTSTART:20261228T100000Z\r\nDTEND:20261228T110000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
    "notes": {"5": "Buy milk"}}, "next_luid": 10}, open(STORE, "w"))
os.makedirs(os.path.join(SERVER, "contacts"))
open(os.path.join(SERVER, "contacts", "s1"), "w").write(CARD % ("Server;Sam", "Sam Server", "TEL:+999\r\n"))

# 1. Slow sync: both sides end up with everything.
out1 = os.path.join(WORK, "slow")
state1 = run("slow", out1)
p, s = phone_items(STORE), server_items(os.path.join(out1, "server.json"))
if p != s:
    fail("after the slow sync the stores differ:\nphone  %s\nserver %s" % (p, s))
if len(p["contacts"]) != 4 or len(p["calendar"]) != 1 or len(p["notes"]) != 1:
    fail("slow sync item counts: %r" % {k: len(v) for k, v in p.items()})
anchors1 = {k: state1[k]["last_anchor"] for k in ("contacts", "calendar", "notes")}
if any(a in ("", "00000000T000000Z") for a in anchors1.values()) or state1["contacts"]["sync_type"] != 2:
    fail("slow sync state: %r" % state1)

# 2. Changes on both sides, then a two-way sync.
time.sleep(1.1)   # anchors and file times move on
store = json.load(open(STORE))
del store["kinds"]["contacts"]["1"]                                     # phone deletes John
store["kinds"]["contacts"]["20"] = CARD % ("New;Phone", "Phone New", "") # phone adds one
store["kinds"]["notes"]["21"] = "Call Sam"                              # and a note
json.dump(store, open(STORE, "w"))
srv_dir = os.path.join(SERVER, "contacts")
for name in os.listdir(srv_dir):
    path = os.path.join(srv_dir, name)
    text = open(path).read()
    if "Jane" in text:
        os.unlink(path)                                                  # server deletes Jane
    elif "Sam" in text:
        open(path, "w").write(text.replace("+999", "+1000"))             # server changes Sam
open(os.path.join(srv_dir, "s2"), "w").write(CARD % ("Other;Olga", "Olga Other", ""))  # server adds Olga
out2 = os.path.join(WORK, "two-way")
state2 = run("two-way", out2)
p, s = phone_items(STORE), server_items(os.path.join(out2, "server.json"))
if p != s:
    fail("after the two-way sync the stores differ:\nphone  %s\nserver %s" % (p, s))
names = sorted(dict(x)["FN"] for x in p["contacts"])
if names != ["Note Long", "Olga Other", "Phone New", "Sam Server"]:
    fail("contacts after the two-way sync: %r" % names)
if not any(("TEL", "+1000") in x for x in p["contacts"]):
    fail("the server's change did not reach the phone")
sent, got = commands(out2, "phone"), commands(out2, "server")
if sent != {"Add": 2, "Replace": 0, "Delete": 1}:
    fail("the phone sent %r" % sent)
if got != {"Add": 1, "Replace": 1, "Delete": 1}:
    fail("the server sent %r" % got)
anchors2 = {k: state2[k]["last_anchor"] for k in ("contacts", "calendar", "notes")}
if any(anchors2[k] <= anchors1[k] for k in anchors1):
    fail("anchors did not advance: %r -> %r" % (anchors1, anchors2))
print("ok", json.dumps({"slow": anchors1, "two-way": anchors2}))
