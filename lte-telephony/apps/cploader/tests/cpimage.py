"""Test-side builders for the CP loader and its users: MODEM partitions
(load table, CP/MSA/RF/MDB images at both partition types' offsets), CP
memory nodes, NV files, CP diagnostics rings and a model of the ring dump."""
import os
import random
import struct

TABLE_SIZE = 508
SLOT = 2048
SIGNATURE = b"LOAD_TABLE_SIGN\0"
MODEM = "dev/block/platform/soc.2/by-name/MODEM"
OFFSETS = {  # type: (cp, msa, rf, mdb)
    1: (0x200000, 0xE00000, 0x1700000, 0x1800000),
    2: (0x1B00000, 0x2700000, 0x3000000, 0x3100000),
}
IDS = {1: (b"IBRA", b"IBDM"), 2: (b"2BRA", b"2BDM")}
TYPE_TD, TYPE_WB = 0x5F54445F, 0x5F57425F
LTE_LD, LTE_LS = 0x5F444C5F, 0x5F534C5F
SMALL_CODE_SIGN = 0x534C4344
CPMEM_SIZE = 16 << 20

# A CP memory layout; every region lies inside CPMEM_SIZE.
LAYOUT = {
    "image": (0x00100004, 0x00100000 + 0x10000 - 4),  # load at begin - 4, 64 KiB
    "msa": (0x00200000, 0x00208000),  # size end - begin
    "rf": (0x00300000, 0x00304000),
    "nv": (0x00400000, 0x00401FFC),  # size end - begin + 4
    "ring": (0x00600000, 0x00600000 + 16 * SLOT - 4),
    "control": 0x00500000,
    "memlog": (0x00700000, 0x00710000),
}
REGION_WORDS = {"msa": 112, "r1": 120, "r2": 128, "r3": 136, "r4": 144, "ring": 152,
                "r5": 160, "rf": 192, "nv": 204, "image": 444, "r6": 488, "memlog": 180}


def load_table(words=None, layout=LAYOUT, signature=SIGNATURE):
    """508 bytes; words maps byte offset -> u32 over the layout's regions."""
    t = bytearray(TABLE_SIZE)
    w = {}
    for name, off in REGION_WORDS.items():
        if name in layout:
            w[off], w[off + 4] = layout[name]
    w[176] = layout["control"]
    for i, off in enumerate((120, 128, 136, 144, 160, 488)):
        w.setdefault(off, 0x01000000 + i * 0x10000)
        w.setdefault(off + 4, 0x01000000 + i * 0x10000 + 0x0FFC)
    w[168], w[172] = 0x11111168, 0x22222172
    w[188], w[200] = TYPE_TD, LTE_LD
    w.update(words or {})
    for off, v in w.items():
        struct.pack_into("<I", t, off, v & 0xFFFFFFFF)
    t[452:468] = signature
    return bytes(t)


def size_of(layout, name):
    b, e = layout[name]
    return e - b + (4 if name in ("image", "nv", "ring") else 0)


def build_partition(path, rng, tables, mdb_size=10000, layout=LAYOUT):
    """Random images at both types' offsets; tables: type -> load table.
    Returns {type: {"cp": bytes, "msa": ..., "rf": ..., "mdb": ...}}."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    images = {}
    with open(path, "wb") as f:
        for typ, (cp, msa, rf, mdb) in OFFSETS.items():
            cp_image = bytearray(rng.randbytes(size_of(layout, "image")))
            cp_image[4:4 + TABLE_SIZE] = tables[typ]
            parts = {"cp": bytes(cp_image), "msa": rng.randbytes(size_of(layout, "msa")),
                     "rf": rng.randbytes(size_of(layout, "rf")), "mdb": rng.randbytes(mdb_size)}
            for off, key in ((cp, "cp"), (msa, "msa"), (rf, "rf"), (mdb, "mdb")):
                f.seek(off)
                f.write(parts[key])
            images[typ] = parts
    return images


def make_root(root, props, rng, tables=None, nv=None, mdb_size=10000):
    """A PLATFORM_ROOT with properties, the MODEM partition, /dev/cpmem with
    its memory file and the NV files; returns the partition's images."""
    os.makedirs(os.path.join(root, "dev"), exist_ok=True)
    os.makedirs(os.path.join(root, "nvd"), exist_ok=True)
    write_properties(root, props)
    if tables is None:
        tables = {1: load_table(), 2: load_table()}
    images = build_partition(os.path.join(root, MODEM), rng, tables, mdb_size)
    open(os.path.join(root, "dev/cpmem"), "wb").close()
    with open(os.path.join(root, "dev/cpmem.mem"), "wb") as f:
        f.truncate(CPMEM_SIZE)
    images["nv"] = nv if nv is not None else rng.randbytes(size_of(LAYOUT, "nv"))
    with open(os.path.join(root, "nvd/rfcal_data.bin"), "wb") as f:
        f.write(images["nv"])
    with open(os.path.join(root, "nvd/rfcal_data_backup.bin"), "wb") as f:
        f.write(rng.randbytes(size_of(LAYOUT, "nv")))
    return images


