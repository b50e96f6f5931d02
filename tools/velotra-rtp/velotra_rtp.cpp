// velotra-rtp send: AMR storage files, H.264 byte streams and H.263
// streams fed in real time through the engine's RTP writer onto UDP, with
// DTMF events, the CVO extension and an RTCP session, and the receiver's
// SDP written first so that a peer (ffmpeg, GStreamer) can take the stream.
#include <android/log.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/AmrPayload.h>
#include <velotra/MediaManager.h>
#include <velotra/RtcpSession.h>
#include <velotra/RtpWriter.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace velotra;

namespace {

using Bytes = std::vector<uint8_t>;

int usage()
{
    fprintf(stderr,
            "usage: velotra-rtp send --codec amr|amr-wb|h264|h263-1998|h263-2000 --remote ADDR:PORT\n"
            "                        --local ADDR:PORT [--pt N] [--octet-align 0|1] [--ptime MS]\n"
            "                        [--packetization-mode 0|1] [--stap-a] [--fps F] [--cvo ID:2|6]\n"
            "                        [--orientation DEG] [--dtmf KEYS@MS] [--dtmf-pt N] [--rtcp RS:RR]\n"
            "                        [--avpf] [--cname TEXT] [--sdp-out FILE] [--start-delay MS]\n"
            "                        [--stats FILE] IN\n");
    return 2;
}

enum class Codec { Amr, AmrWb, H264, H263_1998, H263_2000 };

struct Endpoint {
    std::string ip;
    uint16_t port = 0;
    bool v6 = false;
};

struct Options {
    Codec codec = Codec::Amr;
    Endpoint remote, local;
    uint32_t pt = 0;
    bool havePt = false;
    uint32_t octetAlign = 0;
    uint32_t ptime = 20;
    uint32_t packetizationMode = 1;
    bool stapA = false;
    uint32_t fps = 15;
    bool cvo = false;
    uint32_t cvoId = 0, cvoGranularity = 0;
    uint32_t orientation = 0;
    std::string dtmfKeys;
    uint32_t dtmfAtMs = 0;
    uint32_t dtmfPt = 101;
    bool dtmfPtGiven = false;
    bool rtcp = false;
    uint32_t rs = 0, rr = 0;
    bool avpf = false;
    std::string cname, sdpOut, stats, in;
    uint32_t startDelayMs = 0;
};

bool isVideo(Codec c) { return c == Codec::H264 || c == Codec::H263_1998 || c == Codec::H263_2000; }

bool parseUnsigned(const std::string &s, uint32_t &v, uint32_t max)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long x = strtoull(s.c_str(), &end, 10);
    if (errno || end == s.c_str() || *end || x > max)
        return false;
    v = uint32_t(x);
    return true;
}

// "1.2.3.4:5004" or "[::1]:5004".
bool parseEndpoint(const std::string &s, Endpoint &e)
{
    std::string host, port;
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        if (close == std::string::npos || close + 1 >= s.size() || s[close + 1] != ':')
            return false;
        host = s.substr(1, close - 1);
        port = s.substr(close + 2);
    } else {
        const size_t colon = s.rfind(':');
        if (colon == std::string::npos)
            return false;
        host = s.substr(0, colon);
        port = s.substr(colon + 1);
    }
    uint8_t buf[16];
    uint32_t p;
    if (!parseUnsigned(port, p, 65534) || p == 0)
        return false;
    if (inet_pton(AF_INET, host.c_str(), buf) == 1)
        e.v6 = false;
    else if (inet_pton(AF_INET6, host.c_str(), buf) == 1)
        e.v6 = true;
    else
        return false;
    e.ip = host;
    e.port = uint16_t(p);
    return true;
}

bool parsePair(const std::string &s, char sep, uint32_t &a, uint32_t &b, uint32_t maxA, uint32_t maxB)
{
    const size_t at = s.find(sep);
    return at != std::string::npos && parseUnsigned(s.substr(0, at), a, maxA) &&
           parseUnsigned(s.substr(at + 1), b, maxB);
}

