#!/usr/bin/env python3
"""Command order against libwbxml: messages whose SyncBody holds every
SyncML command in a shuffled order (and Sync, Atomic and Sequence with
shuffled commands inside, Meta children in shuffled orders) are made into
WBXML by xml2wbxml, run through `syncml-wbxml roundtrip` and read back by
`wbxml2xml`. The XML must equal the input after xmllint --c14n: every
command and every Meta child where it was sent.

usage: order_peer.py SYNCML_WBXML WORKDIR [ROUNDS]"""
import os
import random
import subprocess
import sys

tool, work = sys.argv[1], sys.argv[2]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 20
os.makedirs(work, exist_ok=True)

M = ' xmlns="syncml:metinf"'
META_CHILDREN = [
    "<Format%s>b64</Format>" % M,
    "<Type%s>text/x-vcard</Type>" % M,
    "<Mark%s>draft</Mark>" % M,
    "<Size%s>120</Size>" % M,
    "<Version%s>2.1</Version>" % M,
    "<MaxObjSize%s>4000</MaxObjSize>" % M,
]


def meta(rng, k):
    return "<Meta>" + "".join(rng.sample(META_CHILDREN, k)) + "</Meta>"


def item(rng, n):
    return ("<Item><Source><LocURI>%d</LocURI></Source>%s<Data>v%d</Data></Item>" % (n, meta(rng, 2), n))


def command(rng, name, ids):
    """One command of that name, its children in the encoder's order."""
    cid = "<CmdID>%d</CmdID>" % next(ids)
    n = int(cid[7:-8])
    if name == "Status":
        return ("<Status>%s<MsgRef>1</MsgRef><CmdRef>%d</CmdRef><Cmd>Add</Cmd><Data>200</Data></Status>"
                % (cid, n))
    if name == "Results":
        return "<Results>%s<MsgRef>1</MsgRef><CmdRef>2</CmdRef>%s</Results>" % (cid, item(rng, n))
    if name == "Map":
        return ("<Map>%s<Target><LocURI>./t</LocURI></Target><Source><LocURI>./s</LocURI></Source>"
                "<MapItem><Target><LocURI>%d</LocURI></Target><Source><LocURI>s%d</LocURI></Source></MapItem>"
                "</Map>" % (cid, n, n))
    if name in ("Put", "Get"):
        return "<%s>%s%s</%s>" % (name, cid, item(rng, n), name)
    if name == "Alert":
        return "<Alert>%s<Data>%d</Data>%s</Alert>" % (cid, 200 + n, item(rng, n))
    if name == "Search":
        return ("<Search>%s<Target><LocURI>./t</LocURI></Target><Source><LocURI>./s</LocURI></Source>"
                "%s<Data>q%d</Data></Search>" % (cid, meta(rng, 1), n))
    if name == "Exec":
        return "<Exec>%s<Item><Target><LocURI>./x%d</LocURI></Target></Item></Exec>" % (cid, n)
    if name in ("Delete", "Add", "Replace", "Copy", "Move"):
        return "<%s>%s%s%s</%s>" % (name, cid, meta(rng, 2), item(rng, n), name)
    raise ValueError(name)


# What each container may hold (as the decoder takes it).
INSIDE = {
    "Sync": ["Add", "Replace", "Delete", "Copy", "Move", "Atomic", "Sequence"],
    "Atomic": ["Add", "Replace", "Delete", "Copy", "Move", "Alert", "Exec", "Map", "Sync", "Sequence"],
    "Sequence": ["Add", "Replace", "Delete", "Copy", "Alert", "Exec", "Map", "Get", "Sync", "Atomic"],
}
BODY = ["Alert", "Status", "Results", "Map", "Put", "Get", "Sync", "Atomic", "Sequence", "Search",
        "Delete", "Add", "Replace", "Copy", "Exec", "Move"]


def element(rng, name, ids, depth, order):
    order.append(name)
    if name not in INSIDE:
        return command(rng, name, ids)
    cid = "<CmdID>%d</CmdID>" % next(ids)
    head = cid
    if name == "Sync":
        head += "<Target><LocURI>./contacts</LocURI></Target><Source><LocURI>./C</LocURI></Source>"
    inner = [c for c in INSIDE[name] if depth < 2 or c not in INSIDE]
    rng.shuffle(inner)
    body = "".join(element(rng, c, ids, depth + 1, order) for c in inner[:5])
    order.append("/" + name)
    return "<%s>%s%s</%s>" % (name, head, body, name)


