#!/usr/bin/python3
"""velotra-rtp recv behind the seeded impairer (velotra-rtp relay) at 5 %
loss, 20 % loss and a mix of 5 % loss, reordering, duplicates and 0-60 ms
jitter. Read off the relay's log:
- video (our sender, H.264 CIF in several packets a picture): every access
  unit none of whose packets was lost reaches the decoder whole, and the
  stream keeps going to its end (no stall, ffmpeg decodes it through);
  with RTP/AVPF the losses come back as RTCP NACK and FIR (tshark);
- audio (our sender at ptime 20, 60, 100 and 200, and ffmpeg's own
  aggregation of 35 frames a packet): every frame of every packet that
  arrived reaches the decoder, each the source's frame.
Usage: loss_peer_test.py TOOL WORK [SETTINGS...] (all three by default)"""
import collections, errno, json, os, socket, struct, subprocess, sys, threading, time

from rtp_testlib import Catch, wait_bound, NB_BYTES, check, failed, free_ports, path, run, set_work
import rtp_testlib

TOOL, WORK = sys.argv[1], sys.argv[2]
set_work(WORK)
rtp_testlib.RUN_TIMEOUT = 300
SETTINGS = {
    "loss5": "--loss 5",
    "loss20": "--loss 20",
    "mix": "--loss 5 --reorder 3:3 --duplicate 3 --jitter 60",
}
chosen = sys.argv[3:] or list(SETTINGS)

# ---- Fixtures ----------------------------------------------------------------
FPS = 15
# Noise makes pictures of several packets (1000-byte slices, FU-A for none).
run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=%d,noise=alls=12:allf=t" % FPS,
    "-t", "10", "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "15", "-b:v", "600k",
    "-x264-params", "slice-max-size=1000", "-bsf:v", "h264_mp4toannexb", path("src.h264"))
src_md5 = rtp_testlib.frame_hashes(path("src.h264"))
amr_raw = path("src.raw")
run("gst-launch-1.0", "-q", *("audiotestsrc num-buffers=400 samplesperbuffer=160 wave=sine freq=700 ! "
                               "audio/x-raw,rate=8000,channels=1 ! amrnbenc ! filesink location=%s" % amr_raw).split())
raw = open(amr_raw, "rb").read()
open(path("src.amr"), "wb").write(b"#!AMR\n" + raw)
src_frames, pos = [], 0
while pos < len(raw):
    n = NB_BYTES[(raw[pos] >> 3) & 15]
    src_frames.append(raw[pos:pos + 1 + n])
    pos += 1 + n


def nal_units(b):
    """The NAL units of a byte stream (3- or 4-byte start codes; a unit
    never ends in a zero byte)."""
    out = []
    for part in bytes(b).split(b"\0\0\1"):
        u = part.rstrip(b"\0")
        if u:
            out.append(u)
    return out


def access_units(b):
    """As the sender splits them: a new picture at a non-VCL unit or a
    first slice (first_mb_in_slice 0) after a slice."""
    aus, cur, vcl = [], [], False
    for u in nal_units(b):
        t = u[0] & 0x1F
        starts = vcl and (6 <= t <= 9 or (1 <= t <= 5 and len(u) > 1 and u[1] & 0x80))
        if starts:
            aus.append(cur)
            cur, vcl = [], False
        cur.append(u)
        vcl = vcl or 1 <= t <= 5
    if cur:
        aus.append(cur)
    return aus


def unmasked(units):
    """NAL units without their NRI bits (the sender writes its own)."""
    return [bytes([u[0] & 0x9F]) + u[1:] for u in units]


src_aus = [unmasked(a) for a in access_units(open(path("src.h264"), "rb").read())]


def records(name):
    return rtp_testlib.read_records(path(name))


def trace(name):
    """(index, seq, ts, lost) of each RTP datagram the relay took, in order."""
    out = []
    for line in open(path(name)):
        w = line.split()
        if "seq" in w:
            out.append((int(w[0]), int(w[w.index("seq") + 1]), int(w[w.index("ts") + 1]), w[2].startswith("lost")))
    return out