int dtmfCode(char k)
{
    if (k >= '0' && k <= '9')
        return k - '0';
    if (k == '*')
        return 10;
    if (k == '#')
        return 11;
    if (k >= 'A' && k <= 'D')
        return 12 + (k - 'A');
    if (k >= 'a' && k <= 'd')
        return 12 + (k - 'a');
    return -1;
}

bool parseArgs(int argc, char **argv, Options &o)
{
    bool codec = false, remote = false, local = false;
    std::vector<std::string> pos;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string v = hasValue ? argv[i + 1] : "";
        auto num = [&](uint32_t &out, uint32_t max) {
            ++i;
            return hasValue && parseUnsigned(v, out, max);
        };
        if (a == "--codec" && hasValue) {
            ++i;
            if (v == "amr")
                o.codec = Codec::Amr;
            else if (v == "amr-wb")
                o.codec = Codec::AmrWb;
            else if (v == "h264")
                o.codec = Codec::H264;
            else if (v == "h263-1998")
                o.codec = Codec::H263_1998;
            else if (v == "h263-2000")
                o.codec = Codec::H263_2000;
            else
                return false;
            codec = true;
        } else if (a == "--remote" && hasValue) {
            ++i;
            if (!parseEndpoint(v, o.remote))
                return false;
            remote = true;
        } else if (a == "--local" && hasValue) {
            ++i;
            if (!parseEndpoint(v, o.local))
                return false;
            local = true;
        } else if (a == "--pt") {
            if (!num(o.pt, 127))
                return false;
            o.havePt = true;
        } else if (a == "--octet-align") {
            if (!num(o.octetAlign, 1))
                return false;
        } else if (a == "--ptime") {
            if (!num(o.ptime, 240) || o.ptime < 20 || o.ptime % 20 != 0)
                return false;
        } else if (a == "--packetization-mode") {
            if (!num(o.packetizationMode, 1))
                return false;
        } else if (a == "--stap-a") {
            o.stapA = true;
        } else if (a == "--fps") {
            if (!num(o.fps, 240) || o.fps == 0)
                return false;
        } else if (a == "--cvo" && hasValue) {
            ++i;
            if (!parsePair(v, ':', o.cvoId, o.cvoGranularity, 14, 6) || o.cvoId == 0 ||
                (o.cvoGranularity != 2 && o.cvoGranularity != 6))
                return false;
            o.cvo = true;
        } else if (a == "--orientation") {
            if (!num(o.orientation, 359))
                return false;
        } else if (a == "--dtmf" && hasValue) {
            ++i;
            const size_t at = v.rfind('@');
            if (at == std::string::npos || at == 0 || !parseUnsigned(v.substr(at + 1), o.dtmfAtMs, 3600000))
                return false;
            o.dtmfKeys = v.substr(0, at);
            for (char k : o.dtmfKeys)
                if (dtmfCode(k) < 0)
                    return false;
        } else if (a == "--dtmf-pt") {
            if (!num(o.dtmfPt, 127))
                return false;
            o.dtmfPtGiven = true;
        } else if (a == "--rtcp" && hasValue) {
            ++i;
            if (!parsePair(v, ':', o.rs, o.rr, 100000000, 100000000))
                return false;
            o.rtcp = true;
        } else if (a == "--avpf") {
            o.avpf = true;
        } else if (a == "--cname" && hasValue) {
            o.cname = argv[++i];
            if (o.cname.empty() || o.cname.size() > 255)
                return false;
        } else if (a == "--sdp-out" && hasValue) {
            o.sdpOut = argv[++i];
        } else if (a == "--start-delay") {
            if (!num(o.startDelayMs, 600000))
                return false;
        } else if (a == "--stats" && hasValue) {
            o.stats = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else {
            pos.push_back(a);
        }
    }
    if (!codec || !remote || !local || pos.size() != 1 || o.remote.v6 != o.local.v6)
        return false;
    if (!o.havePt)
        o.pt = isVideo(o.codec) ? 96 : 97;
    if ((!o.dtmfKeys.empty() || o.dtmfPtGiven) && isVideo(o.codec))
        return false;
    if (o.rtcp && (o.remote.port > 65534 || o.local.port > 65534))
        return false;
    o.in = pos[0];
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

// ---- Inputs, split as velotra-payload splits them ---------------------------

// The frames of an AMR storage file, each with its header byte; false on
// a bad magic or a frame cut short.
bool amrFrames(const Bytes &in, bool wb, std::vector<Bytes> &frames)
{
    const char *magic = wb ? "#!AMR-WB\n" : "#!AMR\n";
    const size_t ml = strlen(magic);
    if (in.size() < ml || memcmp(in.data(), magic, ml) != 0)
        return false;
    const uint8_t *bytes = wb ? kAmrWbFrameBytes : kAmrNbFrameBytes;
    for (size_t pos = ml; pos < in.size();) {
        const uint32_t ft = (in[pos] >> 3) & 0x0F;
        if (bytes[ft] == FTByte_Invalid)
            return false;
        const size_t len = 1 + size_t(bytes[ft]);
        if (pos + len > in.size())
            return false;
        frames.emplace_back(in.begin() + long(pos), in.begin() + long(pos + len));
        pos += len;
    }
    return true;
}

std::vector<std::pair<size_t, size_t>> nalUnits(const Bytes &in)
{
    std::vector<std::pair<size_t, size_t>> units;
    size_t i = 0, start = std::string::npos;
    while (i + 3 <= in.size()) {
        if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && in[end - 1] == 0)
                    --end;
                units.emplace_back(start, end - start);
            }
            start = i + 3;
            i += 3;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos && start < in.size())
        units.emplace_back(start, in.size() - start);
    return units;
}