def write_properties(root, props):
    with open(os.path.join(root, "properties"), "w") as f:
        for k, v in props.items():
            f.write(f"{k}={v}\n")


def read_properties(root):
    out = {}
    with open(os.path.join(root, "properties")) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                k, v = line.rstrip("\n").split("=", 1)
                out[k] = v
    return out


def cpmem_read(root, address, size):
    with open(os.path.join(root, "dev/cpmem.mem"), "rb") as f:
        f.seek(address)
        return f.read(size)


def cpmem_write(root, address, data):
    with open(os.path.join(root, "dev/cpmem.mem"), "r+b") as f:
        f.seek(address)
        f.write(data)


# ---- CP diagnostics rings -------------------------------------------------

def slot_bytes(length, split=0, nonzero=1, control=0, payload=b""):
    s = bytearray(SLOT)
    struct.pack_into("<IHHI", s, 0, length & 0xFFFFFFFF, split, nonzero, control)
    s[12:12 + len(payload)] = payload[:SLOT - 12]
    return bytes(s)


def random_slot(rng):
    kind = rng.choice(["good"] * 6 + ["split", "control", "zero", "short", "long", "huge"])
    if kind == "long":
        return slot_bytes(rng.choice([SLOT - 3, 2045, 4096]), payload=rng.randbytes(64))
    if kind == "huge":
        return slot_bytes(0xFFFFFFF0)
    if kind == "short":
        return slot_bytes(rng.randint(0, 8), payload=rng.randbytes(8))
    n = rng.randint(9, SLOT - 4)
    return slot_bytes(n, split=1 if kind == "split" else rng.choice([0, 0, 2]),
                      nonzero=0 if kind == "zero" else rng.randint(1, 0xFFFF),
                      control=rng.randint(1, 0xFFFFFFFF) if kind == "control" else 0,
                      payload=rng.randbytes(n - 8))


def control_block(wptr, cp_version=0x12345678, trace_db=0x9ABCDEF0):
    c = bytearray(SLOT)
    struct.pack_into("<I", c, 16, wptr)
    struct.pack_into("<I", c, 40, cp_version)
    struct.pack_into("<I", c, 44, trace_db)
    return bytes(c)


def ring_dump_model(control, slots, slot_size=SLOT):
    """The SDL file a ring dump writes, with 0 in the time word, or None
    when no file is written; "error" when the dump must fail."""
    count = len(slots) // slot_size
    if count == 0:
        return "error"
    wptr = struct.unpack_from("<I", control, 16)[0]
    if wptr >= count:
        return "error"
    nxt = lambda i: 0 if i + 1 == count else i + 1
    slot = nxt(wptr)
    if slot == wptr:
        return None
    out = bytearray(struct.pack("<7I", 1, 2, struct.unpack_from("<I", control, 44)[0],
                                struct.unpack_from("<I", control, 40)[0], 0, 0, 0))
    at = lambda i: slots[i * slot_size:(i + 1) * slot_size]
    while slot != wptr and struct.unpack_from("<H", at(slot), 4)[0] == 1:
        slot = nxt(slot)
    while slot != wptr:
        slot = nxt(slot)
        s = at(slot)
        length, _split, nonzero, ctl = struct.unpack_from("<IHHI", s, 0)
        if length > slot_size - 4 or length <= 8 or nonzero == 0 or ctl != 0:
            continue
        out += s[12:12 + length - 8]
    return bytes(out)
