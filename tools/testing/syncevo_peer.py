#!/usr/bin/python3
"""SyncEvolution as the desktop side of a SyncML session with pcsyncd.

usage: syncevo_peer.py --root R --phone-store STORE.json --server-dir DIR
                       --mode slow|two-way --out DIR
                       [--pcsyncd BIN] [--fake FAKE] [--state TOOL] [--port N]

Starts syncevo-http-server under dbus-run-session with a file-backend
server configuration for the phone's device id (contacts "card", events
"cal", notes "note" under DIR), pcsyncd and the fake companion in store
mode over STORE.json, connects over the MTP-serial socket, PUTs package 0
(made with xml2wbxml) with the "SYNCML-DS" 0x70 header, then relays: each
GET-response body of the phone is POSTed as application/vnd.syncml+wbxml
and the answer PUT back. At the end it writes phone.json (the phone's
store), server.json (the server's items) and state.json (the sync-info
record) into --out and prints the session's abort code. R keeps the
phone's state files between runs (a two-way run after a slow one)."""
import argparse
import http.client
import json
import os
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEVICE_ID = "IMEI:000000000000000"
USER, PASSWORD = "pcsync", "peer-secret"
STORES = (("addressbook", "card", "./Phonebook", "text/x-vcard", "contacts"),
          ("calendar", "cal", "./Calendar", "text/x-vcalendar", "calendar"),
          ("memo", "note", "./Note", "text/plain", "notes"))


def log(*a):
    print("syncevo_peer:", *a, file=sys.stderr, flush=True)


# ---- OBEX over the MTP-serial socket --------------------------------------

class Obex:
    def __init__(self, path):
        self.s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.s.connect(path)
        self.buf = b""

    def packet(self, timeout):
        end = time.monotonic() + timeout
        while True:
            if len(self.buf) >= 3:
                n = struct.unpack(">H", self.buf[1:3])[0]
                if len(self.buf) >= n:
                    p, self.buf = self.buf[:n], self.buf[n:]
                    return p
            left = end - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([self.s], [], [], left)
            if r:
                chunk = self.s.recv(65536)
                if not chunk:
                    raise EOFError("link closed")
                self.buf += chunk

    def send(self, code, headers=b"", extra=b""):
        body = extra + headers
        self.s.sendall(bytes([code]) + struct.pack(">H", 3 + len(body)) + body)

    @staticmethod
    def headers(p, start):
        out, i = [], start
        while i < len(p):
            hid = p[i]
            kind = hid >> 6
            if kind in (0, 1):
                n = struct.unpack(">H", p[i + 1:i + 3])[0]
                out.append((hid, p[i + 3:i + n]))
                i += n
            elif kind == 2:
                out.append((hid, p[i + 1:i + 2]))
                i += 2
            else:
                out.append((hid, p[i + 1:i + 5]))
                i += 5
        return out

    def connect(self):
        self.send(0x80, extra=bytes([0x10, 0]) + struct.pack(">H", 65535))
        p = self.packet(120)
        assert p and p[0] == 0xA0, p
        self.max = min(65535, struct.unpack(">H", p[5:7])[0])

    def put(self, data, syncml_marker=False):
        hdr = b""
        if syncml_marker:
            hdr += bytes([0x70]) + struct.pack(">H", 3 + 9) + b"SYNCML-DS"
        hdr += bytes([0xC3]) + struct.pack(">I", len(data))
        room = self.max - 3 - len(hdr) - 3
        pieces = [data[i:i + room] for i in range(0, len(data), room)] or [b""]
        for k, piece in enumerate(pieces):
            last = k == len(pieces) - 1
            h = (hdr if k == 0 else b"") + bytes([0x49 if last else 0x48]) + struct.pack(">H", 3 + len(piece)) + piece
            self.send(0x82 if last else 0x02, h)
            p = self.packet(120)
            assert p and p[0] == (0xA0 if last else 0x90), (k, p)

    def get(self, timeout, ended):
        """The phone's next message; None when ended() says the session is over."""
        self.send(0x83)
        data = b""
        end = time.monotonic() + timeout
        while True:
            p = self.packet(0.2)
            if p is None:
                if ended() or time.monotonic() > end:
                    return None
                continue
            for hid, v in self.headers(p, 3):
                if hid in (0x48, 0x49):
                    data += v
            if p[0] == 0xA0:
                return data
            assert p[0] == 0x90, p
            self.send(0x83)

    def disconnect(self):
        try:
            self.send(0x81)
            self.packet(2)
        except (OSError, EOFError):
            pass


# ---- the server ----------------------------------------------------------------