// Access units, each unit behind a four-byte start code; the first SPS
// and PPS are kept for the SDP.
std::vector<Bytes> accessUnits(const Bytes &in, Bytes &sps, Bytes &pps)
{
    std::vector<Bytes> aus;
    Bytes cur;
    bool slice = false;
    for (const auto &[off, size] : nalUnits(in)) {
        if (size == 0)
            continue;
        const uint32_t type = in[off] & 0x1F;
        const bool vcl = type >= 1 && type <= 5;
        if (type == 7 && sps.empty())
            sps.assign(in.begin() + long(off), in.begin() + long(off + size));
        if (type == 8 && pps.empty())
            pps.assign(in.begin() + long(off), in.begin() + long(off + size));
        const bool starts = slice && ((type >= 6 && type <= 9) || (vcl && size > 1 && (in[off + 1] & 0x80)));
        if (starts) {
            aus.push_back(cur);
            cur.clear();
            slice = false;
        }
        cur.insert(cur.end(), {0, 0, 0, 1});
        cur.insert(cur.end(), in.begin() + long(off), in.begin() + long(off + size));
        slice = slice || vcl;
    }
    if (!cur.empty())
        aus.push_back(cur);
    return aus;
}

std::vector<Bytes> pictures(const Bytes &in)
{
    std::vector<Bytes> pics;
    size_t start = std::string::npos;
    for (size_t i = 0; i + 3 <= in.size(); ++i) {
        if (in[i] == 0 && in[i + 1] == 0 && (in[i + 2] & 0xFC) == 0x80) {
            if (start != std::string::npos)
                pics.emplace_back(in.begin() + long(start), in.begin() + long(i));
            start = i;
            i += 2;
        }
    }
    if (start != std::string::npos)
        pics.emplace_back(in.begin() + long(start), in.end());
    return pics;
}

// ---- The encoder stand-in: frames in real time --------------------------------

