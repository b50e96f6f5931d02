#!/usr/bin/python3
"""The file requests of pcsyncd over obex-client (libopenobex, MTP serial
and Wi-Fi links) against the fake companion, with the real cp, mv and rm
as the daemon's children: uploads and reads checked with sha256sum,
listings, copy, move, rename, folder copy, move and delete, the external
card and the no-card error, profile load and read, a PC leaving mid-PUT,
a canary beside the roots, and the Wi-Fi token gate.

usage: files.py PCSYNCD OBEX_CLIENT FAKE_COMPANION WORKDIR"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.environ["EMULATED_STORAGE_SOURCE"] = "/storage"
import pim  # noqa: E402  (the rig: fake companion, pcsyncd, MTP socket)

CLIENT, WORK = pim.CLIENT, pim.WORK


def sha256(path):
    out = subprocess.run(["sha256sum", path], capture_output=True, text=True, check=True).stdout
    return out.split()[0]


def fields(line):
    words = line.split(" ")
    out = {"step": words[0], "code": words[1] if len(words) > 1 else ""}
    for w in words[2:]:
        if "=" in w:
            k, v = w.split("=", 1)
            out[k] = v
    return out


def run(args, steps, timeout=300):
    # The daemon serves one link at a time; obex-client exits once the
    # daemon has ended its link, so the next client is never refused.
    r = subprocess.run([CLIENT] + args + steps, capture_output=True, text=True, timeout=timeout,
                       env=pim.CLIENT_ENV)
    assert r.returncode == 0, (steps, r.stdout, r.stderr)
    lines = r.stdout.splitlines()
    assert len(lines) == len(steps), lines
    return [fields(l) for l in lines]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def handler_gets(f, path):
    log = open(f.rig.daemon_log, errors="replace").read()
    return log.count("smldsMObexHandlerGet szHeadType=" + path + "\n")


def data_of(n, seed):
    block = bytes(((i * 131 + seed * 7) >> 3) & 0xFF for i in range(65536))
    return (block * (n // 65536 + 1))[:n]


class Files:
    def __init__(self, rig):
        self.rig = rig
        self.root = rig.root
        self.internal = os.path.join(self.root, "storage/0")
        os.makedirs(self.internal)
        os.makedirs(os.path.join(self.root, "bin"))
        for tool in ("cp", "mv", "rm"):
            os.symlink("/bin/" + tool, os.path.join(self.root, "bin", tool))
        self.canary = os.path.join(self.root, "storage/canary")
        os.makedirs(self.canary)
        write(os.path.join(self.canary, "keep.txt"), b"canary")
        self.n = 0

    def mtp(self, steps):
        return run(["--mtp", self.rig.mtp, "--mtu", "65535", "--idle", "60"], ["connect"] + steps + ["disconnect"])[1:-1]

    def body(self, data):
        self.n += 1
        return write(os.path.join(WORK, "fbody%d.bin" % self.n), data)

    def out(self):
        self.n += 1
        path = os.path.join(WORK, "fout%d.bin" % self.n)
        if os.path.exists(path):
            os.unlink(path)
        return path

    def two(self, path, text):
        return "put %s body=%s" % (path, self.body(text.encode()))

    def canary_intact(self):
        assert open(os.path.join(self.canary, "keep.txt"), "rb").read() == b"canary"
        assert os.listdir(self.canary) == ["keep.txt"], os.listdir(self.canary)

    def temporaries(self):
        found = []
        for top, _, names in os.walk(self.root):
            found += [os.path.join(top, n) for n in names if n.startswith(".pcsync-")]
        return found


def test_uploads_and_reads(f):
    sizes = [0, 1, 4194302, 4194303, 9 * 1024 * 1024]
    sources = [f.body(data_of(n, i)) for i, n in enumerate(sizes)]
    r = f.mtp(["put m-obex/fs/file_write name=/up%d.bin body=%s" % (n, s) for n, s in zip(sizes, sources)])
    for n, src, x in zip(sizes, sources, r):
        assert x["code"] == "0xA0" and x["params"] == "-", (n, x)
        landed = os.path.join(f.internal, "up%d.bin" % n)
        assert os.path.getsize(landed) == n, (n, os.path.getsize(landed))
        assert sha256(landed) == sha256(src), n
    # A re-upload replaces the file.
    small = f.body(b"short")
    assert f.mtp(["put m-obex/fs/file_write name=/up9437184.bin body=" + small])[0]["params"] == "-"
    assert sha256(os.path.join(f.internal, "up9437184.bin")) == sha256(small)
    # Reads: 4194303 bytes in one handler GET, 4194304 bytes in two (the
    # second of 1 byte, inside the same OBEX GET).
    write(os.path.join(f.internal, "r3.bin"), data_of(4194303, 11))
    write(os.path.join(f.internal, "r4.bin"), data_of(4194304, 12))
    for name, calls in (("r3.bin", 1), ("r4.bin", 2)):
        before = handler_gets(f, "m-obex/fs/file_read")
        out = f.out()
        r = f.mtp(["get m-obex/fs/file_read name=/%s out=%s" % (name, out)])
        assert r[0]["code"] == "0xA0" and r[0]["params"] == "-", r
        assert sha256(out) == sha256(os.path.join(f.internal, name)), name
        assert handler_gets(f, "m-obex/fs/file_read") - before == calls, name
    assert not f.temporaries(), f.temporaries()
    # Sizes: the storage info and the free space in bytes, digits only.
    outs = [f.out(), f.out()]
    r = f.mtp(["get m-obex/fs/info out=" + outs[0], "get m-obex/fs/mem_size name=PHONE out=" + outs[1]])
    info = open(outs[0], "rb").read().split(b",")
    assert info[0].isdigit() and info[1:4] == [b"512", b':;*?/<>"', b"2"], info
    assert open(outs[1], "rb").read().isdigit(), r
    print("uploads and reads: ok")


def test_tree_operations(f):
    os.makedirs(os.path.join(f.internal, "src/deep"))
    write(os.path.join(f.internal, "src/a.txt"), b"A" * 10)
    write(os.path.join(f.internal, "src/deep/b.txt"), b"B")
    out = f.out()
    r = f.mtp(["get m-obex/fs/file_listing name=/src out=" + out])
    rows = open(out, "rb").read().split(b"\\r\\n")
    assert rows[-1] == b"" and len(rows) == 2 and rows[0].startswith(b"a.txt,10,"), rows
    out = f.out()
    f.mtp(["get m-obex/fs/folder_listing name=/src out=" + out])
    assert open(out, "rb").read().startswith(b"deep,0,"), open(out, "rb").read()
    outs = []
    steps = []
    for path, text in [("m-obex/fs/file_copy", "/src/a.txt,/copy.txt"),
                       ("m-obex/fs/file_copy", "/src/a.txt,/copy.txt"),
                       ("m-obex/fs/file_move", "/copy.txt,/moved.txt"),
                       ("m-obex/fs/file_rename", "/moved.txt,/renamed.txt"),
                       ("m-obex/fs/folder_copy", "/src,/tree"),
                       ("m-obex/fs/folder_move", "/tree,/tree2"),
                       ("m-obex/fs/folder_rename", "/tree2,/tree3"),
                       ("m-obex/fs/folder_copy", "/../canary,/stolen"),
                       ("m-obex/fs/file_copy", "/src/a.txt,/../canary/keep.txt")]:
        steps.append(f.two(path, text))
    steps.append("put m-obex/fs/folder_delete name=/..")
    steps.append("put m-obex/fs/folder_delete name=/tree3")
    steps.append("put m-obex/fs/folder_create name=/made")
    steps.append("put m-obex/fs/file_delete name=/renamed.txt")
    r = f.mtp(steps)
    codes = [x["md5"] for x in r]
    import hashlib
    ok, fail = hashlib.md5(b"OK").hexdigest(), hashlib.md5(b"FAIL").hexdigest()
    assert codes == [ok, fail, ok, ok, ok, ok, ok, fail, fail, fail, ok, ok, ok], r
    assert not os.path.exists(os.path.join(f.internal, "tree3"))
    assert os.path.isdir(os.path.join(f.internal, "made"))
    assert not os.path.exists(os.path.join(f.internal, "renamed.txt"))
    assert os.path.isdir(f.internal)
    f.canary_intact()
    exec_log = open(os.path.join(f.root, "exec.log")).read()
    for tool in ("/system/bin/cp\t", "/system/bin/mv\t", "/system/bin/rm\t-rf\t"):
        assert tool in exec_log, tool
    print("tree operations: ok")


def test_card_and_profiles(f):
    # No card: error 2001, nothing written.
    r = f.mtp(["put m-obex/fs/file_write name=\\DCIM/x.bin body=" + f.body(b"card")])
    assert r[0]["params"] == b"ERROR2001".hex(), r
    os.makedirs(os.path.join(f.root, "proc"), exist_ok=True)
    write(os.path.join(f.root, "proc/mounts"), b"/dev/block/vold/179:33 /storage/extSdCard vfat rw 0 0\n")
    os.makedirs(os.path.join(f.root, "storage/extSdCard/DCIM"))
    src = f.body(data_of(100000, 3))
    r = f.mtp(["put m-obex/fs/file_write name=\\DCIM/x.bin body=" + src, f.two("m-obex/fs/file_copy", "\\DCIM/x.bin,/fromcard.bin")])
    assert r[0]["params"] == "-", r
    assert sha256(os.path.join(f.root, "storage/extSdCard/DCIM/x.bin")) == sha256(src)
    assert sha256(os.path.join(f.internal, "fromcard.bin")) == sha256(src)
    # Profiles: load through the companion's folder, read from the internal root.
    os.makedirs(os.path.join(f.root, "data/profile"))
    write(os.path.join(f.root, "data/profile/DeviceInfo.xml"), b"<DeviceInfo/>")
    write(os.path.join(f.internal, "prof.xml"), b"<Profile/>")
    f.rig.rules([{"op": 521, "reply": "0\n.\n"}, {"op": 519, "args": "1", "reply": "0\n/data/profile/\n.\n"}])
    outs = [f.out(), f.out()]
    r = f.mtp(["get m-obex/fs/profile_load name=DeviceInfo.xml out=" + outs[0],
               "get m-obex/profile/read params=" + b"prof.xml".hex() + " out=" + outs[1]])
    assert open(outs[0], "rb").read() == b"<DeviceInfo/>", r
    assert open(outs[1], "rb").read() == b"<Profile/>" and r[1]["params"] == "0000", r
    f.rig.rules([])
    print("card and profiles: ok")


def link_ends(f):
    return open(f.rig.daemon_log, errors="replace").read().count("kvxSerialOverMTPServiceEnd")


def test_pc_leaves_mid_put(f):
    write(os.path.join(f.internal, "keep.bin"), b"old")
    big = f.body(data_of(40 * 1024 * 1024, 5))
    ends = link_ends(f)
    p = subprocess.Popen([CLIENT, "--mtp", f.rig.mtp, "--mtu", "65535", "connect",
                          "put m-obex/fs/file_write name=/keep.bin body=" + big], env=pim.CLIENT_ENV,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 120
    while not f.temporaries() and time.monotonic() < end:
        time.sleep(0.01)
    assert f.temporaries(), "no transfer under way"
    p.send_signal(signal.SIGKILL)
    p.wait()
    # The daemon ends the link (and with it the session) it no longer has.
    end = time.monotonic() + 120
    while (f.temporaries() or link_ends(f) == ends) and time.monotonic() < end:
        time.sleep(0.05)
    assert not f.temporaries(), f.temporaries()
    assert link_ends(f) > ends, "the link did not end"
    assert open(os.path.join(f.internal, "keep.bin"), "rb").read() == b"old"
    os.unlink(big)
    print("PC leaving mid-PUT: ok")


def test_wifi_gate(f):
    token_dir = os.path.join(f.root, "data/data/com.qnf.android.app.lumowifi")
    os.makedirs(token_dir, exist_ok=True)
    write(os.path.join(token_dir, "lumowifi_encryption.dat"), b"tok-123")
    wifi = os.path.join(f.root, "data/.zoltwifi_stream")
    r = run(["--wifi", wifi], ["at AT+SYNCML=MOBEXSTART", "connect", "get m-obex/fs/folder_listing name=/",
                                "put m-obex/system/encryption params=" + b"tok-123".hex(),
                                "get m-obex/fs/folder_listing name=/", "disconnect"])
    assert [x["code"] for x in r[1:]] == ["0xA0", "0xC6", "0xA0", "0xA0", "0xA0"], r
    assert r[3]["params"] == "0000", r
    # A new link starts unconfirmed again.
    r = run(["--wifi", wifi], ["at AT+SYNCML=MOBEXSTART", "connect", "put m-obex/fs/folder_create name=/w"])
    assert r[2]["code"] == "0xC6", r
    assert not os.path.exists(os.path.join(f.internal, "w"))
    # The password of a lock check is passed on, never logged.
    f.rig.rules([{"op": 55, "reply": "0\n0\n.\n"}])
    r = run(["--wifi", wifi], ["at AT+SYNCML=MOBEXSTART", "connect",
                               "put m-obex/system/encryption params=" + b"tok-123".hex(),
                               "put m-obex/security/auth_pass body=" + f.body(b"pass-4711"), "disconnect"])
    assert [x["code"] for x in r[1:]] == ["0xA0"] * 4, r
    assert any(line.startswith("55 ") for line in f.rig.take_log())
    f.rig.rules([])
    log = open(f.rig.daemon_log, errors="replace").read()
    assert "tok-123" not in log and "pass-4711" not in log
    print("Wi-Fi gate: ok")


def main():
    rig = pim.Rig()
    try:
        f = Files(rig)
        test_uploads_and_reads(f)
        test_tree_operations(f)
        test_card_and_profiles(f)
        test_pc_leaves_mid_put(f)
        test_wifi_gate(f)
        log = rig.stop_daemon()
        for mark in pim.SANITIZER_MARKS:
            assert mark not in log, log[-3000:]
    finally:
        rig.close()
        for name in os.listdir(WORK):
            if name.startswith(("fbody", "fout", "joined")):
                os.unlink(os.path.join(WORK, name))
    print("files over obex: ok")


if __name__ == "__main__":
    main()
