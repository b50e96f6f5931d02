// velotra-payload: AMR storage files, H.264 byte streams and H.263
// streams to RTP in a pcap through the packetiser, and RTP from a pcap back
// through the depacketiser and the audio or video jitter buffer, read on
// the test clock as a decoder reads it.
#include <android/log.h>
#include <pcap/pcap.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/AMRRTPAssembler.h>
#include <velotra/H263RTPAssembler.h>
#include <velotra/H264RTPAssembler.h>
#include <velotra/JitterAudio.h>
#include <velotra/JitterVideo.h>
#include <velotra/MediaManager.h>

#include <media/stagefright/MetaData.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "stream_split.h"

using namespace velotra;

namespace {

using Bytes = std::vector<uint8_t>;
using velotra_tools::accessUnits;
using velotra_tools::pictures;

const char kNbMagic[] = "#!AMR\n";
const char kWbMagic[] = "#!AMR-WB\n";

int usage()
{
    fprintf(stderr,
            "usage: velotra-payload pack --codec amr|amr-wb [--pt N] [--ssrc X] [--octet-align 0|1]\n"
            "                            [--ptime MS] IN.amr OUT.pcap\n"
            "       velotra-payload unpack --codec amr|amr-wb [--pt N] [--octet-align 0|1]\n"
            "                            [--dst-port P] [--keep-empty] [--stats FILE] IN.pcap OUT.amr\n"
            "       velotra-payload pack --codec h264|h263-1998|h263-2000 [--pt N] [--ssrc X]\n"
            "                            [--packetization-mode 0|1] [--stap-a] [--fps F] IN OUT.pcap\n"
            "       velotra-payload unpack --codec h264|h263-1998|h263-2000 [--pt N]\n"
            "                            [--packetization-mode 0|1] [--dst-port P] [--stats FILE] IN.pcap OUT\n");
    return 2;
}

enum class Codec { Amr, AmrWb, H264, H263_1998, H263_2000 };

struct Options {
    Codec codec = Codec::Amr;
    bool wb = false;
    uint32_t packetizationMode = 1;
    bool stapA = false;
    uint32_t fps = 15;
    uint32_t pt = 97;
    uint32_t ssrc = 0x56454C4F;
    uint32_t octetAlign = 0;
    uint32_t ptime = 20;
    int dstPort = -1;
    bool keepEmpty = false;
    std::string stats, in, out;
};

bool parseUnsigned(const char *s, uint32_t &v, uint32_t max)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long x = strtoull(s, &end, 0);
    if (errno || end == s || *end || x > max)
        return false;
    v = uint32_t(x);
    return true;
}

bool parseArgs(int argc, char **argv, bool pack, Options &o)
{
    std::vector<std::string> pos;
    bool codec = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](uint32_t &v, uint32_t max) {
            return i + 1 < argc && parseUnsigned(argv[++i], v, max);
        };
        uint32_t v = 0;
        if (a == "--codec" && i + 1 < argc) {
            const std::string c = argv[++i];
            if (c == "amr" || c == "amr-wb")
                o.codec = c == "amr" ? Codec::Amr : Codec::AmrWb;
            else if (c == "h264")
                o.codec = Codec::H264;
            else if (c == "h263-1998" || c == "h263-2000")
                o.codec = c == "h263-1998" ? Codec::H263_1998 : Codec::H263_2000;
            else
                return false;
            o.wb = c == "amr-wb";
            codec = true;
        } else if (a == "--packetization-mode") {
            if (!value(o.packetizationMode, 1))
                return false;
        } else if (pack && a == "--stap-a") {
            o.stapA = true;
        } else if (pack && a == "--fps") {
            if (!value(o.fps, 240) || o.fps == 0)
                return false;
        } else if (a == "--pt") {
            if (!value(o.pt, 127))
                return false;
        } else if (a == "--octet-align") {
            if (!value(o.octetAlign, 1))
                return false;
        } else if (pack && a == "--ssrc") {
            if (!value(o.ssrc, 0xFFFFFFFFu))
                return false;
        } else if (pack && a == "--ptime") {
            if (!value(o.ptime, 240) || o.ptime < 20)
                return false;
        } else if (!pack && a == "--dst-port") {
            if (!value(v, 65535))
                return false;
            o.dstPort = int(v);
        } else if (!pack && a == "--keep-empty") {
            o.keepEmpty = true;
        } else if (!pack && a == "--stats" && i + 1 < argc) {
            o.stats = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else {
            pos.push_back(a);
        }
    }
    if (!codec || pos.size() != 2)
        return false;
    if (o.codec != Codec::Amr && o.codec != Codec::AmrWb && o.pt == 97)
        o.pt = 96;
    o.in = pos[0];
    o.out = pos[1];
    return true;
}

