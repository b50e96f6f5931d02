#!/usr/bin/python3
"""pcsyncd's three links against real OBEX peers: obex-client (libopenobex)
over MTP serial, USB and Wi-Fi, obexftp through socat, and tshark decoding
every exchange of obex-client's dumps.

usage: peer.py PCSYNCD OBEX_CLIENT FAKE_COMPANION WORKDIR"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PCSYNCD, CLIENT, FAKE, WORK = sys.argv[1:5]
EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e"
# libopenobex keeps a 16-byte block to the end of the client: not ours.
CLIENT_ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_path(path, timeout=120.0):
    end = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > end:
            raise AssertionError("no " + path)
        time.sleep(0.01)


def wait_listening(port, proc, timeout=120.0):
    """Whether proc came to listen on 127.0.0.1:port (False once it ended),
    seen without connecting: socat would take a probe for its one client."""
    want = "0100007F:%04X" % port
    end = time.monotonic() + timeout
    while True:
        with open("/proc/net/tcp") as f:
            if any(l.split()[1] == want and l.split()[3] == "0A" for l in f.readlines()[1:]):
                return True
        if proc.poll() is not None:
            return False
        if time.monotonic() > end:
            raise AssertionError("nothing listens on port %d" % port)
        time.sleep(0.01)


def client(args, steps, timeout=300):
    # obex-client exits once the daemon has ended its link: the next link
    # is never refused for it.
    r = subprocess.run([CLIENT] + args + steps, capture_output=True, text=True, timeout=timeout, env=CLIENT_ENV)
    assert r.returncode == 0, (args, steps, r.stdout, r.stderr)
    return r.stdout.splitlines()


def fields(line):
    words = line.split(" ")
    out = {"step": words[0], "code": words[1]}
    for w in words[2:]:
        if "=" in w:
            k, v = w.split("=", 1)
            out[k] = v
    return out


def tshark_frames(dump, pcap):
    subprocess.run(["text2pcap", "-q", "-D", "-T", "650,49152", dump, pcap], check=True)
    text = subprocess.run(["tshark", "-r", pcap, "-d", "tcp.port==650,obex", "-V"], capture_output=True,
                          text=True, check=True).stdout
    frames = [f for f in re.split(r"\nFrame \d+:", text) if "OBEX Protocol" in f]
    return frames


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


def our_headers(data, start):
    """(id, length or None) of each header of one packet, as we put it."""
    out, at = [], start
    while at < len(data):
        hid = data[at]
        kind = hid >> 6
        if kind in (0, 1):
            n = (data[at + 1] << 8) | data[at + 2]
            out.append((hid, n))
        else:
            n = 2 if kind == 2 else 5
            out.append((hid, None))
        at += n
    return out


def tshark_headers(obex):
    """(id, length or None) of each header tshark decoded, in order."""
    out = []
    blocks = re.split(r"\n\s+Header Id: ", obex)[1:]
    for b in blocks:
        hid = int(re.match(r"[^\n]*\((0x[0-9a-f]{2})\)", b).group(1), 16)
        n = None
        if hid >> 6 in (0, 1):
            n = int(re.search(r"\n\s+Length: (\d+)", b).group(1))
        out.append((hid, n))
    return out


def check_dump(dump, pcap, expect_codes):
    """Every dumped packet is one OBEX frame in tshark with our packet
    length, code, final bit and headers (ids and lengths, in order)."""
    packets = dumped_packets(dump)
    frames = tshark_frames(dump, pcap)
    assert len(frames) == len(packets), (len(frames), len(packets))
    seen = []
    last_request = None
    for (direction, data), frame in zip(packets, frames):
        obex = frame[frame.index("OBEX Protocol"):]
        m = re.search(r"Packet Length: (\d+)", obex)
        assert m and int(m.group(1)) == len(data), (m and m.group(1), len(data), obex[:400])
        code = re.search(r"= (?:Opcode|Response Code): ([A-Za-z -]+) \((0x[0-9a-f]{2})\)", obex)
        assert code and int(code.group(2), 16) == data[0] & 0x7F, obex[:400]
        final = re.search(r"Final Flag: (True|False)", obex).group(1) == "True"
        assert final == bool(data[0] & 0x80), obex[:400]
        seen.append(code.group(1).strip())
        if direction == "O":
            last_request = data[0]
        connect = data[0] == 0x80 if direction == "O" else last_request == 0x80
        ours = our_headers(data, 7 if connect else 3)
        assert tshark_headers(obex) == ours, (tshark_headers(obex), ours, obex[:800])
    for c in expect_codes:
        assert c in seen, (c, seen)
    return frames


def main():
    os.makedirs(WORK, exist_ok=True)
    root = tempfile.mkdtemp(prefix="pcs", dir="/tmp")
    procs = []
    try:
        os.makedirs(os.path.join(root, "data"))
        rules = os.path.join(root, "rules.json")
        open(rules, "w").write("[]")
        fake = subprocess.Popen(["/usr/bin/python3", FAKE, root, rules, os.path.join(root, "companion.log")],
                                stdout=subprocess.PIPE, text=True)
        procs.append(fake)
        assert fake.stdout.readline().strip() == "ready"
        env = dict(os.environ, PLATFORM_ROOT=root)
        daemon = subprocess.Popen([PCSYNCD], cwd=root, env=env, stdout=subprocess.DEVNULL,
                                  stderr=open(os.path.join(WORK, "pcsyncd.log"), "w"))
        procs.append(daemon)
        mtp = os.path.join(root, "data/.mtp_stream")
        wifi = os.path.join(root, "data/.zoltwifi_stream")
        wait_path(mtp)
        wait_path(wifi)
        body = os.path.join(WORK, "body.bin")
        with open(body, "wb") as f:
            f.write(bytes((i * 13 + 5) & 0xFF for i in range(10000)))

        # MTP serial: no start answer; Connect at 1024, a PUT in Continues.
        dump = os.path.join(WORK, "mtp.txt")
        lines = client(["--mtp", mtp, "--mtu", "1024", "--hexdump", dump],
                       ["connect", "put m-obex/contacts/write name=PHONE params=010100 body=" + body,
                        "get m-obex/contacts/info params=0101ff", "abort", "get m-obex/no/such",
                        "syncml " + body, "disconnect"])
        f = [fields(l) for l in lines]
        assert [x["step"] for x in f] == ["connect", "put", "get", "abort", "get", "syncml", "disconnect"], lines
        # The body is no SyncML package 0: Bad Request, and the link goes on.
        assert [x["code"] for x in f] == ["0xA0"] * 5 + ["0xC0", "0xA0"], lines
        assert f[0]["mtu"] == "1024", lines
        # contacts/info for the phone: 29 16-bit values and status 0.
        assert f[2]["params"] == "0000" and f[2]["body"] == "58", lines
        assert f[4]["params"] == "-" and f[4]["body"] == "0" and f[4]["md5"] == EMPTY_MD5, lines
        frames = check_dump(dump, os.path.join(WORK, "mtp.pcap"), ["Connect", "Put", "Get", "Disconnect",
                                                                   "Success", "Continue", "Abort"])
        text = "\n".join(frames)
        for header in ("Type (0x42)", "Length (0xc3)", "Connection Id (0xcb)", "Who (0x4a)",
                       "Application Parameters (0x4c)", "Body (0x48)", "Name (0x01)"):
            assert header in text, header
        assert "Max. Packet Length: 1024" in text
        # A Connect offering 0xFFFF keeps it.
        lines = client(["--mtp", mtp, "--mtu", "65535"], ["connect", "disconnect"])
        assert fields(lines[0])["mtu"] == "65535", lines

        # USB: SIGUSR1, the start answer, then AT text ends the link.
        dump = os.path.join(WORK, "usb.txt")
        lines = client(["--usb", os.path.join(root, "data/.pcsync_stream"), "--pid", str(daemon.pid),
                        "--mtu", "2048", "--hexdump", dump],
                       ["connect", "get m-obex/system/batterylevel", "at AT+CGMI"])
        assert lines[0].startswith("start OK"), lines
        assert fields(lines[1])["mtu"] == "2048", lines
        assert lines[3].startswith("at 0xA0"), lines
        check_dump(dump, os.path.join(WORK, "usb.pcap"), ["Connect", "Get", "Success"])

        # Wi-Fi: the plain AT phase, then encrypted OBEX under the default key.
        dump = os.path.join(WORK, "wifi.txt")
        lines = client(["--wifi", wifi, "--hexdump", dump],
                       ["at AT", "at AT+PROF=?", "at ATI", "at AT+SYNCML=MOBEXSTART", "connect",
                        "put m-obex/calendar/write bodyhex=00112233", "get m-obex/sms/count", "disconnect"])
        assert lines[0] == 'at OK params=- body=6 md5=%s answer="\\r\\nOK\\r\\n"' % (
            __import__("hashlib").md5(b"\r\nOK\r\n").hexdigest()), lines
        assert 'answer="AT+PROF=?\\r+PROF:\\r\\nOK\\r\\n\\r\\nOK\\r\\n"' in lines[1], lines
        assert lines[2].startswith("at ERROR"), lines
        assert lines[3].startswith("at OK"), lines
        assert [fields(l)["code"] for l in lines[4:]] == ["0xA0"] * 4, lines
        check_dump(dump, os.path.join(WORK, "wifi.pcap"), ["Connect", "Put", "Get", "Disconnect"])
        # A wrong key gets no OBEX answer (however long the client waits).
        r = subprocess.run([CLIENT, "--wifi", wifi, "--key", "00" * 16, "--idle", "3", "at AT+SYNCML=MOBEXSTART",
                            "connect"], capture_output=True, text=True, timeout=300, env=CLIENT_ENV)
        assert r.stdout.startswith("at OK"), r.stdout
        assert "connect link-error" in r.stdout or r.returncode != 0, r.stdout

        # obexftp through socat onto the MTP socket: connect, put, get, disconnect.
        # (A port found free can be taken before socat binds it: then
        # socat ends and another port is tried.)
        for attempt in range(20):
            port = free_port()
            bridge = subprocess.Popen(["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
                                       "UNIX-CONNECT:" + mtp])
            procs.append(bridge)
            if wait_listening(port, bridge):
                break
        else:
            raise AssertionError("socat never listened")
        r = subprocess.run(["obexftp", "-n", "127.0.0.1:%d" % port, "-p", body, "-g", "remote.txt"],
                           cwd=WORK, capture_output=True, text=True, timeout=300)
        out = r.stdout + r.stderr
        # obexftp 0.24 exits 255 after a session whose every stage is done:
        # the stage lines and the daemon's own log are the check.
        for stage in ("Connecting", "Sending", "Receiving", "Disconnecting"):
            assert re.search(stage + r"[^\n]*done", out), out
        bridge.wait(timeout=120)
        log = open(os.path.join(WORK, "pcsyncd.log")).read()
        assert "kvxObexServerPut" in log and "kvxObexServerGet" in log and "kvxObexServerDisconnect" in log
    finally:
        for p in procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(root, ignore_errors=True)
    print("obex peer: ok")


if __name__ == "__main__":
    main()