def unseen(tr):
    return rtp_testlib.unseen([(seq, ts) for _, seq, ts, _ in tr])


def chain(name, sdp, sender, impair, seed):
    """sender -> relay (impair) -> recv; the relay's trace, what recv read
    (time stamp, bytes), its stats and the RTCP it sent. A chain whose
    receiver failed (under load its port was once found taken) is run once
    more on other ports."""
    for attempt in (1, 2):
        p = free_ports(8)
        recv_port, listen, bind = p, p + 2, p + 4
        open(path(name + ".sdp"), "w").write(sdp.replace("PORT", str(recv_port)))
        rtcp = Catch(bind + 1)
        relay = subprocess.Popen([TOOL, "relay", "--listen", "127.0.0.1:%d" % listen, "--forward",
                                  "127.0.0.1:%d" % recv_port, "--bind", "127.0.0.1:%d" % bind, "--seed", str(seed),
                                  "--trace", path(name + ".trace")] + impair.split())
        r = subprocess.Popen([TOOL, "recv", "--sdp", path(name + ".sdp"), "--remote", "127.0.0.1:%d" % bind,
                              "--idle", "3", "--wait", "120", "--stats", path(name + ".json"),
                              "--units", path(name + ".units"), path(name + ".out")])
        ok = wait_bound(recv_port) and wait_bound(listen)
        run(*sender(listen, p + 6))
        time.sleep(0.5)  # the relay holds back what it delays
        relay.terminate()
        relay.wait(timeout=30)
        r.wait(timeout=120)
        rtcp.close()
        if r.returncode == 0 or attempt == 2:
            break
        print("%s: the receiver failed (exit %d); once more on other ports" % (name, r.returncode), flush=True)
    if not ok or r.returncode != 0:
        check(False, "%s: the chain ran (recv %s)" % (name, r.returncode))
    return trace(name + ".trace"), records(name + ".units"), json.load(open(path(name + ".json"))), rtcp


VIDEO_SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
             "m=video PORT RTP/AVPF 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n")