bool readFile(const std::string &path, Bytes &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

void put16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void put32(uint8_t *p, uint32_t v) { put16(p, v >> 16); put16(p + 2, v); }
uint32_t get16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t get32(const uint8_t *p) { return get16(p) << 16 | get16(p + 2); }

// Classic pcap, Ethernet, IPv4/UDP 127.0.0.1:5004 -> 127.0.0.1:5006.
class PcapWriter {
public:
    bool open(const std::string &path)
    {
        mFile = fopen(path.c_str(), "wb");
        if (!mFile)
            return false;
        uint8_t h[24] = {};
        const uint32_t magic = 0xA1B2C3D4, snap = 65535, link = 1;
        memcpy(h, &magic, 4);
        const uint16_t major = 2, minor = 4;
        memcpy(h + 4, &major, 2);
        memcpy(h + 6, &minor, 2);
        memcpy(h + 16, &snap, 4);
        memcpy(h + 20, &link, 4);
        return fwrite(h, 1, sizeof h, mFile) == sizeof h;
    }
    bool write(const uint8_t *rtp, size_t len, uint64_t timeUs)
    {
        Bytes f(14 + 20 + 8 + len);
        uint8_t *eth = f.data(), *ip = eth + 14, *udp = ip + 20;
        eth[12] = 0x08;
        ip[0] = 0x45;
        put16(ip + 2, uint32_t(20 + 8 + len));
        put16(ip + 4, mId++);
        ip[8] = 64;
        ip[9] = 17;
        put32(ip + 12, 0x7F000001);
        put32(ip + 16, 0x7F000001);
        uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum += get16(ip + i);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        put16(ip + 10, ~sum & 0xFFFF);
        put16(udp, 5004);
        put16(udp + 2, 5006);
        put16(udp + 4, uint32_t(8 + len));
        memcpy(udp + 8, rtp, len);
        uint32_t rec[4] = {uint32_t(timeUs / 1000000), uint32_t(timeUs % 1000000),
                           uint32_t(f.size()), uint32_t(f.size())};
        return fwrite(rec, 1, sizeof rec, mFile) == sizeof rec &&
               fwrite(f.data(), 1, f.size(), mFile) == f.size();
    }
    bool close()
    {
        const bool ok = mFile && fclose(mFile) == 0;
        mFile = nullptr;
        return ok;
    }

private:
    FILE *mFile = nullptr;
    uint16_t mId = 1;
};

struct Engine {
    SessionDescriptionRef session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
};

int pack(const Options &o)
{
    Bytes in;
    if (!readFile(o.in, in)) {
        fprintf(stderr, "velotra-payload: cannot read %s\n", o.in.c_str());
        return 1;
    }
    const char *magic = o.wb ? kWbMagic : kNbMagic;
    const size_t ml = strlen(magic);
    if (in.size() < ml || memcmp(in.data(), magic, ml) != 0) {
        fprintf(stderr, "velotra-payload: %s is not an %s storage file\n", o.in.c_str(),
                o.wb ? "AMR-WB" : "AMR");
        return 1;
    }
    const MediaFormatType type = o.wb ? kMediaFormatAMRWB : kMediaFormatAMR;
    const uint32_t spf = o.wb ? 320 : 160;
    const uint8_t *bytes = o.wb ? kAmrWbFrameBytes : kAmrNbFrameBytes;
    Engine e;
    auto *p = static_cast<AudioAMRFormatParameter *>(e.desc->get_format_parameter(false, o.pt, type).get());
    p->setConfig(kConfigAMROctetAlign, int32_t(o.octetAlign), nullptr, 0);
    p->setConfig(kConfigAMRPtime, int32_t(o.ptime), nullptr, 0);
    {
        android::Mutex::Autolock l(p->mLock);
        p->octet_align = o.octetAlign;
        p->ptime = o.ptime;
    }
    AMRRTPAssemblerRef a = new AMRRTPAssembler(o.pt, type, e.desc, nullptr);
    if (a->start() != android::OK) {
        fprintf(stderr, "velotra-payload: packetiser did not start\n");
        return 1;
    }
    PcapWriter w;
    if (!w.open(o.out)) {
        fprintf(stderr, "velotra-payload: cannot write %s\n", o.out.c_str());
        return 1;
    }
    uint32_t seq = 1, frames = 0, packets = 0;
    for (size_t pos = ml; pos < in.size(); ++frames) {
        const uint32_t ft = (in[pos] >> 3) & 0x0F;
        const uint32_t len = 1u + (bytes[ft] == FTByte_Invalid ? 0u : uint32_t(bytes[ft]));
        if (bytes[ft] == FTByte_Invalid || pos + len > in.size()) {
            fprintf(stderr, "velotra-payload: bad frame %u at byte %zu\n", frames, pos);
            w.close();
            return 1;
        }
        MediaBufferWrapper *f = e.desc->mPool->acquire_buffer(len);
        memcpy(f->data(), &in[pos], len);
        f->set_range(0, len);
        f->info().length = len;
        f->info().timestamp = int64_t(frames) * spf;
        pos += len;
        MediaBufferWrapper *out = nullptr;
        if (a->assembleFrame(&f, &out) != kAssemblyOk || out == nullptr)
            continue;
        uint8_t *rtp = static_cast<uint8_t *>(out->data()) + out->range_offset();
        const MediaInfo &info = out->info();
        rtp[0] = 0x80;
        rtp[1] = uint8_t(((info.flag & kMediaInfoMarker) ? 0x80 : 0) | o.pt);
        put16(rtp + 2, seq++ & 0xFFFF);
        put32(rtp + 4, uint32_t(info.timestamp));
        put32(rtp + 8, o.ssrc);
        // Sent when its newest frame is ready, 20 ms a frame.
        const uint64_t sentUs = 1000000000ull * 1000 + (uint64_t(frames) + 1) * 20000;
        const bool ok = w.write(rtp, out->range_length(), sentUs);
        out->release();
        if (!ok) {
            fprintf(stderr, "velotra-payload: write failed\n");
            w.close();
            return 1;
        }
        ++packets;
    }
    a->stop();
    if (!w.close()) {
        fprintf(stderr, "velotra-payload: write failed\n");
        return 1;
    }
    fprintf(stderr, "velotra-payload: %u frames, %u packets\n", frames, packets);
    return 0;
}

// One RTP packet found in the capture.
struct Captured {
    int64_t timeMs;
    Bytes rtp;
};

// The UDP payload of a captured frame, or nothing.
bool udpPayload(int link, const uint8_t *p, size_t n, int dstPort, Bytes &out)
{
    size_t off = 0;
    uint32_t ethType = 0x0800;
    if (link == DLT_EN10MB) {
        if (n < 14)
            return false;
        ethType = get16(p + 12);
        off = 14;
        while ((ethType == 0x8100 || ethType == 0x88A8) && n >= off + 4) {
            ethType = get16(p + off + 2);
            off += 4;
        }
    } else if (link == DLT_NULL || link == DLT_LOOP) {
        if (n < 4)
            return false;
        off = 4;
        ethType = (p[4] >> 4) == 6 ? 0x86DD : 0x0800;
    } else if (link == DLT_LINUX_SLL) {
        if (n < 16)
            return false;
        ethType = get16(p + 14);
        off = 16;
    } else if (link == DLT_RAW) {
        if (n < 1)
            return false;
        ethType = (p[0] >> 4) == 6 ? 0x86DD : 0x0800;
    } else {
        return false;
    }
    size_t l4 = 0, end = n;
    if (ethType == 0x0800) {
        if (n < off + 20 || (p[off] >> 4) != 4)
            return false;
        const size_t ihl = size_t(p[off] & 0x0F) * 4;
        const size_t total = get16(p + off + 2);
        if (ihl < 20 || p[off + 9] != 17 || (get16(p + off + 6) & 0x3FFF) != 0)
            return false;  // not UDP, or a fragment
        if (total >= ihl && off + total <= n)
            end = off + total;
        l4 = off + ihl;
    } else if (ethType == 0x86DD) {
        if (n < off + 40 || p[off + 6] != 17)
            return false;
        l4 = off + 40;
        end = std::min(n, l4 + size_t(get16(p + off + 4)));
    } else {
        return false;
    }
    if (end < l4 + 8)
        return false;
    if (dstPort >= 0 && int(get16(p + l4 + 2)) != dstPort)
        return false;
    const size_t ulen = get16(p + l4 + 4);
    if (ulen >= 8 && l4 + ulen <= end)
        end = l4 + ulen;
    out.assign(p + l4 + 8, p + end);
    return true;
}

// head, then every frame, to path; false (said on stderr) on failure.
bool writeOutput(const std::string &path, const char *head, const std::vector<Bytes> &frames)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f != nullptr && fwrite(head, 1, strlen(head), f) == strlen(head);
    for (const Bytes &fr : frames)
        if (ok)
            ok = fwrite(fr.data(), 1, fr.size(), f) == fr.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "velotra-payload: cannot write %s\n", path.c_str());
    return ok;
}