def server_env(server_dir):
    home = os.path.join(server_dir, "home")
    os.makedirs(home, exist_ok=True)
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                XDG_CACHE_HOME=home + "/cache", SYNCEVOLUTION_DEBUG="1")


def configure_script(server_dir, port):
    # One configuration, every store on the file backend: the template's
    # default backends would probe evolution-data-server over D-Bus.
    props = []
    for name, uri, _, fmt, kind in STORES:
        d = os.path.join(server_dir, kind)
        os.makedirs(d, exist_ok=True)
        props += [shlex.quote("%s/database=file://%s" % (name, d)), "%s/databaseFormat=%s" % (name, fmt),
                  "%s/uri=%s" % (name, uri)]
    lines = ["set -e",
             "syncevolution --configure --keyring=no --template default peerIsClient=1 "
             "remoteDeviceId=%s username=%s password=%s syncURL= sync=two-way backend=file %s phone@phone %s "
             ">/dev/null" % (DEVICE_ID, USER, PASSWORD, " ".join(props), " ".join(s[0] for s in STORES)),
             "exec /usr/bin/python3 /usr/bin/syncevo-http-server http://127.0.0.1:%d/syncevolution" % port]
    return "\n".join(lines) + "\n"


def post(port, body, session):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    path = "/syncevolution" + ("?sessionid=" + session if session else "")
    c.request("POST", path, body, {"Content-Type": "application/vnd.syncml+wbxml"})
    r = c.getresponse()
    data = r.read()
    c.close()
    if r.status != 200:
        raise RuntimeError("server answered %d: %r" % (r.status, data[:200]))
    return data


# ---- package 0 -------------------------------------------------------------------

def package0(work, mode):
    code = "201" if mode == "slow" else "200"
    items = "".join("<Alert><CmdID>%d</CmdID><Data>%s</Data><Item><Target><LocURI>%s</LocURI></Target>"
                    "<Source><LocURI>%s</LocURI></Source></Item></Alert>" % (i + 1, code, local, uri)
                    for i, (_, uri, local, _, _) in enumerate(STORES))
    xml = ('<?xml version="1.0"?>\n<!DOCTYPE SyncML PUBLIC "-//SYNCML//DTD SyncML 1.2//EN" '
           '"http://www.openmobilealliance.org/tech/DTD/OMA-TS-SyncML_RepPro_DTD-V1_2.dtd">\n'
           '<SyncML xmlns="SYNCML:SYNCML1.2"><SyncHdr><VerDTD>1.2</VerDTD><VerProto>SyncML/1.2</VerProto>'
           '<SessionID>0</SessionID><MsgID>0</MsgID><Target><LocURI>%s</LocURI></Target><Source><LocURI>'
           'http://127.0.0.1/syncevolution</LocURI></Source></SyncHdr><SyncBody>%s<Final/></SyncBody></SyncML>\n'
           % (DEVICE_ID, items))
    x = os.path.join(work, "package0.xml")
    open(x, "w").write(xml)
    subprocess.run(["xml2wbxml", "-o", x + ".wbxml", x], check=True, capture_output=True)
    return open(x + ".wbxml", "rb").read()


# ---- the phone's state ---------------------------------------------------------------

def prepare_state(root, state_tool):
    d = os.path.join(root, "data", "Syncml")
    os.makedirs(d, exist_ok=True)
    rec = os.path.join(d, "SyncML7.dat")
    if not os.path.exists(rec):
        js = {"version": 3, "connection_type": 1, "auth_type": 0, "obex_user": USER, "obex_password": PASSWORD,
              "server_kind": 0}
        for _, uri, _, _, kind in STORES:
            js[{"contacts": "contacts", "calendar": "calendar", "notes": "notes"}[kind]] = {
                "enabled": 1, "sync_type": 3, "remote_uri": uri, "last_anchor": ""}
        subprocess.run([sys.executable, state_tool, "write", rec, json.dumps(js)], check=True)
    sizes = os.path.join(d, "SyncML8.dat")
    if not os.path.exists(sizes):
        subprocess.run([sys.executable, state_tool, "write", sizes,
                        json.dumps({"sizes": [256, 256, 256, 256], "last_luid": [0, 0, 0, 0]})], check=True)
    return rec


