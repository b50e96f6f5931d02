#!/usr/bin/python3
"""syncml-state against the engine's own reading of the record: scrambled
credentials, texts that fill their field, the map-size file, and the
atomic replacement of a record."""
import json
import os
import subprocess
import sys
import tempfile

tool, check = sys.argv[1], sys.argv[2]
root = tempfile.mkdtemp(prefix="syncml_state_")
d = os.path.join(root, "data", "Syncml")
os.makedirs(d)
rec = os.path.join(d, "SyncML7.dat")


def run(*args):
    return subprocess.run([sys.executable, tool] + list(args), check=True, capture_output=True, text=True).stdout


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


run("write", rec, json.dumps({
    "version": 3, "obex_user": "abc", "obex_password": "p:w\u00e9", "connection_type": 1, "server_kind": 7,
    "server_url": "x" * 257,                      # fills the field, no NUL
    "contacts": {"enabled": 1, "sync_type": 2, "remote_uri": "card", "last_anchor": "20260101T000000Z"},
    "notes": {"enabled": 1, "sync_type": 6, "remote_uri": "n" * 101}}))
raw = open(rec, "rb").read()
if len(raw) != 1748 or raw[1:4] != bytes([0x16, 0x26, 0x36]):
    fail("record size or scrambling: %r" % raw[:8])
back = json.loads(run("dump", rec))
if back["obex_user"] != "abc" or back["contacts"]["remote_uri"] != "card" or back["server_kind"] != 7:
    fail("dump: %r" % back)
env = dict(os.environ, PLATFORM_ROOT=root)
out = subprocess.run([check, "5"], env=env, capture_output=True, encoding="latin-1")
lines = dict(l.split("=", 1) for l in out.stdout.splitlines() if "=" in l)
if out.returncode != 0 or lines.get("user") != "abc" or lines.get("password") != "p:w\u00e9" or lines.get("version") != "3":
    fail("engine read: %r %r" % (out.stdout, out.stderr))
if lines["url"] != "x" * 256:
    fail("a field without NUL must be cut at the field: %d" % len(lines["url"]))
if lines["area3"] != "1,6," + "n" * 100 + ",":
    fail("notes area: %r" % lines["area3"])
after = json.loads(run("dump", rec))
if after["contacts"]["sync_type"] != 3 or after["notes"]["sync_type"] != 3 or after["calendar"]["sync_type"] != 0:
    fail("slow-sync marking: %r" % after)
if os.path.exists(rec + ".tmp") or len(open(rec, "rb").read()) != 1748:
    fail("the record was not replaced whole")
# A missing record is never created by the engine.
os.unlink(rec)
out = subprocess.run([check, "5"], env=env, capture_output=True, encoding="latin-1")
if out.returncode == 0 or os.path.exists(rec):
    fail("a missing record must fail and stay missing")
m = os.path.join(d, "SyncML8.dat")
run("write", m, json.dumps({"sizes": [200, 100, 0, 50], "last_luid": [0x0FFFFFFF, 5, 0, 1]}))
if json.loads(run("dump", m)) != {"sizes": [200, 100, 0, 50], "last_luid": [0x0FFFFFFF, 5, 0, 1]}:
    fail("map-size round trip")
print("ok")