bool readPackets(const Options &o, std::vector<Captured> &packets)
{
    char err[PCAP_ERRBUF_SIZE] = {};
    pcap_t *pc = pcap_open_offline(o.in.c_str(), err);
    if (!pc) {
        fprintf(stderr, "velotra-payload: %s\n", err);
        return false;
    }
    const int link = pcap_datalink(pc);
    pcap_pkthdr *h;
    const u_char *data;
    int r;
    while ((r = pcap_next_ex(pc, &h, &data)) == 1) {
        Captured c;
        if (!udpPayload(link, data, h->caplen, o.dstPort, c.rtp))
            continue;
        c.timeMs = int64_t(h->ts.tv_sec) * 1000 + h->ts.tv_usec / 1000;
        packets.push_back(std::move(c));
    }
    if (r == -1) {
        fprintf(stderr, "velotra-payload: %s\n", pcap_geterr(pc));
        pcap_close(pc);
        return false;
    }
    pcap_close(pc);
    return true;
}

// Hands every RTP packet of the capture to deliver (payload in range, 12
// bytes of headroom) once the clock has reached its capture time; the RTP
// header is parsed and extended here: 16-bit sequence numbers and 32-bit
// time stamps become 32 and 64 bits. now counts the milliseconds stepped.
void replayPackets(const std::vector<Captured> &packets, MediaBufferPool *pool, int64_t &now,
                   const std::function<void()> &step, const std::function<void(MediaBufferWrapper *)> &deliver)
{
    bool first = true;
    uint32_t highSeq = 0;
    uint64_t highTs = 0;
    int64_t t0 = packets.empty() ? 0 : packets[0].timeMs;
    for (const Captured &c : packets)
        t0 = std::min(t0, c.timeMs);
    for (const Captured &c : packets) {
        while (now < c.timeMs - t0)
            step();
        const Bytes &b = c.rtp;
        if (b.size() < 12 || (b[0] >> 6) != 2)
            continue;
        size_t off = 12 + size_t(b[0] & 0x0F) * 4;
        size_t end = b.size();
        if ((b[0] & 0x10) != 0) {
            if (end < off + 4)
                continue;
            off += 4 + size_t(get16(&b[off + 2])) * 4;
        }
        if ((b[0] & 0x20) != 0) {
            if (end == 0 || b[end - 1] == 0 || b[end - 1] > end)
                continue;
            end -= b[end - 1];
        }
        if (off > end)
            continue;
        const uint32_t seq = get16(&b[2]), ts = get32(&b[4]);
        if (first) {
            first = false;
            highSeq = 0x10000 + seq;
            highTs = (1ull << 32) + ts;
        }
        const int32_t dSeq = int16_t(uint16_t(seq - uint32_t(highSeq)));
        const int64_t dTs = int32_t(ts - uint32_t(highTs));
        const uint32_t extSeq = uint32_t(int64_t(highSeq) + dSeq);
        const uint64_t extTs = uint64_t(int64_t(highTs) + dTs);
        if (dSeq > 0)
            highSeq = extSeq;
        if (dTs > 0)
            highTs = extTs;
        MediaBufferWrapper *m = pool->acquire_buffer(12 + (end - off));
        if (m == nullptr)
            continue;
        memcpy(static_cast<uint8_t *>(m->data()) + 12, &b[off], end - off);
        m->set_range(12, end - off);
        MediaInfo &info = m->info();
        info.payloadType = b[1] & 0x7F;
        info.flag = (b[1] & 0x80) ? uint32_t(kMediaInfoMarker) : 0u;
        info.seq = extSeq;
        info.timestamp = int64_t(extTs);
        info.ssrc = get32(&b[8]);
        info.length = uint32_t(end - off);
        info.time = now;
        deliver(m);
    }
}