class PacedSource : public android::MediaSource {
public:
    PacedSource(std::vector<Bytes> frames, int64_t periodNs, uint32_t ticksPerFrame, MediaBufferPoolRef pool)
        : mFrames(std::move(frames)), mPeriodNs(periodNs), mTicks(ticksPerFrame), mPool(pool)
    {
    }
    android::status_t start(android::MetaData *) override
    {
        if (mStartNs == 0)
            mStartNs = platform::monotonic_now_ns();
        return android::OK;
    }
    android::status_t stop() override { return android::OK; }
    android::sp<android::MetaData> getFormat() override { return new android::MetaData; }
    android::status_t read(android::MediaBuffer **out, const ReadOptions *) override
    {
        *out = nullptr;
        if (mNext >= mFrames.size())
            return android::ERROR_END_OF_STREAM;
        // A frame is ready when its last sample is: one period after its start.
        const int64_t due = mStartNs + int64_t(mNext + 1) * mPeriodNs;
        platform::clock_sleep_ns(due - platform::monotonic_now_ns());
        const Bytes &f = mFrames[mNext];
        MediaBufferWrapper *b = mPool->acquire_buffer(f.size());
        if (b == nullptr) {
            fprintf(stderr, "velotra-rtp: frame %zu of %zu bytes refused by the pool\n", mNext, f.size());
            return android::ERROR_MALFORMED;
        }
        memcpy(b->data(), f.data(), f.size());
        b->set_range(0, f.size());
        b->clearInfo();
        b->info().timestamp = int64_t(uint64_t(mNext) * mTicks);
        b->info().length = uint32_t(f.size());
        ++mNext;
        *out = b;
        return android::OK;
    }

private:
    std::vector<Bytes> mFrames;
    int64_t mPeriodNs;
    uint32_t mTicks;
    MediaBufferPoolRef mPool;
    int64_t mStartNs = 0;
    size_t mNext = 0;
};

// Hands received RTCP to the session on its looper, as the stream
// adapter does.
struct RtcpFeed : android::AHandler {
    void onMessageReceived(const android::sp<android::AMessage> &msg) override
    {
        void *p = nullptr;
        if (msg->findPointer("buf", &p))
            session->parseRTCP(static_cast<MediaBufferWrapper *>(p));
    }
    RtcpSessionRef session;
};

int openUdp(const Endpoint &e)
{
    SOCKADDR_UNION_T a{};
    AddrInfo_ ai;
    ai.ip = e.ip.c_str();
    ai.rtpPort = e.port;
    if (SysTranformToSocketAddr(ai, a) != 0)
        return -1;
    int fd = -1;
    if (SysCreate(e.v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0, &fd) != 0)
        return -1;
    if (SysBind(fd, &a) != 0) {
        SysClose(&fd);
        return -1;
    }
    return fd;
}

std::string base64(const Bytes &b)
{
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t n = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) |
                           (i + 2 < b.size() ? b[i + 2] : 0);
        s += k[(n >> 18) & 63];
        s += k[(n >> 12) & 63];
        s += i + 1 < b.size() ? k[(n >> 6) & 63] : '=';
        s += i + 2 < b.size() ? k[n & 63] : '=';
    }
    return s;
}

const char *encodingName(Codec c)
{
    switch (c) {
    case Codec::Amr: return "AMR/8000/1";
    case Codec::AmrWb: return "AMR-WB/16000/1";
    case Codec::H264: return "H264/90000";
    case Codec::H263_1998: return "H263-1998/90000";
    case Codec::H263_2000: return "H263-2000/90000";
    }
    return "";
}