def server_items(server_dir):
    out = {}
    for _, _, _, _, kind in STORES:
        d = os.path.join(server_dir, kind)
        out[kind] = {}
        for name in sorted(os.listdir(d)) if os.path.isdir(d) else []:
            with open(os.path.join(d, name), "rb") as f:
                out[kind][name] = f.read().decode("utf-8", "replace")
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--phone-store", required=True)
    ap.add_argument("--server-dir", required=True)
    ap.add_argument("--mode", choices=("slow", "two-way"), required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--pcsyncd", default=os.environ.get("PCSYNCD", "pcsyncd"))
    ap.add_argument("--fake", default=os.path.join(HERE, "fake_companion.py"))
    ap.add_argument("--state", default=os.path.join(HERE, "..", "syncml-state", "syncml_state.py"))
    ap.add_argument("--port", type=int, default=0)
    a = ap.parse_args()
    root, out = os.path.abspath(a.root), os.path.abspath(a.out)
    os.makedirs(out, exist_ok=True)
    os.makedirs(os.path.join(root, "data"), exist_ok=True)
    rec = prepare_state(root, os.path.abspath(a.state))
    port = a.port
    if not port:
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
    procs = []
    code = None
    try:
        script = os.path.join(out, "server.sh")
        open(script, "w").write(configure_script(os.path.abspath(a.server_dir), port))
        server_log = open(os.path.join(out, "server.log"), "w")
        srv = subprocess.Popen(["dbus-run-session", "--", "bash", script], env=server_env(a.server_dir),
                               stdout=server_log, stderr=subprocess.STDOUT, start_new_session=True)
        procs.append(srv)
        rules = os.path.join(root, "rules.json")
        open(rules, "w").write("[]")
        fake = subprocess.Popen([sys.executable, a.fake, root, rules, os.path.join(out, "companion.log"),
                                 "--store", os.path.abspath(a.phone_store)], stdout=subprocess.PIPE, text=True)
        procs.append(fake)
        assert fake.stdout.readline().strip() == "ready"
        daemon_log_path = os.path.join(out, "pcsyncd-%s.log" % a.mode)
        daemon = subprocess.Popen([a.pcsyncd], cwd=root, env=dict(os.environ, PLATFORM_ROOT=root),
                                  stdout=subprocess.DEVNULL, stderr=open(daemon_log_path, "w"))
        procs.append(daemon)
        mtp = os.path.join(root, "data", ".mtp_stream")
        end = time.monotonic() + 120
        while not os.path.exists(mtp):
            assert time.monotonic() < end, "no MTP socket"
            time.sleep(0.02)
        end = time.monotonic() + 120
        while True:   # the server's configuration is written first (D-Bus, a loaded machine)
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > end or srv.poll() is not None:
                    tail = open(os.path.join(out, "server.log"), errors="replace").read()[-2000:]
                    raise AssertionError("syncevo-http-server did not start:\n" + tail)
                time.sleep(0.2)

        def ended():
            return "smldsAgentSyncEnd nAbortCode=" in open(daemon_log_path, errors="replace").read()

        link = Obex(mtp)
        link.connect()
        link.put(package0(out, a.mode), syncml_marker=True)
        n = 0
        session = None
        while True:
            msg = link.get(120, ended)
            if msg == b"":
                # An empty answer to the GET: the phone has no message left,
                # which its log says too once the session's end is written.
                end = time.monotonic() + 120
                while not ended():
                    assert time.monotonic() < end, "an empty message before the session ended"
                    time.sleep(0.05)
                msg = None
            if msg is None:
                break
            n += 1
            open(os.path.join(out, "phone%d.wbxml" % n), "wb").write(msg)
            answer = post(port, msg, session)
            # The server names its session in RespURI; later messages go there.
            m = re.search(rb"sessionid=([0-9A-Za-z]+)", answer)
            if m:
                session = m.group(1).decode()
            open(os.path.join(out, "server%d.wbxml" % n), "wb").write(answer)
            link.put(answer)
        link.disconnect()
        text = open(daemon_log_path, errors="replace").read()
        at = text.rfind("smldsAgentSyncEnd nAbortCode=")
        code = int(text[at + 29:].split()[0]) if at >= 0 else None
        log("messages relayed:", n, "abort code:", code)
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                try:
                    if p is procs[0]:
                        os.killpg(p.pid, signal.SIGTERM)
                    else:
                        p.terminate()
                    p.wait(timeout=60)
                except (subprocess.TimeoutExpired, ProcessLookupError):
                    p.kill()
    shutil.copy(a.phone_store, os.path.join(out, "phone.json"))
    json.dump(server_items(os.path.abspath(a.server_dir)), open(os.path.join(out, "server.json"), "w"), indent=1)
    state = subprocess.run([sys.executable, os.path.abspath(a.state), "dump", rec], capture_output=True, text=True)
    open(os.path.join(out, "state.json"), "w").write(state.stdout)
    print(json.dumps({"abort_code": code}))
    return 0 if code == 13 else 1


if __name__ == "__main__":
    sys.exit(main())