int unpack(const Options &o)
{
    std::vector<Captured> packets;
    if (!readPackets(o, packets))
        return 1;

    const MediaFormatType type = o.wb ? kMediaFormatAMRWB : kMediaFormatAMR;
    platform::test_clock_enable();
    Engine e;
    auto *p = static_cast<AudioAMRFormatParameter *>(e.desc->get_format_parameter(true, o.pt, type).get());
    {
        android::Mutex::Autolock l(p->mLock);
        p->octet_align = o.octetAlign;
    }
    JitterAudioRef jb = new JitterAudio(o.pt, type, e.desc, nullptr);
    AMRRTPDisAssemblerRef d = new AMRRTPDisAssembler(o.pt, type, e.desc, jb, nullptr);
    if (jb->start() != android::OK || d->start() != android::OK) {
        fprintf(stderr, "velotra-payload: depacketiser did not start\n");
        return 1;
    }

    std::vector<Bytes> delivered;
    uint32_t speech = 0, empty = 0;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (;;) {
            android::MediaBuffer *b = nullptr;
            if (jb->read(&b) != android::OK)
                break;
            if (b == nullptr)
                continue;
            auto *w = static_cast<MediaBufferWrapper *>(b);
            const uint8_t *q = static_cast<const uint8_t *>(b->data()) + b->range_offset();
            const bool isSpeech = w->info().length >= 2;
            (isSpeech ? speech : empty)++;
            if (isSpeech || o.keepEmpty)
                delivered.emplace_back(q, q + b->range_length());
            b->release();
        }
        done = true;
    });
    platform::test_clock_await_waiters(1);

    int64_t now = 0;
    auto step = [&] {
        platform::test_clock_advance_ms(1);
        platform::test_clock_await_waiters(1);
        ++now;
    };
    replayPackets(packets, e.desc->mPool.get(), now, step, [&](MediaBufferWrapper *m) { d->assembleFrame(&m); });
    // Drain what is listed, then stop the reader.
    for (int idle = 0; idle < 200; ) {
        step();
        idle = jb->listed() == 0 ? idle + 20 : 0;
    }
    jb->stop();
    while (!done.load()) {
        platform::test_clock_advance_ms(5);
        std::this_thread::yield();
    }
    reader.join();
    d->stop();

    if (!writeOutput(o.out, o.wb ? kWbMagic : kNbMagic, delivered))
        return 1;
    char stats[160];
    snprintf(stats, sizeof(stats), "{\"received\": %u, \"discarded\": %u, \"late\": %u, \"delivered\": %u, \"empty\": %u}\n",
             jb->receivedCount(), jb->discardCount(), jb->lateCount(), speech, empty);
    if (!o.stats.empty() && !writeOutput(o.stats, stats, {}))
        return 1;
    fprintf(stderr, "velotra-payload: %zu packets, %u frames delivered, %u empty\n",
            packets.size(), speech, empty);
    return 0;
}