// The receiver's view: where it receives and what.
std::string receiverSdp(const Options &o, uint32_t ssrc, const Bytes &sps, const Bytes &pps)
{
    const bool video = isVideo(o.codec);
    const bool dtmf = !video && (!o.dtmfKeys.empty() || o.dtmfPtGiven);
    const char *ipv = o.remote.v6 ? "IP6" : "IP4";
    std::string s = "v=0\r\n";
    s += "o=- " + std::to_string(ssrc) + " 1 IN " + ipv + " " + o.local.ip + "\r\n";
    s += "s=velotra-rtp\r\n";
    s += std::string("c=IN ") + ipv + " " + o.remote.ip + "\r\n";
    s += "t=0 0\r\n";
    s += std::string("m=") + (video ? "video " : "audio ") + std::to_string(o.remote.port) +
         (o.avpf ? " RTP/AVPF " : " RTP/AVP ") + std::to_string(o.pt);
    if (dtmf)
        s += " " + std::to_string(o.dtmfPt);
    s += "\r\n";
    const std::string pt = std::to_string(o.pt);
    s += "a=rtpmap:" + pt + " " + encodingName(o.codec) + "\r\n";
    if (!video) {
        s += "a=fmtp:" + pt + " octet-align=" + std::to_string(o.octetAlign) + "\r\n";
        s += "a=ptime:" + std::to_string(o.ptime) + "\r\n";
    } else if (o.codec == Codec::H264) {
        s += "a=fmtp:" + pt + " packetization-mode=" + std::to_string(o.packetizationMode);
        if (!sps.empty() && !pps.empty())
            s += ";sprop-parameter-sets=" + base64(sps) + "," + base64(pps);
        s += "\r\n";
    }
    s += "a=rtcp:" + std::to_string(o.remote.port + 1) + "\r\n";
    if (video && o.cvo)
        s += "a=extmap:" + std::to_string(o.cvoId) + " urn:3gpp:video-orientation" +
             (o.cvoGranularity == 6 ? ":6" : "") + "\r\n";
    if (dtmf) {
        const std::string d = std::to_string(o.dtmfPt);
        s += "a=rtpmap:" + d + " telephone-event/" + (o.codec == Codec::AmrWb ? "16000" : "8000") + "\r\n";
        s += "a=fmtp:" + d + " 0-15\r\n";
    }
    return s;
}

bool writeText(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f != nullptr && fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "velotra-rtp: cannot write %s\n", path.c_str());
    return ok;
}

