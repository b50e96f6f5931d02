#!/usr/bin/python3
"""Test fake of the radio-interface daemon behind platform/rilclient.

usage: fake_rild.py ROOT

Listens on ROOT/dev/socket/qnfril (frames: u32 type, u32 length, payload,
little-endian; see platform/rilclient/include/qnfril-client.h). Every OEM
request (type 1) is appended as one line of lower-case hex to ROOT/rild.log
and answered with a result (type 2): the next code queued by a "result"
line, else 0; a result of 0 is followed by the completion of request 59
with no data (type 3).

Control lines on the FIFO ROOT/rild.ctl (made when absent):
  unsol ID HEX    an unsolicited report ID (decimal) with the data bytes HEX
                  to every connected client
  error CODE      an error report CODE to every connected client
  result CODE     queues CODE as the result of one later OEM request
  drop            closes the connection of the newest client

Prints "ready" on stdout once listening, then "connected N" and
"closed N" (N: clients now connected) as clients come and go, and
"done LINE" after each control line is carried out."""
import os
import select
import socket
import stat
import struct
import sys

FRAME_MAX = 65536


def frame(kind, payload=b""):
    return struct.pack("<II", kind, len(payload)) + payload


class Client:
    count = 0

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""
        Client.count += 1
        self.order = Client.count


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    root = sys.argv[1]
    os.makedirs(os.path.join(root, "dev", "socket"), exist_ok=True)
    path = os.path.join(root, "dev", "socket", "qnfril")
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(8)
    ctl_path = os.path.join(root, "rild.ctl")
    if not (os.path.exists(ctl_path) and stat.S_ISFIFO(os.stat(ctl_path).st_mode)):
        if os.path.exists(ctl_path):
            os.unlink(ctl_path)
        os.mkfifo(ctl_path, 0o600)
    # Held open for writing too, so that a writer closing is no end of file.
    ctl = os.open(ctl_path, os.O_RDWR | os.O_NONBLOCK)
    log = open(os.path.join(root, "rild.log"), "a")
    clients = {}
    results = []
    pending = b""
    say("ready")

    def drop(client):
        del clients[client.sock.fileno()]
        client.sock.close()
        say("closed %d" % len(clients))

    def broadcast(data):
        for client in list(clients.values()):
            try:
                client.sock.sendall(data)
            except OSError:
                drop(client)

    def control(line):
        words = line.split()
        if len(words) >= 2 and words[0] == "unsol":
            data = bytes.fromhex("".join(words[2:]))
            broadcast(frame(4, struct.pack("<I", int(words[1])) + data))
        elif len(words) == 2 and words[0] == "error":
            broadcast(frame(5, struct.pack("<i", int(words[1]))))
        elif len(words) == 2 and words[0] == "result":
            results.append(int(words[1]))
        elif words == ["drop"] and clients:
            drop(clients[max(clients, key=lambda fd: clients[fd].order)])
        else:
            sys.stderr.write("fake_rild: unknown control line %r\n" % line)
        say("done " + line)

    def request(client, kind, payload):
        if kind != 1:
            return
        log.write(payload.hex() + "\n")
        log.flush()
        code = results.pop(0) if results else 0
        client.sock.sendall(frame(2, struct.pack("<i", code)))
        if code == 0:
            client.sock.sendall(frame(3, struct.pack("<I", 59)))

    while True:
        ready, _, _ = select.select([listener, ctl] + [c.sock for c in clients.values()], [], [])
        for item in ready:
            if item is listener:
                sock, _ = listener.accept()
                clients[sock.fileno()] = Client(sock)
                say("connected %d" % len(clients))
            elif item is ctl:
                try:
                    pending += os.read(ctl, 4096)
                except BlockingIOError:
                    continue
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    line = line.decode("ascii", "replace").strip()
                    if line:
                        try:
                            control(line)
                        except ValueError:
                            sys.stderr.write("fake_rild: bad control line %r\n" % line)
            else:
                client = clients.get(item.fileno())
                if client is None:
                    continue
                try:
                    data = item.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    drop(client)
                    continue
                client.buffer += data
                try:
                    while len(client.buffer) >= 8:
                        kind, length = struct.unpack("<II", client.buffer[:8])
                        if length > FRAME_MAX:
                            raise OSError("frame too long")
                        if len(client.buffer) < 8 + length:
                            break
                        payload = client.buffer[8:8 + length]
                        client.buffer = client.buffer[8 + length:]
                        request(client, kind, payload)
                except OSError:
                    drop(client)


if __name__ == "__main__":
    sys.exit(main())