// ---- Video ---------------------------------------------------------------

bool isVideo(Codec c)
{
    return c == Codec::H264 || c == Codec::H263_1998 || c == Codec::H263_2000;
}

MediaFormatType videoType(Codec c)
{
    return c == Codec::H264 ? kMediaFormatH264 : c == Codec::H263_1998 ? kMediaFormatH263_1998 : kMediaFormatH263_2000;
}

void writeRtpHeader(uint8_t *rtp, const MediaInfo &info, uint32_t pt, uint32_t seq, uint32_t ssrc)
{
    rtp[0] = 0x80;
    rtp[1] = uint8_t(((info.flag & kMediaInfoMarker) ? 0x80 : 0) | pt);
    put16(rtp + 2, seq & 0xFFFF);
    put32(rtp + 4, uint32_t(info.timestamp));
    put32(rtp + 8, ssrc);
}

void setH264Mode(const MediaDescriptionRef &desc, bool rx, uint32_t pt, uint32_t mode)
{
    auto *p = static_cast<VideoH264FormatParameter *>(desc->get_format_parameter(rx, pt, kMediaFormatH264).get());
    android::Mutex::Autolock l(p->mLock);
    p->mParameter.packetization_mode = mode;
}

int packVideo(const Options &o)
{
    Bytes in;
    if (!readFile(o.in, in)) {
        fprintf(stderr, "velotra-payload: cannot read %s\n", o.in.c_str());
        return 1;
    }
    const MediaFormatType type = videoType(o.codec);
    const std::vector<Bytes> units = o.codec == Codec::H264 ? accessUnits(in) : pictures(in);
    if (units.empty()) {
        fprintf(stderr, "velotra-payload: no %s in %s\n", o.codec == Codec::H264 ? "access unit" : "picture",
                o.in.c_str());
        return 1;
    }
    SessionDescriptionRef session = new SessionDescription(false);
    MediaDescriptionRef desc = session->createMediaDesc();
    RTPAssemblerRef a;
    if (o.codec == Codec::H264) {
        setH264Mode(desc, false, o.pt, o.packetizationMode);
        SingletonT<MediaManager>::getInstance()->SetMediaConfig(kConfigStapA, o.stapA ? 1 : 0);
        a = new H264RTPAssembler(o.pt, type, desc, nullptr);
    } else {
        desc->get_format_parameter(false, o.pt, type);
        a = new H263RTPAssembler(o.pt, type, desc, nullptr);
    }
    if (a->start() != android::OK) {
        fprintf(stderr, "velotra-payload: packetiser did not start\n");
        return 1;
    }
    PcapWriter w;
    if (!w.open(o.out)) {
        fprintf(stderr, "velotra-payload: cannot write %s\n", o.out.c_str());
        return 1;
    }
    uint32_t seq = 1, packets = 0;
    bool ok = true;
    for (size_t k = 0; k < units.size() && ok; ++k) {
        MediaBufferWrapper *f = desc->mPool->acquire_buffer(units[k].size());
        if (f == nullptr) {
            fprintf(stderr, "velotra-payload: picture %zu too large\n", k);
            ok = false;
            break;
        }
        memcpy(f->data(), units[k].data(), units[k].size());
        f->set_range(0, units[k].size());
        f->info().timestamp = int64_t(k * 90000 / o.fps);
        MediaBufferVec inv, out;
        inv.push_back(f);
        a->assembleFrames(inv, out);
        // A picture's packets leave together, at its capture time.
        const uint64_t sentUs = 1000000000ull * 1000 + uint64_t(k) * 1000000 / o.fps;
        for (size_t i = 0; i < out.size(); ++i) {
            uint8_t *rtp = static_cast<uint8_t *>(out[i]->data()) + out[i]->range_offset() + 8;
            writeRtpHeader(rtp, out[i]->info(), o.pt, seq++, o.ssrc);
            ok = ok && w.write(rtp, out[i]->range_length() - 8, sentUs + i * 10);
            out[i]->release();
            ++packets;
        }
    }
    a->stop();
    if (!w.close() || !ok) {
        fprintf(stderr, "velotra-payload: write failed\n");
        return 1;
    }
    fprintf(stderr, "velotra-payload: %zu pictures, %u packets\n", units.size(), packets);
    return 0;
}

