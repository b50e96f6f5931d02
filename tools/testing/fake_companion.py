#!/usr/bin/python3
"""Test fake of the companion's on-phone service application.

usage: fake_companion.py ROOT RULES.json LOG [--store FILE.json]

Listens on ROOT/data/.wsszolt_stream. Each command is read up to "\\r\\n\\n"
("\\n\\n" for 204)
(then `body` more bytes when the matching rule says so) and logged to LOG as
"<op in decimal> <args as a JSON string> <body length>". The reply is the
first rule whose "op" and optional "args" (exact) or "args_prefix" match:

  {"op": 450, "args_prefix": "", "body": 0,
   "reply": "text" | "reply_hex": "30 0a",
   "delay": seconds before replying (a stall),
   "close": "before" (close without a reply) | "mid" (half the reply, then
            close) | "after" (reply, then close),
   "count": n (the rule matches its first n commands only)}

No match answers "0\\n.\\n", or with --store the answer of the PIM store
(fake_store.py: contacts, groups, accounts, calendar items, tasks, notes,
calendar and task groups, memos with their LUIDs), which keeps what it is
given in FILE.json. RULES.json is read again whenever it changes.
Prints "ready" on stdout once listening. Connections are served in turn
on threads of their own, one command at a time each."""
import json
import os
import socket
import sys
import threading
import time


class Rules:
    def __init__(self, path):
        self.path = path
        self.stamp = None
        self.rules = []
        self.used = {}
        self.lock = threading.Lock()

    def current(self):
        try:
            st = os.stat(self.path)
            stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
        except OSError:
            return []
        if stamp != self.stamp:
            try:
                with open(self.path) as f:
                    rules = json.load(f)
            except (OSError, ValueError):
                return self.rules
            self.stamp, self.rules, self.used = stamp, rules, {}
        return self.rules

    def match(self, op, args):
        with self.lock:
            for i, rule in enumerate(self.current()):
                if rule.get("op") != op:
                    continue
                if "args" in rule and rule["args"] != args:
                    continue
                if "args_prefix" in rule and not args.startswith(rule["args_prefix"]):
                    continue
                if "count" in rule:
                    if self.used.get(i, 0) >= rule["count"]:
                        continue
                    self.used[i] = self.used.get(i, 0) + 1
                return rule
        return None


def reply_bytes(rule, store=None, op=0, args=""):
    if rule is None:
        answer = store.answer(op, args) if store else None
        return (answer if answer is not None else "0\n.\n").encode("latin-1")
    if "reply_hex" in rule:
        return bytes.fromhex(rule["reply_hex"].replace(" ", ""))
    return rule.get("reply", "").encode("latin-1")


def serve(conn, rules, log, log_lock, store=None):
    pending = b""
    try:
        while True:
            # The media refresh (204) alone ends with "\n\n".
            def end_mark():
                return b"\n\n" if pending.startswith(b"204") else b"\r\n\n"
            while len(pending) < 3 or end_mark() not in pending:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                pending += chunk
            line, pending = pending.split(end_mark(), 1)
            text = line.decode("latin-1")
            op_text, args = text[:3], text[3:]
            op = int(op_text) if op_text.isdigit() else -1
            rule = rules.match(op, args)
            want = int(rule.get("body", 0)) if rule else 0
            while len(pending) < want:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                pending += chunk
            body, pending = pending[:want], pending[want:]
            with log_lock:
                log.write("%d %s %d\n" % (op, json.dumps(args), len(body)))
                log.flush()
            if rule and rule.get("delay"):
                time.sleep(float(rule["delay"]))
            close = rule.get("close") if rule else None
            if close == "before":
                return
            data = reply_bytes(rule, store, op, args)
            if close == "mid":
                conn.sendall(data[: len(data) // 2])
                return
            conn.sendall(data)
            if close == "after":
                return
    except OSError:
        return
    finally:
        conn.close()


def main():
    argv = sys.argv[1:]
    store = None
    if len(argv) == 5 and argv[3] == "--store":
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import fake_store
        store = fake_store.Store(argv[4])
        argv = argv[:3]
    if len(argv) != 3:
        sys.exit(__doc__)
    root, rules_path, log_path = argv
    path = os.path.join(root, "data", ".wsszolt_stream")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(16)
    rules = Rules(rules_path)
    log = open(log_path, "a")
    log_lock = threading.Lock()
    print("ready", flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, rules, log, log_lock, store), daemon=True).start()


if __name__ == "__main__":
    main()