def message(seed):
    rng = random.Random(seed)
    ids = iter(range(1, 10000))
    body = BODY[:]
    rng.shuffle(body)
    order = []
    cmds = "\n".join(element(rng, c, ids, 0, order) for c in body)
    cred_meta = rng.sample(["<Type%s>syncml:auth-basic</Type>" % M, "<Format%s>b64</Format>" % M], 2)
    hdr_meta = rng.sample(["<MaxMsgSize%s>8000</MaxMsgSize>" % M, "<MaxObjSize%s>4000000</MaxObjSize>" % M,
                           "<EMI%s>e</EMI>" % M], 3)
    xml = ('<?xml version="1.0"?>\n'
           '<!DOCTYPE SyncML PUBLIC "-//SYNCML//DTD SyncML 1.2//EN" '
           '"http://www.openmobilealliance.org/tech/DTD/OMA-TS-SyncML_RepPro_DTD-V1_2.dtd">\n'
           '<SyncML xmlns="SYNCML:SYNCML1.2"><SyncHdr><VerDTD>1.2</VerDTD><VerProto>SyncML/1.2</VerProto>'
           '<SessionID>%d</SessionID><MsgID>1</MsgID><Target><LocURI>IMEI:1</LocURI></Target>'
           '<Source><LocURI>pc</LocURI></Source><Cred><Meta>%s</Meta><Data>dXNlcjpwYXNz</Data></Cred>'
           '<Meta>%s</Meta></SyncHdr>\n<SyncBody>\n%s\n<Final/></SyncBody></SyncML>\n'
           % (seed, "".join(cred_meta), "".join(hdr_meta), cmds))
    return xml, body, order


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def c14n(path):
    blanks = run(["xmllint", "--nonet", "--noblanks", path], check=True)
    return run(["xmllint", "--nonet", "--c14n", "-"], input=blanks.stdout, check=True).stdout


def trace_order(lines):
    """Command names of our decoder's trace, containers closed by /Name."""
    names = {"pfnStartSync": "Sync", "pfnStartAtomic": "Atomic", "pfnStartSequence": "Sequence",
             "pfnEndSync": "/Sync", "pfnEndAtomic": "/Atomic", "pfnEndSequence": "/Sequence"}
    out = []
    for line in lines:
        slot = line.split(" ")[0]
        if slot in names:
            out.append(names[slot])
        elif slot.startswith("pfn") and slot not in ("pfnStartSyncBody", "pfnEndSyncBody", "pfnSyncHdr"):
            out.append(slot[3:])
    return out


failures = 0
for seed in range(1, rounds + 1):
    before = failures
    xml, body, order = message(seed)
    base = os.path.join(work, "order%02d" % seed)
    open(base + ".xml", "w").write(xml)
    for table, flag in (("table", []), ("notable", ["-n"])):
        wb_in, wb_out, xml_out = base + "." + table + ".in.wbxml", base + "." + table + ".out.wbxml", \
            base + "." + table + ".out.xml"
        run(["xml2wbxml"] + flag + ["-o", wb_in, base + ".xml"], check=True)
        r = run([tool, "roundtrip", wb_in, wb_out])
        if r.returncode != 0:
            print("FAIL seed %d %s: roundtrip %r" % (seed, table, r.stdout.decode().strip()))
            failures += 1
            continue
        # Our decoder reads our message in the order sent, too.
        t = run([tool, "trace", wb_out])
        got_trace = trace_order(t.stdout.decode().split("\n"))
        if t.returncode != 0 or got_trace != order:
            print("FAIL seed %d %s: our trace %r, sent %r" % (seed, table, got_trace, order))
            failures += 1
            continue
        p = run(["wbxml2xml", "-l", "SYNCML12", "-m", "0", "-o", xml_out, wb_out])
        if p.returncode != 0:
            print("FAIL seed %d %s: wbxml2xml refused our message" % (seed, table))
            failures += 1
            continue
        want, got = c14n(base + ".xml"), c14n(xml_out)
        if want != got:
            at = next(i for i in range(min(len(want), len(got))) if want[i] != got[i]) if want[:1] else 0
            print("FAIL seed %d %s: XML differs at %d\n want %r\n got  %r"
                  % (seed, table, at, want[max(0, at - 120):at + 120], got[max(0, at - 120):at + 120]))
            failures += 1
            continue
    if failures == before:
        print("ok seed %d: %s" % (seed, " ".join(body)))
sys.exit(1 if failures else 0)