int unpackVideo(const Options &o)
{
    std::vector<Captured> packets;
    if (!readPackets(o, packets))
        return 1;
    const MediaFormatType type = videoType(o.codec);
    platform::test_clock_enable();
    SessionDescriptionRef session = new SessionDescription(false);
    MediaDescriptionRef desc = session->createMediaDesc();
    if (o.codec == Codec::H264)
        setH264Mode(desc, true, o.pt, o.packetizationMode);
    desc->get_format_parameter(true, o.pt, type);
    android::sp<JitterVideo> jb = new JitterVideo(o.pt, type, desc, nullptr, 70);
    RTPDisAssemblerRef d;
    if (o.codec == Codec::H264)
        d = new H264RTPDisAssembler(o.pt, type, desc, jb, nullptr);
    else
        d = new H263RTPDisAssembler(o.pt, type, desc, jb, nullptr);
    if (jb->start() != android::OK || d->start() != android::OK) {
        fprintf(stderr, "velotra-payload: depacketiser did not start\n");
        return 1;
    }
    std::vector<Bytes> delivered;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (;;) {
            android::MediaBuffer *b = nullptr;
            if (jb->read(&b) != android::OK)
                break;
            if (b == nullptr)
                continue;
            const uint8_t *q = static_cast<const uint8_t *>(b->data()) + b->range_offset();
            delivered.emplace_back(q, q + b->range_length());
            b->release();
        }
        done = true;
    });
    platform::test_clock_await_waiters(1);
    int64_t now = 0;
    auto step = [&] {
        platform::test_clock_advance_ms(1);
        platform::test_clock_await_waiters(1);
        ++now;
    };
    replayPackets(packets, desc->mPool.get(), now, step, [&](MediaBufferWrapper *m) {
        if (int(m->info().payloadType) != int(o.pt)) {
            m->release();
            return;
        }
        d->assembleFrame(&m);
    });
    // Drain: until nothing is listed for 400 ms, at most 10 s (a tail
    // shorter than the buffer's start depth waits in reset state).
    for (int idle = 0, n = 0; idle < 400 && n < 10000; ++n) {
        step();
        idle = jb->listed() == 0 && jb->specialListed() == 0 ? idle + 1 : 0;
    }
    jb->stop();
    while (!done.load()) {
        platform::test_clock_advance_ms(5);
        std::this_thread::yield();
    }
    reader.join();
    d->stop();
    if (!writeOutput(o.out, "", delivered))
        return 1;
    char stats[160];
    snprintf(stats, sizeof(stats), "{\"received\": %u, \"discarded\": %u, \"delivered\": %zu, \"depacketiser_discarded\": %u}\n",
             jb->receivedCount(), jb->discardCount(), delivered.size(), d->discardFrames());
    if (!o.stats.empty() && !writeOutput(o.stats, stats, {}))
        return 1;
    fprintf(stderr, "velotra-payload: %zu packets, %zu buffers delivered\n", packets.size(), delivered.size());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // VELOTRA_PAYLOAD_LOG=1 keeps the engine's log lines on stderr.
    if (getenv("VELOTRA_PAYLOAD_LOG") == nullptr)
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    if (argc < 2)
        return usage();
    const std::string cmd = argv[1];
    Options o;
    if ((cmd != "pack" && cmd != "unpack") || !parseArgs(argc, argv, cmd == "pack", o))
        return usage();
    if (isVideo(o.codec))
        return cmd == "pack" ? packVideo(o) : unpackVideo(o);
    return cmd == "pack" ? pack(o) : unpack(o);
}