int send(const Options &o)
{
    Bytes in;
    if (!readFile(o.in, in)) {
        fprintf(stderr, "velotra-rtp: cannot read %s\n", o.in.c_str());
        return 1;
    }
    const bool video = isVideo(o.codec);
    const MediaFormatType type = o.codec == Codec::Amr        ? kMediaFormatAMR
                                 : o.codec == Codec::AmrWb    ? kMediaFormatAMRWB
                                 : o.codec == Codec::H264     ? kMediaFormatH264
                                 : o.codec == Codec::H263_1998 ? kMediaFormatH263_1998
                                                              : kMediaFormatH263_2000;
    std::vector<Bytes> frames;
    Bytes sps, pps;
    if (!video) {
        if (!amrFrames(in, o.codec == Codec::AmrWb, frames)) {
            fprintf(stderr, "velotra-rtp: %s is not a valid AMR storage file\n", o.in.c_str());
            return 1;
        }
    } else {
        frames = o.codec == Codec::H264 ? accessUnits(in, sps, pps) : pictures(in);
    }
    if (frames.empty()) {
        fprintf(stderr, "velotra-rtp: nothing to send in %s\n", o.in.c_str());
        return 1;
    }

    srand48(long(platform::monotonic_now_ns() ^ (int64_t(getpid()) << 16)));
    const uint32_t ssrc = uint32_t(lrand48()) ^ uint32_t(lrand48() << 16);

    SessionDescriptionRef session = new SessionDescription(!video);
    MediaDescriptionRef desc = session->createMediaDesc();
    {
        android::Mutex::Autolock l(desc->mLock);
        desc->mRemoteAddr.ip = o.remote.ip.c_str();
        desc->mRemoteAddr.rtpPort = o.remote.port;
        desc->mRemoteAddr.rtcpPort = uint16_t(o.remote.port + 1);
        desc->mLocalAddr->ip = o.local.ip.c_str();
        desc->mLocalAddr->rtpPort = o.local.port;
        desc->mLocalAddr->rtcpPort = uint16_t(o.local.port + 1);
        desc->mIsAvpf = o.avpf;
        desc->mRtcpCName = o.cname.empty() ? ("velotra@" + o.local.ip).c_str() : o.cname.c_str();
        desc->mTxCvoEnable = o.cvo;
        desc->mTxCvoId = uint8_t(o.cvoId);
        desc->mTxCvoGranularity = uint8_t(o.cvoGranularity);
        if (!video && (!o.dtmfKeys.empty() || o.dtmfPtGiven))
            desc->mRemoteDtmfPayloadType = o.dtmfPt;
    }
    FormatParameterRef fp = desc->get_format_parameter(false, o.pt, type);
    if (fp == nullptr) {
        fprintf(stderr, "velotra-rtp: no payload parameters\n");
        return 1;
    }
    if (!video) {
        auto *amr = static_cast<AudioAMRFormatParameter *>(fp.get());
        {
            android::Mutex::Autolock l(amr->mLock);
            amr->octet_align = o.octetAlign;
            amr->ptime = o.ptime;
        }
        if (desc->mRemoteDtmfPayloadType != 0) {
            FormatParameterRef te = desc->get_format_parameter(false, o.dtmfPt, kMediaFormatTelephoneEvent);
            android::Mutex::Autolock l(te->mLock);
            te->sample_rate = o.codec == Codec::AmrWb ? 16000 : 8000;
        }
    } else if (o.codec == Codec::H264) {
        fp->setConfig(kConfigH264PacketizationMode, int32_t(o.packetizationMode), nullptr, 0);
        SingletonT<MediaManager>::getInstance()->SetMediaConfig(kConfigStapA, o.stapA ? 1 : 0);
    }

    if (!o.sdpOut.empty() && !writeText(o.sdpOut, receiverSdp(o, ssrc, sps, pps)))
        return 1;

    int rtp = openUdp(o.local);
    if (rtp < 0) {
        fprintf(stderr, "velotra-rtp: cannot bind %s:%u: %s\n", o.local.ip.c_str(), o.local.port, strerror(errno));
        return 1;
    }
    int rtcp = -1;
    if (o.rtcp) {
        Endpoint l = o.local;
        l.port = uint16_t(l.port + 1);
        rtcp = openUdp(l);
        if (rtcp < 0) {
            fprintf(stderr, "velotra-rtp: cannot bind RTCP port %u: %s\n", l.port, strerror(errno));
            SysClose(&rtp);
            return 1;
        }
    }

    const int64_t periodNs = video ? 1000000000ll / o.fps : 20000000ll;
    const uint32_t ticks = video ? 90000 / o.fps : o.codec == Codec::AmrWb ? 320 : 160;
    android::sp<PacedSource> source = new PacedSource(std::move(frames), periodNs, ticks, desc->mPool);
    RtpWriterRef writer = new RtpWriter(ssrc, o.pt, type, desc, rtp, nullptr);
    writer->setSource(source);
    if (video && o.cvo)
        writer->updateLocalVideoOrientation(int32_t(o.orientation));

    android::sp<android::ALooper> looper;
    RtcpSessionRef rtcpSession;
    android::sp<RtcpFeed> feed;
    android::ALooper::handler_id feedId = 0;
    RtpSourceRefVec sources;
    android::Mutex sourcesLock;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> reports{0};
    std::thread receiver;
    if (o.rtcp) {
        looper = new android::ALooper;
        looper->setName("rtp session");
        looper->start(false, false, -19);
        rtcpSession = new RtcpSession(looper, desc, nullptr, sources, sourcesLock, o.avpf, false);
        feed = new RtcpFeed;
        feed->session = rtcpSession;
        feedId = looper->registerHandler(feed);
        AddrInfo_ peer;
        peer.ip = o.remote.ip.c_str();
        peer.rtpPort = uint16_t(o.remote.port + 1);
        SOCKADDR_UNION_T peerAddr{};
        SysTranformToSocketAddr(peer, peerAddr);
        rtcpSession->setSocket(rtcp);
        rtcpSession->setRemoteAddr(peerAddr);
        rtcpSession->setBandWidth(BandWidthInfo_{0, o.rs, o.rr});
        rtcpSession->setRtpWtiter(writer);
        receiver = std::thread([&] {
            while (!done) {
                pollfd p{rtcp, POLLIN, 0};
                if (poll(&p, 1, 20) != 1)
                    continue;
                uint8_t b[2048];
                const ssize_t n = recv(rtcp, b, sizeof b, 0);
                if (n <= 0)
                    continue;
                RtcpCompoundPacket c;
                if (c.ParseData(b, uint32_t(n)) == android::OK) {
                    c.GotoFirstPacket();
                    for (RtcpPacketRef q = c.GetNextPacket(); q != nullptr; q = c.GetNextPacket()) {
                        if (!q->IsValid() || (q->GetPacketType() != kRtcpRR && q->GetPacketType() != kRtcpSR))
                            continue;
                        // A report about us: a block for our SSRC.
                        auto *r = static_cast<RtcpReportPacket *>(q.get());
                        for (uint32_t i = 0; i < r->GetReceptionReportCount(); ++i)
                            if (r->GetSSRC(i) == ssrc) {
                                ++reports;
                                break;
                            }
                    }
                }
                MediaBufferWrapper *m = desc->mPool->acquire_buffer(size_t(n));
                if (m == nullptr)
                    continue;
                memcpy(m->data(), b, size_t(n));
                m->set_range(0, size_t(n));
                android::sp<android::AMessage> msg = new android::AMessage(0, feedId);
                msg->setPointer("buf", m);
                msg->post();
            }
        });
    }

    if (o.startDelayMs)
        platform::clock_sleep_ns(int64_t(o.startDelayMs) * 1000000);
    if (rtcpSession != nullptr)
        rtcpSession->start();
    if (writer->start() != android::OK) {
        fprintf(stderr, "velotra-rtp: the writer did not start\n");
        done = true;
    }
    const int64_t started = platform::monotonic_now_ns();
    bool dtmfSent = o.dtmfKeys.empty();
    while (!done && !writer->reachedEOS()) {
        if (!dtmfSent && platform::monotonic_now_ns() - started >= int64_t(o.dtmfAtMs) * 1000000) {
            for (char k : o.dtmfKeys)
                writer->sendDTMF(uint8_t(dtmfCode(k)), 0, 0);
            dtmfSent = true;
        }
        platform::clock_sleep_ns(5000000);
    }
    // A receiver that ends on our BYE reads its last RTP packets first.
    if (rtcpSession != nullptr)
        platform::clock_sleep_ns(200000000);
    writer->stop();
    if (rtcpSession != nullptr)
        rtcpSession->stop();
    done = true;
    if (receiver.joinable())
        receiver.join();
    const RtpSendInfo sent = writer->getRTPSent();
    if (!o.stats.empty()) {
        const uint32_t samples = rtcpSession != nullptr ? rtcpSession->rttSamples() : 0;
        auto ms = [](double v) { return v * 1000.0 / 65536.0; };
        char rtt[160] = "{\"min\": null, \"avg\": null, \"max\": null}";
        if (samples != 0)
            snprintf(rtt, sizeof rtt, "{\"min\": %.3f, \"avg\": %.3f, \"max\": %.3f}", ms(rtcpSession->rttMin()),
                     ms(double(rtcpSession->rttSum()) / samples), ms(rtcpSession->rttMax()));
        char text[512];
        snprintf(text, sizeof text,
                 "{\"packets\": %u, \"octets\": %u, \"ssrc\": %u, \"rtcp_sent\": %u, \"rr_received\": %u, "
                 "\"rtt_ms\": %s}\n",
                 sent.packetCount, sent.octetCount, sent.ssrc,
                 rtcpSession != nullptr ? rtcpSession->sentCount() : 0u, reports.load(), rtt);
        if (!writeText(o.stats, text))
            return 1;
    }
    if (looper != nullptr) {
        looper->unregisterHandler(feedId);
        looper->stop();
    }
    rtcpSession.clear();
    writer.clear();
    SysClose(&rtp);
    SysClose(&rtcp);
    fprintf(stderr, "velotra-rtp: %u packets, %u payload octets\n", sent.packetCount, sent.octetCount);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // VELOTRA_RTP_LOG=1 keeps the engine's log lines on stderr.
    if (getenv("VELOTRA_RTP_LOG") == nullptr)
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    if (argc < 2 || std::string(argv[1]) != "send")
        return usage();
    Options o;
    if (!parseArgs(argc, argv, o))
        return usage();
    return send(o);
}
