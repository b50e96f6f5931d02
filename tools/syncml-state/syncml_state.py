#!/usr/bin/python3
"""syncml-state: the SyncML state files as JSON and back.

usage: syncml_state.py dump FILE          (JSON on stdout)
       syncml_state.py write FILE JSON    (JSON text or @path)

A 1748-byte file is a sync-info record, a 32-byte file the map-table
sizes and LUID counters ({"sizes": [4], "last_luid": [4]}). Credentials
appear in the JSON as plain text and are stored with each byte's 4-bit
halves swapped. Keys left out of a written record keep the file's
values (zero for a new file)."""
import json
import os
import struct
import sys

RECORD = 1748
MAPSIZE = 32
TEXT = {"obex_user": (1, 27), "obex_password": (28, 27), "net_user": (219, 27), "net_password": (246, 30)}
PLAIN = {"server_url": (276, 257)}
BYTES = {"version": 0, "connection_type": 55, "auth_type": 56, "last_sync_type": 898}
U32 = {"server_kind": 792, "selector_a": 796, "selector_b": 800}
AREAS = ("contacts", "calendar", "tasks", "notes")
AREA_U32 = {"enabled": 0, "server_adds": 8, "server_replaces": 12, "server_deletes": 16, "server_changes": 20,
            "client_adds": 24, "client_replaces": 28, "client_deletes": 32, "client_changes": 36}
AREA_BYTES = {"sync_type": 4, "result": 5}
AREA_TEXT = {"remote_uri": (40, 101), "last_anchor": (141, 18), "end_time": (159, 26), "start_time": (185, 27)}


def swap(b):
    return bytes(((x << 4) | (x >> 4)) & 0xFF for x in b)


def get_text(rec, off, size):
    raw = rec[off:off + size]
    return raw.split(b"\0", 1)[0]


def put_text(rec, off, size, data):
    data = data[:size - 1]
    rec[off:off + size] = data + b"\0" * (size - len(data))


def dump_record(rec):
    out = {}
    for k, (o, n) in TEXT.items():
        out[k] = swap(get_text(rec, o, n)).decode("latin-1")
    for k, (o, n) in PLAIN.items():
        out[k] = get_text(rec, o, n).decode("latin-1")
    for k, o in BYTES.items():
        out[k] = rec[o]
    for k, o in U32.items():
        out[k] = struct.unpack_from("<I", rec, o)[0]
    out["nonce"] = rec[58:58 + min(rec[57], 64)].hex()
    for i, name in enumerate(AREAS):
        base = 900 + 212 * i
        a = {}
        for k, o in AREA_U32.items():
            a[k] = struct.unpack_from("<I", rec, base + o)[0]
        for k, o in AREA_BYTES.items():
            a[k] = rec[base + o]
        for k, (o, n) in AREA_TEXT.items():
            a[k] = get_text(rec, base + o, n).decode("latin-1")
        out[name] = a
    return out


def write_record(rec, js):
    for k, (o, n) in TEXT.items():
        if k in js:
            put_text(rec, o, n, swap(js[k].encode("latin-1")))
    for k, (o, n) in PLAIN.items():
        if k in js:
            put_text(rec, o, n, js[k].encode("latin-1"))
    for k, o in BYTES.items():
        if k in js:
            rec[o] = js[k] & 0xFF
    for k, o in U32.items():
        if k in js:
            struct.pack_into("<I", rec, o, js[k])
    if "nonce" in js:
        nonce = bytes.fromhex(js["nonce"])[:64]
        rec[57] = len(nonce)
        rec[58:58 + 64] = nonce + b"\0" * (64 - len(nonce))
    for i, name in enumerate(AREAS):
        a = js.get(name)
        if not a:
            continue
        base = 900 + 212 * i
        for k, o in AREA_U32.items():
            if k in a:
                struct.pack_into("<I", rec, base + o, a[k])
        for k, o in AREA_BYTES.items():
            if k in a:
                rec[base + o] = a[k] & 0xFF
        for k, (o, n) in AREA_TEXT.items():
            if k in a:
                put_text(rec, base + o, n, a[k].encode("latin-1"))


def main(argv):
    if len(argv) < 3 or argv[1] not in ("dump", "write") or (argv[1] == "write" and len(argv) != 4):
        sys.stderr.write(__doc__)
        return 2
    path = argv[2]
    if argv[1] == "dump":
        data = open(path, "rb").read()
        if len(data) == MAPSIZE:
            v = struct.unpack("<8I", data)
            out = {"sizes": list(v[0::2]), "last_luid": list(v[1::2])}
        elif len(data) == RECORD:
            out = dump_record(data)
        else:
            sys.stderr.write("syncml-state: %s is neither a record nor a map-size file\n" % path)
            return 1
        json.dump(out, sys.stdout, indent=1, sort_keys=True)
        sys.stdout.write("\n")
        return 0
    text = argv[3]
    js = json.load(open(text[1:])) if text.startswith("@") else json.loads(text)
    if "sizes" in js or "last_luid" in js:
        old = open(path, "rb").read() if os.path.exists(path) else b""
        v = list(struct.unpack("<8I", old)) if len(old) == MAPSIZE else [0] * 8
        for i, s in enumerate(js.get("sizes", [])[:4]):
            v[2 * i] = s
        for i, s in enumerate(js.get("last_luid", [])[:4]):
            v[2 * i + 1] = s
        data = struct.pack("<8I", *v)
    else:
        old = open(path, "rb").read() if os.path.exists(path) else b""
        rec = bytearray(old if len(old) == RECORD else RECORD)
        write_record(rec, js)
        data = bytes(rec)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