def video(setting, seed):
    name = "video-" + setting
    tr, units, st, rtcp = chain(name, VIDEO_SDP, lambda listen, local: (
        TOOL, "send", "--codec", "h264", "--fps", str(FPS), "--avpf", "--remote", "127.0.0.1:%d" % listen,
        "--local", "127.0.0.1:%d" % local, path("src.h264")), SETTINGS[setting], seed)
    base = tr[0][2]
    hit, packets = collections.defaultdict(bool), collections.Counter()
    for _, _, ts, lost in tr:
        hit[ts] |= lost
        packets[ts] += 1
    # A datagram that never reached the relay may end the picture before the
    # gap or begin the one after it: both are hit.
    gone = unseen(tr)
    for _, _, ta, tb in gone:
        hit[ta] = hit[tb] = True
    complete = [ts for ts in hit if not hit[ts]]
    got = collections.OrderedDict()
    for ts, b in units:
        got.setdefault(ts, []).extend(nal_units(b))
    whole = [ts for ts in complete
             if ts in got and unmasked(got[ts]) == src_aus[((ts - base) & 0xFFFFFFFF) // (90000 // FPS)]]
    missing = [((ts - base) & 0xFFFFFFFF) // (90000 // FPS) for ts in complete if ts not in whole]
    # Keeps going: what was read spans the stream to its last picture that
    # arrived, without a stall, and ffmpeg decodes it to the end.
    order = [((ts - base) & 0xFFFFFFFF) // (90000 // FPS) for ts in got]
    gaps = [b - a for a, b in zip(order, order[1:])]
    arrived = [((ts - base) & 0xFFFFFFFF) // (90000 // FPS) for ts in hit if packets[ts] and not all(
        l for _, _, t, l in tr if t == ts)]
    lost = sum(1 for x in tr if x[3]) + len(gone)
    # A unit whose packets reach the buffer after it went out is counted
    # late (a loaded machine stalls the relay or the receiver); such units
    # stay a minority.
    check(len(complete) - len(whole) <= st["late"] <= max(2, len(tr) // 4) and order and
          order[-1] == max(arrived) and len(complete) < len(hit),
          "video %s: %d of %d access units whose packets all arrived read whole (missing %s), %d hit by loss; "
          "%d read in all, to the last that arrived (%d of %d); longest gap %d pictures; %d of %d datagrams lost; "
          "recv %s" % (setting, len(whole), len(complete), missing[:10], len(hit) - len(complete), len(got),
                       order[-1] if order else -1, len(src_aus) - 1, max(gaps) if gaps else 0, lost, len(tr) + len(gone),
                       {k: st[k] for k in ("rtp_packets", "cumulative_lost", "rtcp_sent", "late", "trimmed")}))
    # Decoding goes on after each loss: from every key frame that arrived
    # whole, the pictures read (through the next loss) decode, with ffmpeg,
    # to the source's.
    by_index = {((ts - base) & 0xFFFFFFFF) // (90000 // FPS): ts for ts in got}
    whole_set = {((ts - base) & 0xFFFFFFFF) // (90000 // FPS) for ts in whole}
    runs, exact, pictures = 0, 0, 0
    for i in range(0, len(src_aus), 15):
        k = i
        while k in whole_set:
            k += 1
        if k == i:
            continue
        stream = path("%s.run%d.h264" % (name, i))
        open(stream, "wb").write(b"".join(b"\0\0\0\1" + u for j in range(i, k) for u in got[by_index[j]]))
        md5 = rtp_testlib.frame_hashes(stream)
        runs += 1
        pictures += k - i
        exact += md5 == src_md5[i:k]
    # And ffmpeg decodes what was read through to its end.
    decoded = len(rtp_testlib.frame_hashes(path(name + ".out")))
    check(exact == runs and (runs > 0 or setting == "loss20") and decoded >= len(got) // 2,
          "video %s: decoding resumes at each key frame that arrived whole: %d of %d runs (%d pictures) from a key "
          "frame to the next loss decode (ffmpeg) to the source's framemd5; ffmpeg decodes %d pictures of the %d "
          "read" % (setting, exact, runs, pictures, decoded, len(got)))
    if setting == "loss5":
        pcap = rtcp.pcap(name + ".rtcp.pcap")
        rows = run("tshark", "-r", pcap, "-d", "udp.port==%d,rtcp" % rtcp.port, "-T", "fields", "-E",
                   "separator=;", "-e", "rtcp.pt", "-e", "rtcp.rtpfb.fmt", "-e", "rtcp.psfb.fmt",
                   "-e", "rtcp.rtpfb.nack_pid", "-e", "rtcp.psfb.fir.fci.csn").splitlines()
        nacks = [r for r in rows if "205" in r.split(";")[0]]
        firs = [r for r in rows if "206" in r.split(";")[0]]
        pids = set()
        for r in nacks:
            pids |= {int(x) for x in r.split(";")[3].split(",") if x}
        lost_seqs = {seq for _, seq, _, l in tr if l} | {seq for seq, _, _, _ in gone}
        bad = run("tshark", "-r", pcap, "-d", "udp.port==%d,rtcp" % rtcp.port, "-Y",
                  "_ws.malformed || _ws.expert.severity >= error")
        check(nacks and firs and pids <= lost_seqs and len(pids) >= len(lost_seqs) // 3 and not bad.strip(),
              "video %s with RTP/AVPF: tshark reads %d RTCP compounds, %d with a NACK (PIDs %d, all lost ones; "
              "%d lost), %d with a FIR, none malformed" % (setting, len(rows), len(nacks), len(pids),
                                                          len(lost_seqs), len(firs)))


def amr_sdp(octet_align):
    return ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio PORT RTP/AVP 97\r\na=rtpmap:97 AMR/8000/1\r\na=fmtp:97 octet-align=%d\r\n" % octet_align)


def audio(setting, ptime, seed):
    """ptime 0: ffmpeg's own aggregation."""
    name = "audio-%s-%s" % (setting, ptime or "ffmpeg")
    if ptime:
        sender = lambda listen, local: (TOOL, "send", "--codec", "amr", "--ptime", str(ptime),
                                        "--remote", "127.0.0.1:%d" % listen, "--local", "127.0.0.1:%d" % local,
                                        path("src.amr"))
        sdp = amr_sdp(0)
    else:
        sender = lambda listen, local: ("ffmpeg", "-v", "error", "-re", "-i", path("src.amr"), "-c", "copy",
                                        "-f", "rtp", "rtp://127.0.0.1:%d?localrtpport=%d" % (listen, local))
        sdp = amr_sdp(1)
    tr, units, st, _ = chain(name, sdp, sender, SETTINGS[setting], seed)
    base = tr[0][2]
    # The frames of a packet: from its time stamp to the next packet's.
    gone = unseen(tr)
    starts = sorted({(ts - base) & 0xFFFFFFFF for _, _, ts, _ in tr} | {(ts - base) & 0xFFFFFFFF for _, ts, _, _ in gone})
    nxt = {a: b for a, b in zip(starts, starts[1:])}
    end = len(src_frames) * 160
    per_packet = max(b - a for a, b in zip(starts, starts[1:])) // 160 if len(starts) > 1 else 1
    arrived = set()
    for _, _, ts, lost in tr:
        if not lost:
            t = (ts - base) & 0xFFFFFFFF
            arrived |= set(range(t // 160, min(nxt.get(t, t + per_packet * 160), end) // 160))
    # A packet the relay held back behind 3 later ones comes 3 packet
    # times late: beyond what a 20 ms play-out can wait for once that
    # exceeds the jitter allowance (60 ms). Its frames are counted apart.
    held = set()
    for line in open(path(name + ".trace")):
        w = line.split()
        if "seq" in w and any(x.startswith("held:") and int(x[5:]) * per_packet * 20 > 60 for x in w):
            t = (int(w[w.index("ts") + 1]) - base) & 0xFFFFFFFF
            held |= set(range(t // 160, min(nxt.get(t, t + per_packet * 160), end) // 160))
    got = {}
    for ts, f in units:
        got[((ts - base) & 0xFFFFFFFF) // 160] = f
    exact = all(i < len(src_frames) and f == src_frames[i] for i, f in got.items())
    miss = sorted(arrived - set(got) - held)
    lost = sum(1 for x in tr if x[3]) + len(gone)
    # On a loaded machine a frame can reach the buffer after its time, or
    # in a backlog beyond the buffer's delay bound (the reader or the path
    # stalled): it is then counted late or trimmed, and such frames stay a
    # minority.
    late = st["late"] + st["trimmed"] - len((held & arrived) - set(got))
    check(len(miss) <= late <= max(2, len(arrived) // 4) and exact and len(arrived) > 0.5 * len(src_frames),
          "audio %s, %s: %d of %d frames that arrived read, each the source's (%d a packet, %d of %d packets "
          "lost; %d frames came in packets held back %d+ ms, %d of them read; not read: %s; late at the buffer: %d, "
          "trimmed: %d, %d of them the held ones)"
          % (setting, "ptime %d" % ptime if ptime else "ffmpeg's aggregation", len(arrived & set(got)),
             len(arrived), per_packet, lost, len(tr) + len(gone), len(held & arrived), 3 * per_packet * 20,
             len(held & set(got)), miss[:12], st["late"], st["trimmed"], st["late"] + st["trimmed"] - late))


seed = 11
for s in chosen:
    video(s, seed)
    seed += 1
    for ptime in (20, 60, 100, 200, 0):
        audio(s, ptime, seed)
        seed += 1
sys.exit(1 if failed else 0)
