#!/usr/bin/python3
"""cploader-run under a private PLATFORM_ROOT: partition choice, the load
order and what lands in CP memory, the load info, the MDB copy, the ring
dump against a model, the memory log. argv: TOOL [EMULATOR...]"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

import cpimage as ci

TOOL = sys.argv[2:] + sys.argv[1:2]
failures = []
checks = [0]


def check(cond, what):
    checks[0] += 1
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(root, *args):
    env = dict(os.environ, PLATFORM_ROOT=root)
    p = subprocess.run(TOOL + list(args), env=env, capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def ioctl_lines(root):
    path = os.path.join(root, "ioctl.log")
    if not os.path.exists(path):
        return []
    return [l.split() for l in open(path).read().splitlines()]


class Root:
    def __init__(self, props, seed, **kw):
        self.path = tempfile.mkdtemp(prefix="cpl.")
        self.rng = random.Random(seed)
        base = {"persist.sys.current.cp": "3", "ro.sys.exist.cp": "33",
                "test.qnf.uid": "0123456789ABCDEF"}
        base.update(props)
        self.images = ci.make_root(self.path, {k: v for k, v in base.items() if v is not None},
                                   self.rng, **kw)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path)


def step_results(out):
    return dict(l.split()[0:2] for l in out.splitlines() if l.strip())


def expect_loaded(r, typ, keep_word=0, rf=True):
    L = ci.LAYOUT
    img = bytearray(r.images[typ]["cp"])
    struct.pack_into("<I", img, 4 + 16, keep_word)  # word 16 of the table in memory kept
    check(ci.cpmem_read(r.path, L["image"][0] - 4, len(img)) == bytes(img), f"type {typ}: CP image in memory")
    check(ci.cpmem_read(r.path, L["msa"][0], ci.size_of(L, "msa")) == r.images[typ]["msa"], f"type {typ}: MSA")
    rf_mem = ci.cpmem_read(r.path, L["rf"][0], ci.size_of(L, "rf"))
    check(rf_mem == (r.images[typ]["rf"] if rf else bytes(len(rf_mem))), f"type {typ}: RF")
    check(ci.cpmem_read(r.path, L["nv"][0], ci.size_of(L, "nv")) == r.images["nv"], f"type {typ}: NV data")


def test_partition_choice():
    # 3 with 0x21 loads type 1, 4 loads type 2; the partition holds both.
    for current, typ in (("3", 1), ("4", 2)):
        with Root({"persist.sys.current.cp": current}, 1) as r:
            rc, out, err = run(r.path, "load")
            check(rc == 0, f"current {current}: load exit {rc}: {out} {err}")
            expect_loaded(r, typ)
            other = 3 - typ
            check(ci.cpmem_read(r.path, ci.LAYOUT["msa"][0], 64) != r.images[other]["msa"][:64],
                  f"current {current}: not the other type's MSA")
    for current, exist in (("0", "33"), ("3", "32"), ("4", "1"), ("7", "255")):
        with Root({"persist.sys.current.cp": current, "ro.sys.exist.cp": exist}, 2) as r:
            rc, out, _ = run(r.path, "load")
            check(rc == 1 and out.strip() == "cp_load_table_init -1", f"{current}/{exist}: nothing to load: {out}")
            check(ioctl_lines(r.path) == [], f"{current}/{exist}: no ioctl")
            check(ci.cpmem_read(r.path, 0, ci.CPMEM_SIZE).count(0) == ci.CPMEM_SIZE, f"{current}/{exist}: memory untouched")


def test_signature():
    bad = ci.load_table(signature=b"LOAD_TABLE_SIGX\0")
    with Root({}, 3, tables={1: bad, 2: bad}) as r:
        rc, out, err = run(r.path, "load")
        check(rc == 1 and "signature error" in err, "wrong signature refused")
        check(ioctl_lines(r.path) == [] and "load address" not in err, "wrong signature: nothing mapped")
        check(ci.cpmem_read(r.path, 0, ci.CPMEM_SIZE).count(0) == ci.CPMEM_SIZE, "wrong signature: memory untouched")


def test_load_and_info():
    cases = [  # type word, LTE word, code-sign word, baseband, mode
        (ci.TYPE_TD, ci.LTE_LD, ci.SMALL_CODE_SIGN, "TD", "duallink"),
        (ci.TYPE_WB, ci.LTE_LS, 0, "UMTS", "csfb"),
        (ci.TYPE_TD, 0x12345678, 0, "TD", "duallink"),
        (ci.TYPE_WB, 0x12345678, 0x534C4345, "UMTS", "csfb"),
    ]
    for i, (typ_word, lte, sign, baseband, mode) in enumerate(cases):
        t = ci.load_table({188: typ_word, 200: lte, 440: sign})
        with Root({}, 10 + i, tables={1: t, 2: t}) as r:
            ci.cpmem_write(r.path, ci.LAYOUT["image"][0] + 16, struct.pack("<I", 0xDEADBEEF))
            rc, out, err = run(r.path, "load")
            steps = step_results(out)
            check(rc == 0 and all(v == "0" for v in steps.values()) and len(steps) == 7,
                  f"case {i}: every step 0: {out} {err}")
            expect_loaded(r, 1, keep_word=0xDEADBEEF)
            props = ci.read_properties(r.path)
            check(props.get("sys.baseband") == baseband and props.get("sys.lte.mode") == mode,
                  f"case {i}: properties {props.get('sys.baseband')} {props.get('sys.lte.mode')}")
            lines = [l for l in ioctl_lines(r.path) if l[1] == "0x40045A01"]
            check(len(lines) == 1 and lines[0][0] == "/dev/cpmem", f"case {i}: one load-info ioctl: {lines}")
            if lines:
                words = struct.unpack("<23I", bytes.fromhex(lines[0][2]))
                w = lambda off: struct.unpack_from("<I", t, off)[0]
                sz = lambda off: (w(off + 4) - w(off) + 4) & 0xFFFFFFFF
                want = (w(444) - 4, w(448) - w(444) + 4, w(488), sz(488), w(172), w(136), w(144), sz(136),
                        sz(144), w(168), w(120), w(128), sz(120), sz(128), w(176), w(160), w(152), sz(160),
                        sz(152), 0, 1 if sign == ci.SMALL_CODE_SIGN else 0, 0x01234567, 0x89ABCDEF)
                check(words == want, f"case {i}: load info words {words} != {want}")

    t = ci.load_table({188: 0x41424344})
    with Root({}, 20, tables={1: t, 2: t}) as r:
        rc, out, _ = run(r.path, "load")
        check(rc == 1 and step_results(out).get("cp_set_baseband_props") == "-1"
              and "cp_load_cp_image" not in out, f"unknown CP type stops the load: {out}")
        check(ci.read_properties(r.path).get("sys.baseband") == "UNKNOWN", "unknown CP type: UNKNOWN")

    # No UID: both words 0; the load still succeeds.
    with Root({"test.qnf.uid": None}, 21) as r:
        rc, out, err = run(r.path, "load")
        lines = [l for l in ioctl_lines(r.path) if l[1] == "0x40045A01"]
        check(rc == 0 and lines and bytes.fromhex(lines[0][2])[84:92] == bytes(8) and "qnf_create_handle error" in err,
              "no UID: zero words")


def test_rf_and_refusals():
    layout = dict(ci.LAYOUT, rf=(0x00300000, 0x00300000))
    t = ci.load_table(layout=layout)
    with Root({}, 30, tables={1: t, 2: t}) as r:
        rc, out, err = run(r.path, "load")
        check(rc == 0 and "do not have RF image" in err, f"equal RF words: success without RF: {out}")
        expect_loaded(r, 1, rf=False)

    size = ci.size_of(ci.LAYOUT, "image")
    for props, what in (({"test.qove.size.IBRA": str(size + 1)}, "oversized"),
                        ({"test.qove.size.IBRA": "missing"}, "unsized"),
                        ({"test.qove.refuse": "1"}, "refused")):
        with Root(props, 31) as r:
            rc, out, err = run(r.path, "load")
            check(rc == 1 and step_results(out).get("cp_load_cp_image") == "-1", f"{what} image: -1: {out}")
            check("cp_load_msa_image" not in out and ioctl_lines(r.path) == [], f"{what} image: load stops")
            if what != "refused":
                check(ci.cpmem_read(r.path, ci.LAYOUT["image"][0] - 4, size).count(0) == size,
                      f"{what} image: left unread")
    with Root({"test.qove.size.IBRA": str(size)}, 32) as r:
        check(run(r.path, "load")[0] == 0, "image exactly the region size loads")

    # Regions the loader must not read: inverted, past CP memory, wrapping.
    for name, region in (("msa", (0x00208000, 0x00200000)), ("msa", (ci.CPMEM_SIZE - 0x100, ci.CPMEM_SIZE + 0x100)),
                         ("image", (0xFFFFFF04, 0x00000100)), ("nv", (0xFFFFF000, 0xFFFFFFFF))):
        t = ci.load_table(layout=dict(ci.LAYOUT, **{name: region}))
        with Root({}, 33, tables={1: t, 2: t}) as r:
            rc, out, err = run(r.path, "load")
            check(rc == 1 and "-1" in out, f"{name} region {region:} refused: {out} {err}")


def test_mdb():
    with Root({}, 40) as r:
        rc, out, err = run(r.path, "mdb", "/data/CP_MDB.zip")
        got = open(os.path.join(r.path, "data/CP_MDB.zip"), "rb").read() if os.path.exists(
            os.path.join(r.path, "data/CP_MDB.zip")) else None
        check(rc == 1 and got is None, "mdb into a missing directory fails")
        os.makedirs(os.path.join(r.path, "data"))
        ci.write_properties(r.path, {"persist.sys.current.cp": "3", "ro.sys.exist.cp": "33",
                                     "test.qove.size.IBDM": "10000"})
        rc, out, err = run(r.path, "mdb", "/data/CP_MDB.zip")
        got = open(os.path.join(r.path, "data/CP_MDB.zip"), "rb").read()
        check(rc == 0 and out.strip() == "cp_load_mdb_image 10000" and got == r.images[1]["mdb"], f"type 1 MDB: {out}")
        # Unsized: the partition's bytes after the offset (type 2's MDB ends the file).
        ci.write_properties(r.path, {"persist.sys.current.cp": "4", "ro.sys.exist.cp": "33"})
        rc, out, err = run(r.path, "mdb", "/data/CP_MDB.zip")
        got = open(os.path.join(r.path, "data/CP_MDB.zip"), "rb").read()
        check(rc == 0 and got == r.images[2]["mdb"], f"type 2 MDB: {out}")
        ci.write_properties(r.path, {"persist.sys.current.cp": "4", "ro.sys.exist.cp": "33",
                                     "test.qove.size.2BDM": "4000"})
        rc, out, _ = run(r.path, "mdb", "/data/CP_MDB.zip")
        got = open(os.path.join(r.path, "data/CP_MDB.zip"), "rb").read()
        check(rc == 0 and got == r.images[2]["mdb"][:4000], f"type 2 MDB, sized by the library: {out}")
        ci.write_properties(r.path, {"persist.sys.current.cp": "4", "ro.sys.exist.cp": "33",
                                     "test.qove.size.2BDM": "missing"})
        rc, out, err = run(r.path, "mdb", "/data/CP_MDB.zip")
        check(rc == 1 and "ARB2 image not exist" not in err and "MDB2 image not exist" in err, f"missing MDB: {err}")
        ci.write_properties(r.path, {"persist.sys.current.cp": "4", "ro.sys.exist.cp": "33",
                                     "test.qove.size.2BDM": "20000"})
        rc, out, err = run(r.path, "mdb", "/data/CP_MDB.zip")
        check(rc == 1 and "10000 out of 20000 bytes copied" in err, f"MDB past the partition: short copy: {err}")


def put_ring(root, control, slots):
    ci.cpmem_write(root, ci.LAYOUT["control"], control)
    ci.cpmem_write(root, ci.LAYOUT["ring"][0], slots)


def dump_matches(r, control, slots, what):
    put_ring(r.path, control, slots)
    out_path = os.path.join(r.path, "diag.sdl")
    if os.path.exists(out_path):
        os.unlink(out_path)
    rc, out, err = run(r.path, "ring", "/diag.sdl")
    want = ci.ring_dump_model(control, slots)
    if want == "error":
        check(rc == 1 and not os.path.exists(out_path), f"{what}: refused without a file")
        return
    check(rc == 0, f"{what}: dump exit {rc}: {err}")
    if want is None:
        check(not os.path.exists(out_path), f"{what}: no file for an empty ring")
        return
    got = open(out_path, "rb").read() if os.path.exists(out_path) else b""
    got = got[:20] + bytes(4) + got[24:] if len(got) >= 28 else got
    check(got == want, f"{what}: {len(got)} bytes, model {len(want)}")


def test_ring():
    with Root({}, 50) as r:
        count = 16
        rng = random.Random(51)
        for i in range(40):
            slots = b"".join(ci.random_slot(rng) for _ in range(count))
            wptr = rng.choice([0, count - 1, rng.randrange(count)])
            dump_matches(r, ci.control_block(wptr, rng.getrandbits(32), rng.getrandbits(32)), slots, f"random ring {i}")
        good = [ci.slot_bytes(100 + i, payload=bytes([i]) * 92) for i in range(count)]
        split = ci.slot_bytes(100, split=1, payload=b"s" * 92)
        # Split slots after the write index are skipped, then one slot more.
        ring = [split, split] + good[2:]
        dump_matches(r, ci.control_block(count - 1), b"".join(ring), "split head")
        dump_matches(r, ci.control_block(count - 1), split * count, "all split")
        skipped = [ci.slot_bytes(100, control=1), ci.slot_bytes(100, nonzero=0), ci.slot_bytes(8), ci.slot_bytes(2045)]
        dump_matches(r, ci.control_block(5), b"".join(skipped[i % 4] for i in range(count)), "all skipped")
        dump_matches(r, ci.control_block(count), b"".join(good), "write index past the slots")
        dump_matches(r, ci.control_block(0xFFFFFFFF), b"".join(good), "write index -1")
        dump_matches(r, ci.control_block(7), b"".join(good), "wrap-around")
        # The header-only file, checked outright.
        put_ring(r.path, ci.control_block(5), b"".join(skipped[i % 4] for i in range(count)))
        run(r.path, "ring", "/diag.sdl")
        data = open(os.path.join(r.path, "diag.sdl"), "rb").read()
        check(len(data) == 28 and struct.unpack("<7I", data)[:5] == (1, 2, 0x9ABCDEF0, 0x12345678, 0),
              "all skipped: the 28-byte header")
    # A one-slot ring is always empty: no file.
    layout = dict(ci.LAYOUT, ring=(0x00600000, 0x00600000 + ci.SLOT - 4))
    t = ci.load_table(layout=layout)
    with Root({}, 52, tables={1: t, 2: t}) as r:
        ci.cpmem_write(r.path, ci.LAYOUT["control"], ci.control_block(0))
        rc, _, err = run(r.path, "ring", "/diag.sdl")
        check(rc == 0 and "diag buffer is empty" in err and not os.path.exists(os.path.join(r.path, "diag.sdl")),
              "one-slot ring: empty")
    layout = dict(ci.LAYOUT, ring=(ci.CPMEM_SIZE - ci.SLOT, ci.CPMEM_SIZE + 4 * ci.SLOT))
    t = ci.load_table(layout=layout)
    with Root({}, 53, tables={1: t, 2: t}) as r:
        check(run(r.path, "ring", "/diag.sdl")[0] == 1, "ring outside CP memory refused")


def test_memlog():
    with Root({}, 60) as r:
        b, e = ci.LAYOUT["memlog"]
        log = r.rng.randbytes(e - b)
        ci.cpmem_write(r.path, b, log)
        path = os.path.join(r.path, "data/memlog.bin")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(b"\xAA" * (e - b + 1000))
        rc, out, _ = run(r.path, "memlog", "/data/memlog.bin")
        data = open(path, "rb").read()
        check(rc == 0 and out.strip() == f"MemLogBegin {e - b}", f"memlog: {out}")
        check(data == log + b"\xAA" * 1000, "memlog written from offset 0, not truncated")


for test in (test_partition_choice, test_signature, test_load_and_info, test_rf_and_refusals, test_mdb,
             test_ring, test_memlog):
    test()
print("FAILED" if failures else "OK", f"{len(failures)} of {checks[0]} checks failed")
sys.exit(1 if failures else 0)
