// velotra-rtp send: AMR storage files, H.264 byte streams and H.263
// streams fed in real time through the engine's RTP writer onto UDP, with
// DTMF events, the CVO extension and an RTCP session, and the receiver's
// SDP written first so that a peer (ffmpeg, GStreamer) can take the stream.
#include <android/log.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <platform/alloc_counter.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/AmrPayload.h>
#include <velotra/JitterAudio.h>
#include <velotra/JitterVideo.h>
#include <velotra/MediaBufferGroupT.h>
#include <velotra/MediaManager.h>
#include <velotra/RtcpSession.h>
#include <velotra/RtpSession.h>
#include <velotra/RtpWriter.h>
#include <velotra/StreamAdapter.h>

#include <arpa/inet.h>
#include <endian.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <mutex>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "endpoint.h"
#include "stream_split.h"
#if VELOTRA_DIRECT_AMR
#include <platform/audio_sim.h>
#include <velotra/AudioGroup.h>
#include <velotra/AudioInput.h>
#include <velotra/AudioOutput.h>
#include <velotra/SingletonT.h>
#include <velotra/VelotraCodecFactory.h>
#endif

using namespace velotra;

namespace {

using Bytes = std::vector<uint8_t>;
using velotra_tools::pictures;

// Returns 2, so a caller can tell a bad command line from a run that failed (1) or finished (0).
// The parsers return false without printing a reason; main then calls this, so a new option has to
// be added to this text as well as to its parser.
int usage()
{
    fprintf(stderr,
            "usage: velotra-rtp send --codec amr|amr-wb|h264|h263-1998|h263-2000 --remote ADDR:PORT\n"
            "                        --local ADDR:PORT [--pt N] [--octet-align 0|1] [--ptime MS]\n"
            "                        [--packetization-mode 0|1] [--stap-a] [--fps F] [--cvo ID:2|6]\n"
            "                        [--orientation DEG] [--dtmf KEYS@MS] [--dtmf-pt N] [--rtcp RS:RR]\n"
            "                        [--avpf] [--cname TEXT] [--sdp-out FILE] [--start-delay MS]\n"
            "                        [--stats FILE] IN\n"
            "       velotra-rtp recv --sdp FILE --remote ADDR:PORT [--duration S] [--idle S] [--wait S] [--keep-empty]\n"
            "                        [--stats FILE] [--units FILE] OUT\n"
            "       velotra-rtp relay --listen A:P --forward A:P --bind A:P [--loss PCT] [--burst [PCT:]N]\n"
            "                        [--reorder PCT:DEPTH] [--jitter MS] [--duplicate PCT] [--seed S]\n"
            "                        [--trace FILE]\n"
            "       velotra-rtp call --audio amr|amr-wb IN.amr [--video h264 IN.h264] [--relay SPEC]\n"
            "                        [--mic IN.wav --speaker OUT.wav --peer-recv GOT.amr]\n"
            "                        --seconds S [--warmup S] [--stats FILE] [--record PREFIX]\n"
            "       (SPEC: the relay's impairment options in one argument, \"--loss 5 --burst 3 ...\";\n"
            "        its --trace T writes T.audio-ab, T.audio-ba, T.video-ab, T.video-ba)\n");
    return 2;
}

// parseArgs maps the --codec word to a value here, isVideo splits the values into audio and video,
// and encodingName and the type choice in send translate them again. That choice in send ends in a
// plain else, so a value added here and forgotten there would be sent as H263_2000.
enum class Codec { Amr, AmrWb, H264, H263_1998, H263_2000 };

// The port is kept in host order because the code prints it and adds one to it for the RTCP port.
// The v6 flag picks the socket family in openUdp and IP4 or IP6 in the SDP.
struct Endpoint {
    std::string ip;
    uint16_t port = 0;
    bool v6 = false;
};

// What parseArgs fills in and send reads. The defaults stand for options that were not given;
// where a default is also a value the user may pass, a flag beside it (havePt, dtmfPtGiven, rtcp,
// cvo) records that the option was present.
struct Options {
    Codec codec = Codec::Amr;
    Endpoint remote, local;
    uint32_t pt = 0;
    bool havePt = false;
    uint32_t octetAlign = 0;
    // Milliseconds of audio, a multiple of the 20 ms AMR frame: 60 stands for three frames.
    uint32_t ptime = 20;
    uint32_t packetizationMode = 1;
    bool stapA = false;
    uint32_t fps = 15;
    bool cvo = false;
    uint32_t cvoId = 0, cvoGranularity = 0;
    uint32_t orientation = 0;
    std::string dtmfKeys;
    // Counted from the moment the writer has started, not from the start of the process, so
    // --start-delay does not eat into it.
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

bool parseUnsigned(const std::string &s, uint32_t &v, uint32_t max) { return tool_parse_unsigned(s, v, max); }

// The port is parsed into 32 bits and narrowed afterwards. On false the endpoint may be partly
// filled, so callers give up on the whole command line.
bool parseEndpoint(const std::string &s, Endpoint &e)
{
    uint32_t port = 0;
    if (!tool_parse_endpoint(s, e.ip, port, e.v6))
        return false;
    e.port = uint16_t(port);
    return true;
}

// Splits at the first separator and checks each half against its own limit: "4000:1000" gives a =
// 4000 and b = 1000. Since && stops early, a may already be written when b turns out bad, so the
// outputs count only when the result is true.
bool parsePair(const std::string &s, char sep, uint32_t &a, uint32_t &b, uint32_t maxA, uint32_t maxB)
{
    const size_t at = s.find(sep);
    return at != std::string::npos && parseUnsigned(s.substr(0, at), a, maxA) &&
           parseUnsigned(s.substr(at + 1), b, maxB);
}

// Maps a key to its telephone-event number: digits give 0 to 9, * gives 10, # gives 11, A to D
// give 12 to 15 in either case ('c' is 12 + 2 = 14), and anything else gives -1. That is the range
// 0-15 which receiverSdp announces. Only the sign of the result is used, to refuse unknown keys;
// send passes the key characters themselves to sendDTMF.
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

// Starts at argument 2 because 0 is the program and 1 the command. Options may come in any order,
// so rules that tie several of them together are checked after the loop, when the codec and both
// addresses are known.
bool parseArgs(int argc, char **argv, Options &o)
{
    bool codec = false, remote = false, local = false;
    std::vector<std::string> pos;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string v = hasValue ? argv[i + 1] : "";
        // Steps over the value even when there is none; that does no harm, because the result is
        // then false and every caller returns at once. Branches that test hasValue themselves fall
        // through to the leading '-' case when the value is missing and are refused there.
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
            // The codec has a default in Options, so this flag is what makes --codec mandatory.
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
            // Accepts 20, 40 and so on up to 240. The range test comes after num has stored the
            // value, and 0 passes the modulo test alone, so the lower bound is needed to keep it
            // out.
            if (!num(o.ptime, 240) || o.ptime < 20 || o.ptime % 20 != 0)
                return false;
        } else if (a == "--packetization-mode") {
            if (!num(o.packetizationMode, 1))
                return false;
        } else if (a == "--stap-a") {
            o.stapA = true;
        } else if (a == "--fps") {
            // Zero is refused because send divides both a second and the 90000 Hz clock by this
            // value.
            if (!num(o.fps, 240) || o.fps == 0)
                return false;
        } else if (a == "--cvo" && hasValue) {
            ++i;
            // The identifier must be 1 to 14, the range that parseSdp accepts on the receiving
            // side. parsePair only caps the granularity at 6, so 0, 1, 3, 4 and 5 are ruled out
            // here: "3:6" is accepted and "3:4" is not.
            if (!parsePair(v, ':', o.cvoId, o.cvoGranularity, 14, 6) || o.cvoId == 0 ||
                (o.cvoGranularity != 2 && o.cvoGranularity != 6))
                return false;
            o.cvo = true;
        } else if (a == "--orientation") {
            if (!num(o.orientation, 359))
                return false;
        } else if (a == "--dtmf" && hasValue) {
            ++i;
            // "12#@3000" splits at position 3 into the keys "12#" and 3000 ms. An '@' in the first
            // place would leave no keys, so it is refused, as are times above one hour.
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
            // Giving the payload type alone is enough to announce telephone events in the SDP,
            // even when no keys will be sent.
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
            // An RTCP source description item carries its length in one byte, so 255 bytes is the
            // longest CNAME that fits.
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
            // Catches unknown options and also known ones whose value is missing at the end of the
            // line.
            return false;
        } else {
            pos.push_back(a);
        }
    }
    // Codec, both addresses and exactly one input file are required. The addresses must be of one
    // family, since a single local socket has to reach the remote address.
    if (!codec || !remote || !local || pos.size() != 1 || o.remote.v6 != o.local.v6)
        return false;
    // The dynamic payload types 96 for video and 97 for audio are also the ones call uses for its
    // two streams.
    if (!o.havePt)
        o.pt = isVideo(o.codec) ? 96 : 97;
    // Telephone events run on the audio clock in this tool, so they are refused with a video codec
    // instead of being ignored.
    if ((!o.dtmfKeys.empty() || o.dtmfPtGiven) && isVideo(o.codec))
        return false;
    // RTCP uses the port one above RTP on both ends; 65535 has no port above it.
    if (o.rtcp && (o.remote.port > 65534 || o.local.port > 65534))
        return false;
    o.in = pos[0];
    return true;
}

// Appends to out and does not clear it, so callers pass an empty buffer. An empty file is a
// success with no bytes; it is up to the caller to reject it.
bool readFile(const std::string &path, Bytes &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells a complete
    // read from a broken one. It has to be asked before fclose.
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// ---- Inputs, split as velotra-payload splits them ---------------------------

// The frames of an AMR storage file, each with its header byte; false on
// a bad magic or a frame cut short.
bool amrFrames(const Bytes &in, bool wb, std::vector<Bytes> &frames)
{
    // Narrowband and wideband files differ in this magic and in the frame size table, so a file
    // given with the wrong --codec already fails at the first comparison.
    const char *magic = wb ? "#!AMR-WB\n" : "#!AMR\n";
    const size_t ml = strlen(magic);
    if (in.size() < ml || memcmp(in.data(), magic, ml) != 0)
        return false;
    const uint8_t *bytes = wb ? kAmrWbFrameBytes : kAmrNbFrameBytes;
    for (size_t pos = ml; pos < in.size();) {
        // The frame type is the four bits above the low three of the header byte: 0x3C >> 3 is 7,
        // and masking with 0x0F keeps 7. The mask also drops the top bit, so the index stays
        // within 0 to 15.
        const uint32_t ft = (in[pos] >> 3) & 0x0F;
        if (bytes[ft] == FTByte_Invalid)
            return false;
        // The table holds the speech bytes without the header, hence the one added here. A length
        // of at least 1 is also what makes the loop advance when a type carries no speech bytes.
        const size_t len = 1 + size_t(bytes[ft]);
        // Checked before the copy, so a frame that runs past the end of the file never becomes a
        // read beyond the buffer. The frames collected so far stay in the vector, but callers drop
        // them on false.
        if (pos + len > in.size())
            return false;
        frames.emplace_back(in.begin() + long(pos), in.begin() + long(pos + len));
        pos += len;
    }
    return true;
}

// ---- The encoder stand-in: frames in real time --------------------------------

class PacedSource : public android::MediaSource {
public:
    // Takes the frames by value and moves them in, so the source owns them and the caller's vector
    // can be given up. Buffers come from the stream's own pool, which the source keeps a reference
    // to.
    PacedSource(std::vector<Bytes> frames, int64_t periodNs, uint32_t ticksPerFrame, MediaBufferPoolRef pool)
        : mFrames(std::move(frames)), mPeriodNs(periodNs), mTicks(ticksPerFrame), mPool(pool)
    {
    }
    android::status_t start(android::MetaData *) override
    {
        // Only the first start sets the time base. A repeated start would otherwise move the due
        // time of every later frame, while the timestamps went on from mNext.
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
        // Each wait is worked out from the fixed start time, so a late frame does not push the
        // later ones back: with a 20 ms period, frame 4 is due 100 ms after the start even if
        // frame 3 was read 15 ms late. A reader that fell behind gets a difference of zero or less
        // here and catches up.
        platform::clock_sleep_ns(due - platform::monotonic_now_ns());
        const Bytes &f = mFrames[mNext];
        // The pool may refuse a buffer. The frame is then not skipped: mNext stays as it is, the
        // message names the frame, and the error goes to whoever reads the source.
        MediaBufferWrapper *b = mPool->acquire_buffer(f.size());
        if (b == nullptr) {
            fprintf(stderr, "velotra-rtp: frame %zu of %zu bytes refused by the pool\n", mNext, f.size());
            return android::ERROR_MALFORMED;
        }
        memcpy(b->data(), f.data(), f.size());
        b->set_range(0, f.size());
        // A pooled buffer can come back with the info of its last use, so it is cleared before the
        // two fields that matter are set.
        b->clearInfo();
        // The timestamp counts clock ticks from zero and comes from the frame number, not from the
        // wall clock, so scheduling delays do not show in it. At 160 ticks, frame 50 carries 8000,
        // one second of narrowband audio.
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

// Opens a datagram socket bound to the endpoint and returns it, or -1 when the address cannot be
// converted or the socket cannot be made or bound. The caller owns the descriptor.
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
    // A relay descheduled on a loaded host must not lose a key frame's
    // burst in the kernel (the kernel caps this at rmem_max).
    int rcv = 1 << 20;
    // The result is not checked because the larger buffer is a help and not a condition: with the
    // kernel's default size the socket still works.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof(rcv));
    return fd;
}

// Turns each three bytes into four characters, padding with '=' for the bytes missing at the end.
// The single byte 0x67 becomes n = 0x670000, whose top two groups are 25 and 48, giving "Zw==". An
// empty input gives an empty string.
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

// The text after the payload type in a=rtpmap: name, clock rate and, for audio, one channel. The
// clock rates must agree with the ticks per frame that send computes, or a receiver would play at
// the wrong speed.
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
    // The SDP is written from the receiver's side, so c= and m= carry the remote address and port.
    // The local address appears only in o=, which describes the sender and holds the SSRC.
    const bool video = isVideo(o.codec);
    // The same condition decides in send whether the stream gets a telephone-event payload type,
    // so the two have to change together.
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
        // The parameter sets go in only as a pair. Without them the line still names the
        // packetization mode, and the receiver has to find the sets in the stream.
        if (!sps.empty() && !pps.empty())
            s += ";sprop-parameter-sets=" + base64(sps) + "," + base64(pps);
        s += "\r\n";
    }
    s += "a=rtcp:" + std::to_string(o.remote.port + 1) + "\r\n";
    if (video && o.cvo)
        s += "a=extmap:" + std::to_string(o.cvoId) + " urn:3gpp:video-orientation" +
             (o.cvoGranularity == 6 ? ":6" : "") + "\r\n";
    if (dtmf) {
        // The event payload type is listed in the m= line above and described here, with the clock
        // of the audio it belongs to: 16000 for AMR-WB, 8000 for AMR. send sets the same rate on
        // the event parameters.
        const std::string d = std::to_string(o.dtmfPt);
        s += "a=rtpmap:" + d + " telephone-event/" + (o.codec == Codec::AmrWb ? "16000" : "8000") + "\r\n";
        s += "a=fmtp:" + d + " 0-15\r\n";
    }
    return s;
}

// Success means that the text reached the file: fwrite may only fill a buffer, so a full disk can
// show up as late as fclose, and its result counts too. A failed open skips the write and the
// close and ends in the same message.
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

// Writes the head and then the frames back to back, which for AMR gives a storage file that
// amrFrames can read again. After the first short write the remaining frames are skipped, yet the
// file is still closed.
bool writeOutputFile(const std::string &path, const char *head, const std::vector<Bytes> &frames)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f != nullptr && fwrite(head, 1, strlen(head), f) == strlen(head);
    for (const Bytes &fr : frames)
        if (ok)
            ok = fwrite(fr.data(), 1, fr.size(), f) == fr.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (!ok)
        fprintf(stderr, "velotra-rtp: cannot write %s\n", path.c_str());
    return ok;
}

// Builds the stream in a fixed order: input, descriptions, session and sockets, SDP, writer, RTCP,
// then start. The descriptions are filled in before the session is made from them, and the SDP is
// written before anything is sent, so a peer waiting for that file can be listening in time.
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
        frames = o.codec == Codec::H264 ? velotra_tools::accessUnits(in, &sps, &pps) : pictures(in);
    }
    // An AMR file with nothing after its magic passes amrFrames with no frames, and a video file
    // may contain no picture, so both cases end here.
    if (frames.empty()) {
        fprintf(stderr, "velotra-rtp: nothing to send in %s\n", o.in.c_str());
        return 1;
    }

    // Seeds the drand48 family for the whole process. The process id is mixed in above the low
    // bits so that two instances started at the same moment still draw different numbers.
    srand48(long(platform::monotonic_now_ns() ^ (int64_t(getpid()) << 16)));

    SessionDescriptionRef session = new SessionDescription(!video);
    MediaDescriptionRef desc = session->createMediaDesc();
    {
        android::Mutex::Autolock l(desc->mLock);
        desc->mRemoteAddr.ip = o.remote.ip.c_str();
        desc->mRemoteAddr.rtpPort = o.remote.port;
        // RTCP goes to the port above RTP on both ends, the same convention that the SDP's a=rtcp
        // line announces.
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
    // The first argument selects the direction: false for sending, as here, and true for
    // receiving, as in recvStream. CallSide::connect sets up both.
    FormatParameterRef fp = desc->get_format_parameter(false, o.pt, type);
    if (fp == nullptr) {
        fprintf(stderr, "velotra-rtp: no payload parameters\n");
        return 1;
    }
    if (!video) {
        // The cast relies on type being one of the two AMR formats whenever video is false. A new
        // audio codec with parameters of another class would need its own branch.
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


    // One AMR frame lasts 20 ms, which is 160 ticks at 8000 Hz or 320 at 16000 Hz. At 15 frames a
    // second a picture lasts 66666666 ns and 6000 ticks. Both divisions round down: at 7 frames a
    // second it is 12857 ticks, a fraction less than the true length.
    const int64_t periodNs = video ? 1000000000ll / o.fps : 20000000ll;
    const uint32_t ticks = video ? 90000 / o.fps : o.codec == Codec::AmrWb ? 320 : 160;
    // The frames are moved away here, so the vector in this method must not be used from this
    // point on.
    android::sp<PacedSource> source = new PacedSource(std::move(frames), periodNs, ticks, desc->mPool);

    // One session, one send-only stream: the session's RTP socket carries
    // the writer's packets and its RTCP socket the stream's reports.
    {
        android::Mutex::Autolock l(session->mLock);
        session->mLocalAddr.ip = o.local.ip.c_str();
        session->mLocalAddr.rtpPort = o.local.port;
        session->mLocalAddr.rtcpPort = uint16_t(o.local.port + 1);
    }
    RtpSessionRef rtpSession = new RtpSession(!video, session, nullptr);
    StreamAdapterRef adapter = rtpSession->getStreamAdapter(desc.get(), desc, nullptr);
    // The port is compared with the requested one because the session can report a different port;
    // CallSide::open accepts that, but here the peer has been told a fixed address.
    if (adapter == nullptr || rtpSession->getRtpPort() != o.local.port) {
        fprintf(stderr, "velotra-rtp: cannot bind %s:%u and the port above it\n", o.local.ip.c_str(), o.local.port);
        return 1;
    }
    // The SDP's o= line names the SSRC the stream sends with.
    if (!o.sdpOut.empty() && !writeText(o.sdpOut, receiverSdp(o, adapter->ssrc(), sps, pps)))
        return 1;
    // The writer takes its frames from the source when it runs, so the source and the orientation
    // are set before start.
    RtpWriterRef writer = adapter->getWriter(o.pt, type);
    writer->setSource(source);
    if (video && o.cvo)
        writer->updateLocalVideoOrientation(int32_t(o.orientation));
    if (o.rtcp) {
        AddrInfo_ peer;
        peer.ip = o.remote.ip.c_str();
        // The address conversion takes its port from the rtpPort field, so the RTCP port is put
        // there in a separate AddrInfo_.
        peer.rtpPort = uint16_t(o.remote.port + 1);
        SOCKADDR_UNION_T peerAddr{};
        SysTranformToSocketAddr(peer, peerAddr);
        adapter->setRtcpRemoteAddr(peerAddr);
        adapter->setRtcpBandWidth(BandWidthInfo_{0, o.rs, o.rr});
    }
    bool done = false;
    if (o.startDelayMs)
        platform::clock_sleep_ns(int64_t(o.startDelayMs) * 1000000);
    // Send only; without RTCP the stream stays inactive (no reports).
    if (o.rtcp && adapter->setDirection(2) != android::OK) {
        fprintf(stderr, "velotra-rtp: the stream did not start\n");
        done = true;
    }
    if (!done && writer->start() != android::OK) {
        fprintf(stderr, "velotra-rtp: the writer did not start\n");
        done = true;
    }
    const int64_t started = platform::monotonic_now_ns();
    bool dtmfSent = o.dtmfKeys.empty();
    // Polls every 5 ms, which also bounds how late the keys go out after their time. All keys are
    // handed over in one turn. When the input ends before that time, the loop ends with it: keys
    // set for 3000 ms are not sent with a two second file.
    while (!done && !writer->reachedEOS()) {
        if (!dtmfSent && platform::monotonic_now_ns() - started >= int64_t(o.dtmfAtMs) * 1000000) {
            for (char k : o.dtmfKeys)
                adapter->sendDTMF(uint8_t(k), 0, 0);
            dtmfSent = true;
        }
        platform::clock_sleep_ns(5000000);
    }
    // A receiver that ends on our BYE reads its last RTP packets first.
    if (o.rtcp)
        platform::clock_sleep_ns(200000000);
    // The writer stops before the RTCP session, so no RTP packet follows the BYE.
    writer->stop();
    // This reference, like the one on the writer, outlives the session and the adapter released
    // below, since the statistics are still read from both objects.
    RtcpSessionRef rtcpSession = adapter->getRtcpSession();
    // The BYE goes out now; the session's last reference may go on its
    // looper (a receive turn holds one), after this process has ended.
    if (o.rtcp)
        rtcpSession->stop();
    rtpSession.clear();
    adapter.clear();
    const uint32_t reports = rtcpSession->reportsForUs();
    const RtpSendInfo sent = writer->getRTPSent();
    if (!o.stats.empty()) {
        const uint32_t samples = o.rtcp ? rtcpSession->rttSamples() : 0;
        // The round trip times are in units of 1/65536 second, the middle 32 bits of an NTP time:
        // 3277 comes out as 50.003 ms.
        auto ms = [](double v) { return v * 1000.0 / 65536.0; };
        // Without a sample the three values stay JSON nulls. That separates "not measured" from a
        // zero round trip and avoids dividing by a sample count of 0.
        char rtt[160] = "{\"min\": null, \"avg\": null, \"max\": null}";
        if (samples != 0)
            snprintf(rtt, sizeof rtt, "{\"min\": %.3f, \"avg\": %.3f, \"max\": %.3f}", ms(rtcpSession->rttMin()),
                     ms(double(rtcpSession->rttSum()) / samples), ms(rtcpSession->rttMax()));
        char text[512];
        snprintf(text, sizeof text,
                 "{\"packets\": %u, \"octets\": %u, \"ssrc\": %u, \"rtcp_sent\": %u, \"rr_received\": %u, "
                 "\"rtt_ms\": %s}\n",
                 sent.packetCount, sent.octetCount, sent.ssrc,
                 o.rtcp ? rtcpSession->sentCount() : 0u, reports, rtt);
        if (!writeText(o.stats, text))
            return 1;
    }
    rtcpSession.clear();
    writer.clear();
    fprintf(stderr, "velotra-rtp: %u packets, %u payload octets\n", sent.packetCount, sent.octetCount);
    return 0;
}


// ---- recv: one receive-only stream from an SDP ----------------------------------

struct RecvOptions {
    std::string sdp, stats, out, units;
    Endpoint remote;
    bool haveRemote = false;
    // A durationS of 0 means no limit, and a negative waitS means that --wait was not given, in
    // which case idleS takes its place. The parser accepts only values above zero, so neither
    // marker can come from the command line.
    double durationS = 0, idleS = 2, waitS = -1;
    bool keepEmpty = false;
};

// The parts of the SDP that recvStream acts on. A cvoId of 0 means no orientation extension, since
// valid identifiers start at 1. The haveRs and haveRr flags are needed because a bandwidth of 0 is
// a legal value and must not be replaced by the default.
struct SdpMedia {
    std::string ip, codec;
    bool video = false, v6 = false;
    uint32_t port = 0, pt = 0, clock = 0, octetAlign = 0, packetizationMode = 0, ptime = 20;
    uint32_t cvoId = 0, cvoGranularity = 2;
    uint32_t rs = 0, rr = 0;
    bool haveRs = false, haveRr = false, avpf = false;
};

// Also removes the '\r' that CRLF line ends leave behind. The cast to uint8_t matters because
// isspace is undefined for negative values, which a byte above 127 would be where char is signed.
std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && isspace(uint8_t(s[a])))
        ++a;
    while (b > a && isspace(uint8_t(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// ffmpeg's -sdp_file form: c=, one m= line, a=rtpmap/fmtp/ptime/extmap.
bool parseSdp(const std::string &text, SdpMedia &m, std::string &why)
{
    // Only the first m= line counts. The rtpmap and fmtp lines are compared with its payload type,
    // so they are recognised only when they come after it, as SDP orders them.
    bool haveM = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trim(text.substr(pos, end - pos));
        // Moved on before the line is looked at, so the continue in the fmtp branch goes to the
        // next line and cannot repeat this one.
        pos = end + 1;
        if (line.rfind("c=IN ", 0) == 0) {
            char ver[8] = {}, addr[64] = {};
            if (sscanf(line.c_str() + 5, "%7s %63[^/ ]", ver, addr) == 2) {
                m.ip = addr;
                m.v6 = std::string(ver) == "IP6";
            }
        } else if (line.rfind("m=", 0) == 0 && !haveM) {
            char media[16] = {};
            unsigned port = 0, pt = 0;
            // "m=audio 5004 RTP/AVP 97 101" yields audio, 5004 and 97. The profile is skipped by
            // %*s and does not count towards the 3, and further payload types are not read. The
            // port stops at 65534 because the RTCP port is one higher.
            if (sscanf(line.c_str() + 2, "%15s %u %*s %u", media, &port, &pt) != 3 || port == 0 || port > 65534 ||
                pt > 127) {
                why = "bad m= line";
                return false;
            }
            m.video = std::string(media) == "video";
            m.avpf = line.find(" RTP/AVPF ") != std::string::npos;
            m.port = port;
            m.pt = pt;
            haveM = true;
        } else if (line.rfind("a=rtpmap:", 0) == 0) {
            unsigned pt = 0, clock = 0;
            char name[32] = {};
            // From "a=rtpmap:97 AMR/8000/1" come 97, AMR and 8000. Two matches are enough, so a
            // missing clock rate is tolerated. Entries for other payload types, such as telephone
            // events, fall out by the comparison.
            if (sscanf(line.c_str() + 9, "%u %31[^/]/%u", &pt, name, &clock) >= 2 && pt == m.pt) {
                m.codec = name;
                m.clock = clock;
            }
        } else if (line.rfind("a=fmtp:", 0) == 0) {
            unsigned pt = 0;
            if (sscanf(line.c_str() + 7, "%u", &pt) != 1 || pt != m.pt)
                continue;
            const size_t sp = line.find(' ');
            std::string params = sp == std::string::npos ? "" : line.substr(sp + 1);
            size_t q = 0;
            while (q < params.size()) {
                // Walks through parameters separated by semicolons. For "octet-align=1;
                // mode-set=7" the first is taken, the second is trimmed and then ignored as an
                // unknown name. An entry without '=' is passed over.
                size_t e = params.find(';', q);
                if (e == std::string::npos)
                    e = params.size();
                const std::string kv = trim(params.substr(q, e - q));
                q = e + 1;
                // Splits at the first '=', so a value that contains more of them, such as base64
                // padding, stays whole.
                const size_t eq = kv.find('=');
                if (eq == std::string::npos)
                    continue;
                const std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
                if (k == "octet-align")
                    m.octetAlign = v == "1";
                else if (k == "packetization-mode")
                    m.packetizationMode = uint32_t(atoi(v.c_str()));
            }
        } else if (line.rfind("b=RS:", 0) == 0 || line.rfind("b=RR:", 0) == 0) {
            // The fourth character tells b=RS: from b=RR:. A value that is missing, followed by
            // other text or above the limit is ignored without an error, and the stream then uses
            // the default share.
            char *end = nullptr;
            const unsigned long v = strtoul(line.c_str() + 5, &end, 10);
            if (end != line.c_str() + 5 && *end == 0 && v <= 100000000) {
                (line[3] == 'S' ? m.rs : m.rr) = uint32_t(v);
                (line[3] == 'S' ? m.haveRs : m.haveRr) = true;
            }
        } else if (line.rfind("a=ptime:", 0) == 0) {
            m.ptime = uint32_t(atoi(line.c_str() + 8));
        } else if (line.rfind("a=extmap:", 0) == 0) {
            unsigned id = 0;
            char uri[128] = {};
            // Identifiers outside 1 to 14 and extensions with another URI leave cvoId at 0. The
            // longer URI ending in ":6" selects the finer granularity; every other form with this
            // prefix counts as 2.
            if (sscanf(line.c_str() + 9, "%u %127s", &id, uri) == 2 && id >= 1 && id <= 14) {
                const std::string u = uri;
                if (u.rfind("urn:3gpp:video-orientation", 0) == 0) {
                    m.cvoId = id;
                    m.cvoGranularity = u == "urn:3gpp:video-orientation:6" ? 6 : 2;
                }
            }
        }
    }
    // The codec comes only from a=rtpmap, so a static payload type without such a line is refused
    // here too.
    if (!haveM || m.ip.empty() || m.codec.empty()) {
        why = "no m=, c= or a=rtpmap for the payload type";
        return false;
    }
    return true;
}

// Collects the options, then requires an SDP, the sender's address and one output name. A second
// plain argument is an error.
bool parseRecvArgs(int argc, char **argv, RecvOptions &o)
{
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the value only when there is one, and the caller returns on false, so the
        // loop index stays valid.
        auto value = [&](std::string &v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--sdp") {
            if (!value(o.sdp))
                return false;
        } else if (a == "--remote") {
            if (!value(v) || !parseEndpoint(v, o.remote))
                return false;
            o.haveRemote = true;
        } else if (a == "--duration" || a == "--idle" || a == "--wait") {
            if (!value(v))
                return false;
            char *end = nullptr;
            const double d = strtod(v.c_str(), &end);
            // Written as !(d > 0) so that "nan", which strtod accepts, is refused along with zero
            // and negative numbers. The upper limit of one day also keeps out "inf". The first two
            // tests refuse an empty value and one with trailing text.
            if (end == v.c_str() || *end || !(d > 0) || d > 86400)
                return false;
            (a == "--duration" ? o.durationS : a == "--idle" ? o.idleS : o.waitS) = d;
        } else if (a == "--keep-empty") {
            o.keepEmpty = true;
        } else if (a == "--stats") {
            if (!value(o.stats))
                return false;
        } else if (a == "--units") {
            if (!value(o.units))
                return false;
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else if (o.out.empty()) {
            o.out = a;
        } else {
            return false;
        }
    }
    return !o.sdp.empty() && o.haveRemote && !o.out.empty();
}

// Runs three parties: the session, which receives packets; a reader thread, which empties the
// jitter buffer as a decoder would; and this thread, which watches the packet count to decide when
// to stop. Results are gathered only after the other two have ended.
int recvStream(const RecvOptions &o)
{
    Bytes text;
    if (!readFile(o.sdp, text)) {
        fprintf(stderr, "velotra-rtp: cannot read %s\n", o.sdp.c_str());
        return 1;
    }
    SdpMedia m;
    std::string why;
    if (!parseSdp(std::string(text.begin(), text.end()), m, why)) {
        fprintf(stderr, "velotra-rtp: %s: %s\n", o.sdp.c_str(), why.c_str());
        return 1;
    }
    MediaFormatType type;
    const char *head = "";
    if (m.codec == "AMR") {
        type = kMediaFormatAMR;
        head = "#!AMR\n";
    } else if (m.codec == "AMR-WB") {
        type = kMediaFormatAMRWB;
        head = "#!AMR-WB\n";
    } else if (m.codec == "H264") {
        type = kMediaFormatH264;
    } else if (m.codec == "H263-1998") {
        type = kMediaFormatH263_1998;
    } else if (m.codec == "H263-2000") {
        type = kMediaFormatH263_2000;
    } else {
        fprintf(stderr, "velotra-rtp: codec %s is not supported\n", m.codec.c_str());
        return 1;
    }
    const bool audio = !m.video;
    SessionDescriptionRef session = new SessionDescription(audio);
    {
        // The local address comes from the SDP, which describes where the receiver listens, while
        // the sender's address comes from --remote.
        android::Mutex::Autolock l(session->mLock);
        session->mLocalAddr.ip = m.ip.c_str();
        session->mLocalAddr.rtpPort = uint16_t(m.port);
        session->mLocalAddr.rtcpPort = uint16_t(m.port + 1);
    }
    MediaDescriptionRef desc = session->createMediaDesc();
    {
        android::Mutex::Autolock l(desc->mLock);
        desc->mRemoteAddr.ip = o.remote.ip.c_str();
        desc->mRemoteAddr.rtpPort = o.remote.port;
        desc->mRemoteAddr.rtcpPort = uint16_t(o.remote.port + 1);
        desc->mRxCvoEnable = m.cvoId != 0;
        desc->mRxCvoId = uint8_t(m.cvoId);
        desc->mRxCvoGranularity = uint8_t(m.cvoGranularity);
        desc->mIsAvpf = m.avpf;
    }
    FormatParameterRef fp = desc->get_format_parameter(true, m.pt, type);
    if (fp == nullptr) {
        fprintf(stderr, "velotra-rtp: no payload parameters\n");
        return 1;
    }
    if (audio) {
        auto *amr = static_cast<AudioAMRFormatParameter *>(fp.get());
        android::Mutex::Autolock l(amr->mLock);
        amr->octet_align = m.octetAlign;
        amr->ptime = m.ptime;
    } else if (type == kMediaFormatH264) {
        fp->setConfig(kConfigH264PacketizationMode, int32_t(m.packetizationMode), nullptr, 0);
    }
    RtpSessionRef rtpSession = new RtpSession(audio, session, nullptr);
    StreamAdapterRef adapter = rtpSession->getStreamAdapter(desc.get(), desc, nullptr);
    // The sender was given the port in the SDP, so a session on any other port would never hear
    // it.
    if (adapter == nullptr || rtpSession->getRtpPort() != m.port) {
        fprintf(stderr, "velotra-rtp: cannot bind %s:%u and the port above it\n", m.ip.c_str(), m.port);
        return 1;
    }
    RtpSourceRef source = adapter->getRtpSource(m.pt, 0, type);
    android::sp<android::MediaSource> jb = source != nullptr ? source->getMeidaSource() : nullptr;
    if (jb == nullptr) {
        fprintf(stderr, "velotra-rtp: no receive side for payload type %u\n", m.pt);
        return 1;
    }
    // Receiver reports to the sender's RTCP port, the RTP port above its
    // own (RFC 3550 11), on the SDP's RTCP bandwidths or RFC 3550 6.2's
    // default share.
    {
        AddrInfo_ peer;
        peer.ip = o.remote.ip.c_str();
        peer.rtpPort = uint16_t(o.remote.port + 1);
        // The receiver has no RTP to send, so the RTCP address is the only one of the peer's that
        // it sets on the adapter. A failed conversion leaves it unset.
        SOCKADDR_UNION_T peerAddr{};
        if (SysTranformToSocketAddr(peer, peerAddr) == 0)
            adapter->setRtcpRemoteAddr(peerAddr);
        adapter->setRtcpBandWidth(BandWidthInfo_{0, m.haveRs ? m.rs : 1000u, m.haveRr ? m.rr : 4000u});
    }
    // Filled by the reader thread without a lock, as are the two counters below. That holds only
    // because this thread does not touch them until after reader.join().
    std::vector<Bytes> delivered;
    // --units: what the decoder reads, as records of the RTP time stamp and
    // the length (32-bit little-endian each) and the bytes.
    FILE *units = o.units.empty() ? nullptr : fopen(o.units.c_str(), "wb");
    if (!o.units.empty() && units == nullptr) {
        fprintf(stderr, "velotra-rtp: cannot write %s\n", o.units.c_str());
        return 1;
    }
    uint32_t frames = 0, empty = 0;
    std::atomic<bool> stopping{false}, done{false};
    // The decoder's side: reads the jitter buffer once the source runs.
    std::thread reader([&] {
        // The source starts running later, once setDirection has been called, so reading waits for
        // it. The test of stopping lets the thread get out when the start fails.
        while (!stopping && !source->started())
            platform::clock_sleep_ns(2000000);
        // Continues until stopping is set and the source is no longer running. A stop request
        // alone does not end it, so what the buffer still gives out during the shutdown is
        // collected.
        while (!stopping || source->started()) {
            android::MediaBuffer *b = nullptr;
            if (jb->read(&b) != android::OK)
                break;
            // A successful read may bring no buffer; the loop then simply asks again.
            if (b == nullptr)
                continue;
            auto *w = static_cast<MediaBufferWrapper *>(b);
            const uint8_t *q = static_cast<const uint8_t *>(b->data()) + b->range_offset();
            // For audio, fewer than 2 bytes means a header with no speech behind it. Such frames
            // count as empty and are dropped unless --keep-empty was given. Every video buffer
            // counts as a frame.
            const bool speech = !audio || w->info().length >= 2;
            (speech ? frames : empty)++;
            if (speech || o.keepEmpty)
                delivered.emplace_back(q, q + b->range_length());
            if (units != nullptr && (speech || o.keepEmpty)) {
                const uint32_t head[2] = {htole32(uint32_t(w->info().timestamp)), htole32(uint32_t(b->range_length()))};
                fwrite(head, sizeof head, 1, units);
                fwrite(q, 1, b->range_length(), units);
            }
            // The buffer goes back only after its bytes have been copied into the vector and the
            // file, since q points into it.
            b->release();
        }
        done = true;
    });
    if (adapter->setDirection(1) != android::OK) {
        fprintf(stderr, "velotra-rtp: the stream did not start\n");
        stopping = true;
    }
    const int64_t start = platform::monotonic_now_ns();
    // Zero stands for "no packet yet", which chooses between the two time limits below: the wait
    // counts from the start, the idle time from the last packet.
    int64_t lastPacket = 0;
    uint32_t lastCount = 0;
    // Without a packet, --wait (or --idle) from the start ends the run.
    const double waitS = o.waitS > 0 ? o.waitS : o.idleS;
    while (!stopping) {
        platform::clock_sleep_ns(10000000);
        const int64_t now = platform::monotonic_now_ns();
        const uint32_t count = rtpSession->rtpRecvCount();
        // The counter is compared and not watched per packet, so the arrival time is known to
        // about 10 ms. With --idle 2 and a last packet at 10 s, the loop ends shortly after 12 s.
        if (count != lastCount) {
            lastCount = count;
            lastPacket = now;
        }
        if (o.durationS > 0 && now - start >= int64_t(o.durationS * 1e9))
            break;
        if (lastPacket != 0 && now - lastPacket >= int64_t(o.idleS * 1e9))
            break;
        if (lastPacket == 0 && now - start >= int64_t(waitS * 1e9)) {
            fprintf(stderr, "velotra-rtp: no packet in %.1f s\n", waitS);
            break;
        }
    }
    // Let the jitter buffer hand out what it holds, then end the reader.
    platform::clock_sleep_ns(audio ? 400000000 : 300000000);
    adapter->setDirection(0);
    // Read while the session still exists, since this method gives up its reference just below.
    const uint32_t rtpCount = rtpSession->rtpRecvCount(), rtcpCount = rtpSession->rtcpRecvCount();
    const uint32_t foreign = rtpSession->droppedForeign() + rtpSession->droppedRebound();
    const uint32_t badVersion = rtpSession->droppedBadVersion(), malformed = rtpSession->droppedMalformed();
    // Kept apart from the adapter because its sent count is read for the statistics after the
    // adapter is gone, with the BYE included.
    RtcpSessionRef rtcp = adapter->getRtcpSession();
    rtcp->stop();  // the BYE goes out while the session's looper runs
    // The session's looper ends first, so nothing feeds the source as it stops.
    rtpSession.clear();
    adapter.clear();
    // Set before the buffer and the source are stopped, because the reader's loop ends only when
    // both conditions hold. In the other order it could still see a request to keep running.
    stopping = true;
    jb->stop();
    source->stop();
    reader.join();
    if (units != nullptr && fclose(units) != 0) {
        fprintf(stderr, "velotra-rtp: cannot write %s\n", o.units.c_str());
        return 1;
    }
    // Source and jitter buffer are still referenced here, and with the reader joined nothing reads
    // from them any more, so the counts are final.
    const RtpRecvInfo ri = source->getRTPRecv();
    // What the jitter buffer dropped for coming after its time.
    const uint32_t late = audio ? static_cast<JitterAudio *>(jb.get())->lateCount()
                                : static_cast<JitterVideo *>(jb.get())->lateCount();
    // What it dropped to keep its delay bound (a reader or a path that stalled).
    const uint32_t trimmed = audio ? static_cast<JitterAudio *>(jb.get())->trimCount() : 0;
    if (!writeOutputFile(o.out, head, delivered))
        return 1;
    if (!o.stats.empty()) {
        char st[600];
        snprintf(st, sizeof st,
                 "{\"rtp_packets\": %u, \"rtcp_packets\": %u, \"highest_seq\": %u, \"cumulative_lost\": %u, "
                 "\"jitter\": %u, \"dropped_foreign\": %u, \"dropped_bad_version\": %u, \"dropped_malformed\": %u, "
                 "\"rtcp_sent\": %u, \"frames\": %u, \"empty\": %u, \"late\": %u, \"trimmed\": %u}\n",
                 rtpCount, rtcpCount, ri.highestSeq, ri.cumulativeLost, ri.jitter, foreign, badVersion, malformed,
                 rtcp != nullptr ? rtcp->sentCount() : 0u, frames, empty, late, trimmed);
        if (!writeText(o.stats, st))
            return 1;
    }
    fprintf(stderr, "velotra-rtp: %u packets, %u frames\n", rtpCount, frames);
    return 0;
}

// ---- relay: a seeded UDP impairer ------------------------------------------------

// --burst N makes every loss one of N datagrams; --burst PCT:N adds, to
// single losses at --loss, bursts of N starting at PCT of datagrams.
struct Impairment {
    // All four are percentages from 0 to 100; 0 switches the effect off.
    double loss = 0, reorder = 0, duplicate = 0, burstPct = 0;
    // A burst of 1 is a single loss, so the default leaves --loss without runs. Reordering needs
    // both its percentage and a depth above 0.
    uint32_t burst = 1, burstN = 1, depth = 0, jitterMs = 0, seed = 1;
    std::string trace;
};

struct RelayOptions {
    Endpoint listen, forward, bind;
    bool haveListen = false, haveForward = false, haveBind = false;
    Impairment imp;
};

// Takes the whole string or nothing. The comparison is written so that "nan" fails it, as it is
// neither at least 0 nor at most 100.
bool parsePercent(const std::string &s, double &v)
{
    char *end = nullptr;
    v = strtod(s.c_str(), &end);
    return end != s.c_str() && !*end && v >= 0 && v <= 100;
}

// One impairment option and its value; false when a is none or v is bad.
bool parseImpairment(const std::string &a, const std::string &v, Impairment &o)
{
    if (a == "--loss")
        return parsePercent(v, o.loss);
    if (a == "--burst") {
        // The colon decides between the two forms. "3" sets burst, so every loss becomes a run of
        // 3. "2:5" sets burstPct to 2 and burstN to 5 and leaves burst alone, so single losses and
        // runs can be mixed.
        const size_t c = v.find(':');
        if (c == std::string::npos)
            return parseUnsigned(v, o.burst, 1000) && o.burst != 0;
        uint32_t n = 0;
        if (!parsePercent(v.substr(0, c), o.burstPct) || !parseUnsigned(v.substr(c + 1), n, 1000) || n == 0)
            return false;
        o.burstN = n;
        return true;
    }
    if (a == "--reorder") {
        const size_t c = v.find(':');
        // "10:3" holds back 10 percent of the datagrams, each until three later ones have arrived.
        return c != std::string::npos && parsePercent(v.substr(0, c), o.reorder) &&
               parseUnsigned(v.substr(c + 1), o.depth, 1000);
    }
    if (a == "--jitter")
        return parseUnsigned(v, o.jitterMs, 10000);
    if (a == "--duplicate")
        return parsePercent(v, o.duplicate);
    if (a == "--seed")
        return parseUnsigned(v, o.seed, 0xFFFFFFFFu);
    if (a == "--trace") {
        o.trace = v;
        return !v.empty();
    }
    return false;
}

// Every option of this command takes a value, so the value is fetched before the name is looked
// at. Names that are not addresses go to parseImpairment, which the call command shares.
bool parseRelayArgs(int argc, char **argv, RelayOptions &o)
{
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string v = argv[++i];
        if (a == "--listen") {
            if (!parseEndpoint(v, o.listen))
                return false;
            o.haveListen = true;
        } else if (a == "--forward") {
            if (!parseEndpoint(v, o.forward))
                return false;
            o.haveForward = true;
        } else if (a == "--bind") {
            if (!parseEndpoint(v, o.bind))
                return false;
            o.haveBind = true;
        } else if (!parseImpairment(a, v, o.imp)) {
            return false;
        }
    }
    return o.haveListen && o.haveForward && o.haveBind;
}

// Datagrams read from one socket go out of another to one address, each
// lost, held back behind later ones, delayed or doubled by the seeded
// draws; one trace line per datagram: index, length, what happened, and
// for RTP its sequence number and timestamp.
class RelayLane {
public:
    // The lane borrows its two sockets and the trace file and closes none of them, so their owner
    // must keep them open until the lane has been drained. The seed changes only the low 32 bits
    // of the constant; the state therefore never starts at zero, from which an xorshift generator
    // could not leave.
    RelayLane(const Impairment &imp, uint32_t seed, int in, int out, const SOCKADDR_UNION_T &to, FILE *trace)
        : mImp(imp), mRng(0x9E3779B97F4A7C15ull ^ seed), mIn(in), mOut(out), mTo(to), mTrace(trace)
    {
    }
    int in() const { return mIn; }
    // Sends what is due; returns ms until the next due datagram (at most cap).
    int flush(int64_t now, int cap)
    {
        // The queue is sorted by due time, so the loop can stop at the first entry that lies in
        // the future.
        while (!mQueue.empty() && mQueue.front().dueNs <= now) {
            int sent = 0;
            SysSendto(mOut, mQueue.front().data.data(), mQueue.front().data.size(), 0, &mTo, &sent);
            mQueue.erase(mQueue.begin());
        }
        if (mQueue.empty())
            return cap;
        // Rounds down to whole milliseconds, so poll wakes early and not late: 7.9 ms left gives
        // 7. With less than 1 ms left it gives 0, and the caller comes round again until the
        // datagram is due.
        return int(std::min<int64_t>(cap, std::max<int64_t>(0, (mQueue.front().dueNs - now) / 1000000)));
    }
    // Reads one datagram from the in socket and impairs it.
    void take()
    {
        const ssize_t n = ::recv(mIn, mBuf, sizeof mBuf, 0);
        if (n < 0)
            return;
        // Lost datagrams take an index too, so the trace numbers every arrival and the gaps in
        // what was sent can be read from it.
        const uint64_t i = mIndex++;
        const int64_t arrive = platform::monotonic_now_ns();
        std::string what;
        bool lost = false;
        // A running burst comes first and takes no random draw. The number of draws depends on the
        // options and the order of arrival, not on timing, so the same seed makes the same choices
        // for the same sequence of datagrams.
        if (mBurstLeft > 0) {
            --mBurstLeft;
            lost = true;
            what = "lost-burst";
        } else if (mImp.loss > 0 && draw() * 100 < mImp.loss) {
            lost = true;
            // This datagram is the first of the run, hence one less: with a burst of 3 the next
            // two are lost as well.
            mBurstLeft = mImp.burst - 1;
            what = "lost";
        } else if (mImp.burstPct > 0 && draw() * 100 < mImp.burstPct) {
            lost = true;
            mBurstLeft = mImp.burstN - 1;
            what = "lost-burst";
        }
        if (!lost) {
            // The delay is uniform from 0 up to the limit: a draw of 0.25 with --jitter 40 gives
            // 10 ms. Each datagram draws its own, so a later one with a shorter delay can overtake
            // an earlier one.
            const int64_t delay = mImp.jitterMs ? int64_t(draw() * mImp.jitterMs * 1e6) : 0;
            Held h{arrive + delay, i, Bytes(mBuf, mBuf + n)};
            const bool dup = mImp.duplicate > 0 && draw() * 100 < mImp.duplicate;
            const bool hold = mImp.reorder > 0 && mImp.depth > 0 && draw() * 100 < mImp.reorder;
            what = "sent";
            if (delay)
                what += " +" + std::to_string(delay / 1000) + "us";
            if (hold) {
                mBehind.emplace_back(mImp.depth, std::move(h));
                what += " held:" + std::to_string(mImp.depth);
            } else {
                // The copy goes in before the original is moved away. Both have the same due time
                // and leave one after the other.
                if (dup)
                    schedule(h);
                schedule(std::move(h));
            }
            if (dup)
                what += " duplicated";
        }
        // Datagrams held back go out after depth later arrivals.
        for (auto it = mBehind.begin(); it != mBehind.end();) {
            // The index test keeps a datagram from counting its own arrival. With depth 2, number
            // 5 is held while 6 and 7 arrive and is released by 7. This loop also runs when the
            // new arrival was lost, so losses count towards the depth.
            if (it->second.index != i && --it->first == 0) {
                // The old due time has normally passed, so it is raised to this arrival. Without
                // jitter that equals the due time of the datagram just scheduled, and as schedule
                // puts equal times last, the held one leaves behind it. A longer jitter delay of
                // its own is respected.
                it->second.dueNs = std::max(it->second.dueNs, arrive);
                schedule(std::move(it->second));
                it = mBehind.erase(it);
            } else {
                ++it;
            }
        }
        if (mTrace == nullptr)
            return;
        fprintf(mTrace, "%llu %zd %s", static_cast<unsigned long long>(i), n, what.c_str());
        // RTP: version 2, not an RTCP packet type (RFC 5761 section 4).
        if (n >= 12 && (mBuf[0] >> 6) == 2 && !(mBuf[1] >= 192 && mBuf[1] <= 223))
            fprintf(mTrace, " seq %u ts %u", unsigned(mBuf[2]) << 8 | mBuf[3],
                    unsigned(mBuf[4]) << 24 | unsigned(mBuf[5]) << 16 | unsigned(mBuf[6]) << 8 | mBuf[7]);
        fputc('\n', mTrace);
    }
    // Everything held or queued goes out now.
    void drain()
    {
        // Putting the held ones through schedule first merges them by due time with those waiting,
        // and the loop below then sends without looking at the clock.
        for (auto &b : mBehind)
            schedule(std::move(b.second));
        mBehind.clear();
        for (const Held &h : mQueue) {
            int sent = 0;
            SysSendto(mOut, h.data.data(), h.data.size(), 0, &mTo, &sent);
        }
        mQueue.clear();
    }

private:
    // A datagram with its own copy of the bytes, as mBuf is overwritten by the next one. While it
    // sits in mBehind, the index tells it from the arrival being handled.
    struct Held {
        int64_t dueNs;
        uint64_t index;
        Bytes data;
    };
    double draw()  // xorshift64*, uniform in [0, 1)
    {
        mRng ^= mRng >> 12;
        mRng ^= mRng << 25;
        mRng ^= mRng >> 27;
        // The top 53 bits of the product are kept, as many as a double holds exactly, and divided
        // by 2^53. The result stays below 1, so a percentage of 100 is met by every draw and tests
        // with 0 never match.
        return double((mRng * 2685821657736338717ull) >> 11) / double(1ull << 53);
    }
    // Inserts after all entries with the same or an earlier due time, so datagrams without jitter
    // keep their order of arrival. flush relies on the front being the earliest.
    void schedule(Held h)
    {
        auto it = mQueue.begin();
        while (it != mQueue.end() && it->dueNs <= h.dueNs)
            ++it;
        mQueue.insert(it, std::move(h));
    }

    Impairment mImp;
    uint64_t mRng;
    int mIn, mOut;
    SOCKADDR_UNION_T mTo;
    FILE *mTrace;
    std::vector<Held> mQueue;  // by due time
    std::vector<std::pair<uint32_t, Held>> mBehind;  // reordered: released after N later datagrams
    uint32_t mBurstLeft = 0;
    uint64_t mIndex = 0;
    // Large enough for the biggest UDP datagram, so recv does not cut one short.
    uint8_t mBuf[65536];
};

// Runs lanes until stop is set, then sends what they hold.
void runLanes(std::vector<RelayLane *> &lanes, const std::atomic<bool> &stop)
{
    std::vector<pollfd> fds(lanes.size());
    while (!stop) {
        // One turn sends what is due on every lane, waits for input no longer than the nearest due
        // time, then reads. The 20 ms ceiling is also how soon a change of stop is noticed when
        // nothing arrives.
        const int64_t now = platform::monotonic_now_ns();
        int timeoutMs = 20;
        for (size_t k = 0; k < lanes.size(); ++k) {
            timeoutMs = std::min(timeoutMs, lanes[k]->flush(now, 20));
            fds[k] = pollfd{lanes[k]->in(), POLLIN, 0};
        }
        // Zero is a timeout and a negative result includes a wait broken off by a signal. Both go
        // back to the loop condition, which is where the signal handler's flag is seen.
        if (poll(fds.data(), nfds_t(fds.size()), timeoutMs) <= 0)
            continue;
        // Takes one datagram per ready lane and turn, so a busy lane cannot keep the others from
        // being served; what remains in its socket makes the next poll return at once.
        for (size_t k = 0; k < lanes.size(); ++k)
            if (fds[k].revents & POLLIN)
                lanes[k]->take();
    }
    for (RelayLane *l : lanes)
        l->drain();
}

// Global because a signal handler gets no context. The handler does nothing but set it, and
// closing and draining happen in relay once runLanes has returned.
std::atomic<bool> gRelayStop{false};
void onRelaySignal(int) { gRelayStop = true; }

// Clears the result first, then converts. Used for the relay's targets, and the port goes into
// rtpPort whether it is for RTP or RTCP.
bool addressOf(const std::string &ip, uint16_t port, SOCKADDR_UNION_T &to)
{
    to = SOCKADDR_UNION_T{};
    AddrInfo_ ai;
    ai.ip = ip.c_str();
    ai.rtpPort = port;
    return SysTranformToSocketAddr(ai, to) == 0;
}

// Datagrams from --listen's socket go out from --bind to --forward.
int relay(const RelayOptions &o)
{
    int in = openUdp(o.listen), out = openUdp(o.bind);
    SOCKADDR_UNION_T to{};
    if (in < 0 || out < 0 || !addressOf(o.forward.ip, o.forward.port, to)) {
        fprintf(stderr, "velotra-rtp: cannot bind the relay's sockets: %s\n", strerror(errno));
        return 1;
    }
    FILE *trace = o.imp.trace.empty() ? nullptr : fopen(o.imp.trace.c_str(), "w");
    if (!o.imp.trace.empty() && trace == nullptr) {
        fprintf(stderr, "velotra-rtp: cannot write %s\n", o.imp.trace.c_str());
        return 1;
    }
    signal(SIGTERM, onRelaySignal);
    signal(SIGINT, onRelaySignal);
    {
        // The lane lives in its own block and is gone before the trace file and the sockets it
        // borrows are closed.
        RelayLane lane(o.imp, o.imp.seed, in, out, to, trace);
        std::vector<RelayLane *> lanes{&lane};
        runLanes(lanes, gRelayStop);
    }
    if (trace)
        fclose(trace);
    SysClose(&in);
    SysClose(&out);
    return 0;
}

// ---- call: two endpoints sending both ways over loopback ----------------------

// Frames of a file over and over, in real time, until stopped.
class LoopSource : public android::MediaSource {
public:
    // Keeps a reference to the frames and no copy, so both sides of a call can share them. The
    // vector must outlive the source and must not be empty, because read takes a remainder by its
    // size; call checks for that before connecting.
    LoopSource(const std::vector<Bytes> &frames, int64_t periodNs, uint32_t ticks, MediaBufferPoolRef pool)
        : mFrames(frames), mPeriodNs(periodNs), mTicks(ticks), mPool(pool)
    {
    }
    android::status_t start(android::MetaData *) override
    {
        if (mStartNs == 0)
            mStartNs = platform::monotonic_now_ns();
        return android::OK;
    }
    android::status_t stop() override
    {
        // stop may come from another thread than the one in read, which is why the flag is atomic.
        // A read that is already sleeping still delivers its frame, and the next one reports the
        // end.
        mStopped = true;
        return android::OK;
    }
    android::sp<android::MetaData> getFormat() override { return mFormat; }
    android::status_t read(android::MediaBuffer **out, const ReadOptions *) override
    {
        *out = nullptr;
        if (mStopped)
            return android::ERROR_END_OF_STREAM;
        const int64_t due = mStartNs + int64_t(mNext + 1) * mPeriodNs;
        platform::clock_sleep_ns(due - platform::monotonic_now_ns());
        // Only the index into the file wraps round. mNext itself keeps rising, so due times and
        // timestamps run on without a jump at the seam: with 100 frames, read number 100 returns
        // frame 0 again, at 160 ticks stamped 16000.
        const Bytes &f = mFrames[mNext % mFrames.size()];
        MediaBufferWrapper *b = mPool->acquire_buffer(f.size());
        if (b == nullptr)
            return android::ERROR_MALFORMED;
        memcpy(b->data(), f.data(), f.size());
        b->set_range(0, f.size());
        b->clearInfo();
        b->info().timestamp = int64_t(mNext * mTicks);
        b->info().length = uint32_t(f.size());
        ++mNext;
        *out = b;
        return android::OK;
    }

private:
    const std::vector<Bytes> &mFrames;
    int64_t mPeriodNs;
    // 64 bits wide so that the product with mNext does not overflow in a long call; the records
    // written by writeRecord keep the low 32 bits.
    uint64_t mTicks;
    MediaBufferPoolRef mPool;
    android::sp<android::MetaData> mFormat = new android::MetaData;
    int64_t mStartNs = 0;
    uint64_t mNext = 0;
    std::atomic<bool> mStopped{false};
};

// One record of what a decoder reads: time stamp, length (both 32-bit
// little-endian) and bytes.
void writeRecord(FILE *f, android::MediaBuffer *b)
{
    // The buffer must be a MediaBufferWrapper, since the timestamp is kept in its info. The length
    // is that of the valid range, which is also what is written, so a reader of the file can step
    // from record to record by 8 + length bytes.
    const uint32_t head[2] = {htole32(uint32_t(static_cast<MediaBufferWrapper *>(b)->info().timestamp)),
                              htole32(uint32_t(b->range_length()))};
    fwrite(head, sizeof head, 1, f);
    fwrite(static_cast<const uint8_t *>(b->data()) + b->range_offset(), 1, b->range_length(), f);
}

// Hands on what it reads and records each buffer. Sits between the direct
// side's jitter buffer and its decoder.
class RecordSource : public android::MediaSource {
public:
    RecordSource(const android::sp<android::MediaSource> &in, FILE *out) : mIn(in), mOut(out) {}
    android::status_t start(android::MetaData *params) override { return mIn->start(params); }
    android::status_t stop() override { return mIn->stop(); }
    android::sp<android::MetaData> getFormat() override { return mIn->getFormat(); }
    android::status_t read(android::MediaBuffer **out, const ReadOptions *options) override
    {
        const android::status_t r = mIn->read(out, options);
        // Taken after the read has returned, not around it. A detach therefore never waits for a
        // read that is blocked on an empty jitter buffer, only for a record being written.
        std::lock_guard<std::mutex> l(mLock);
        if (r == android::OK && *out != nullptr && mOut != nullptr)
            writeRecord(mOut, *out);
        return r;
    }
    // No write after this returns; the file stays the caller's.
    void detach()
    {
        std::lock_guard<std::mutex> l(mLock);
        // Reads that follow still pass their buffers on and just stop recording, so the decoder
        // can run on while the file is closed.
        mOut = nullptr;
    }

private:
    android::sp<android::MediaSource> mIn;
    std::mutex mLock;
    FILE *mOut;
};

struct CallOptions {
    Codec audio = Codec::Amr;
    std::string audioIn, videoIn, stats, record;
    // Endpoint A on the microphone, the direct codecs and the speaker.
    std::string mic, speaker, peerRecv;
    bool video = false, haveRelay = false;
    // Seconds for the whole call, with the warm-up included in them.
    double seconds = 0, warmup = 2;
    Impairment relay;
};

// The relay's options in one argument: "--loss 5 --burst 3 ...".
bool parseRelaySpec(const std::string &spec, Impairment &imp)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < spec.size()) {
        const size_t b = spec.find_first_not_of(" \t", i);
        if (b == std::string::npos)
            break;
        // find_first_of returns npos, the largest size_t, when the word runs to the end; min turns
        // that into the end of the string.
        const size_t e = std::min(spec.find_first_of(" \t", b), spec.size());
        words.push_back(spec.substr(b, e - b));
        i = e;
    }
    // Every impairment option has a value, so an odd number of words means that one is missing. An
    // empty specification is accepted and changes nothing.
    if (words.size() % 2)
        return false;
    for (size_t k = 0; k < words.size(); k += 2)
        if (!parseImpairment(words[k], words[k + 1], imp))
            return false;
    return true;
}

bool parseCallArgs(int argc, char **argv, CallOptions &o)
{
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        // The first value is fetched before the option is known, as every option has one. --audio
        // and --video are followed by two, the codec and then the file, and fetch the second
        // themselves.
        const std::string v = argv[++i];
        if (a == "--audio") {
            if (v != "amr" && v != "amr-wb")
                return false;
            o.audio = v == "amr" ? Codec::Amr : Codec::AmrWb;
            if (i + 1 >= argc)
                return false;
            o.audioIn = argv[++i];
        } else if (a == "--video") {
            if (v != "h264" || i + 1 >= argc)
                return false;
            o.video = true;
            o.videoIn = argv[++i];
        } else if (a == "--seconds" || a == "--warmup") {
            // Zero passes here because it is valid for --warmup. That --seconds is above zero and
            // longer than the warm-up is checked at the end, whatever the order of the options.
            char *end = nullptr;
            const double d = strtod(v.c_str(), &end);
            if (end == v.c_str() || *end || d < 0 || d > 86400)
                return false;
            (a == "--seconds" ? o.seconds : o.warmup) = d;
        } else if (a == "--stats") {
            o.stats = v;
        } else if (a == "--relay") {
            if (!parseRelaySpec(v, o.relay))
                return false;
            o.haveRelay = true;
        } else if (a == "--record") {
            o.record = v;
        } else if (a == "--mic") {
            o.mic = v;
        } else if (a == "--speaker") {
            o.speaker = v;
        } else if (a == "--peer-recv") {
            o.peerRecv = v;
        } else {
            return false;
        }
    }
    const bool direct = !o.mic.empty() || !o.speaker.empty() || !o.peerRecv.empty();
#if !VELOTRA_DIRECT_AMR
    // The direct path needs the codecs, so a build without VELOTRA_DIRECT_AMR refuses its options
    // and does not quietly run the file-fed call.
    if (direct)
        return false;
#endif
    if (direct && (o.mic.empty() || o.speaker.empty() || o.peerRecv.empty() || o.haveRelay))
        return false;
    return !o.audioIn.empty() && o.seconds > 0 && o.warmup < o.seconds;
}

// Resident memory of this process in kilobytes, from the VmRSS line. It stays -1 when the file
// cannot be opened or has no such line, which the statistics then show as it is. Opening the file
// allocates, which matters for where call places it.
long rssKb()
{
    FILE *f = fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (f && fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %ld", &kb) == 1)
            break;
    if (f)
        fclose(f);
    return kb;
}

// One media session of one side: the session, its stream to the other
// side, the writer and the receive side read as a decoder reads it.
struct CallSide {
    bool audio = true;
    MediaFormatType type = kMediaFormatAMR;
    uint32_t pt = 97;
    SessionDescriptionRef session;
    MediaDescriptionRef desc;
    RtpSessionRef rtp;
    StreamAdapterRef adapter;
    RtpWriterRef writer;
    RtpSourceRef source;
    android::sp<android::MediaSource> jb;
    android::sp<LoopSource> feed;
    std::thread reader;
    // Shared with the reader thread, as is the frame count, hence atomic. The reader runs on this
    // object's address, so a side must stay where it is from connect until close.
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> frames{0};
    uint16_t port = 0;
    // What the decoder reads, as records of timestamp, length (both 32-bit
    // little-endian) and bytes.
    FILE *record = nullptr;
    // Direct side: microphone -> encoder -> writer; jitter buffer ->
    // decoder -> speaker. got: the speech frames received, as AMR storage.
    bool direct = false;
    FILE *got = nullptr;
#if VELOTRA_DIRECT_AMR
    android::sp<AudioInput> mic;
    android::sp<AudioOutput> speaker;
    android::sp<android::MediaSource> encoder, decoder;
    android::sp<RecordSource> recorded;
#endif

    // The port is only a wish: the one the session really got is stored in port, and 0 means that
    // none could be bound. All sides are opened before any is connected, because each needs the
    // other's final port.
    bool open(uint16_t wanted)
    {
        session = new SessionDescription(audio);
        session->mLocalAddr.ip = "127.0.0.1";
        session->mLocalAddr.rtpPort = wanted;
        rtp = new RtpSession(audio, session, nullptr);
        port = rtp->getRtpPort();
        return port != 0;
    }
    // Wires up the stream and starts both directions. A false result can leave the side half
    // built, which close copes with by testing each part. On a direct side the frames are not
    // used, as its audio comes from the microphone.
    bool connect(uint16_t remote, const std::vector<Bytes> &frames_, int64_t periodNs, uint32_t ticks)
    {
        desc = session->createMediaDesc();
        desc->mRemoteAddr.ip = "127.0.0.1";
        desc->mRemoteAddr.rtpPort = remote;
        desc->mRemoteAddr.rtcpPort = uint16_t(remote + 1);
        // Sending and receiving have separate parameter objects, so the H.264 packetization mode
        // is set on both.
        for (bool rx : {true, false}) {
            FormatParameterRef fp = desc->get_format_parameter(rx, pt, type);
            if (fp == nullptr)
                return false;
            if (type == kMediaFormatH264)
                fp->setConfig(kConfigH264PacketizationMode, 1, nullptr, 0);
        }
        adapter = rtp->getStreamAdapter(desc.get(), desc, nullptr);
        if (adapter == nullptr)
            return false;
        AddrInfo_ peer;
        peer.ip = "127.0.0.1";
        // As in send, the RTCP port travels in the rtpPort field.
        peer.rtpPort = uint16_t(remote + 1);
        SOCKADDR_UNION_T peerAddr{};
        SysTranformToSocketAddr(peer, peerAddr);
        adapter->setRtcpRemoteAddr(peerAddr);
        adapter->setRtcpBandWidth(BandWidthInfo_{0, 4000, 4000});
        source = adapter->getRtpSource(pt, 0, type);
        jb = source != nullptr ? source->getMeidaSource() : nullptr;
        if (jb == nullptr)
            return false;
        writer = adapter->getWriter(pt, type);
#if VELOTRA_DIRECT_AMR
        // Two chains are built from the source end: microphone, encoder, writer, and jitter
        // buffer, optional recorder, decoder, speaker. The speaker pulls the receiving chain
        // itself, so no reader thread is started and frames stays at 0 for this side.
        if (direct) {
            mic = new AudioInput(pt, type, desc, nullptr, desc.get());
            encoder = VelotraCodecFactory::createCodec(pt, type, true, mic, desc, nullptr);
            android::sp<android::MediaSource> in = jb;
            if (record != nullptr)
                in = recorded = new RecordSource(jb, record);
            decoder = VelotraCodecFactory::createCodec(pt, type, false, in, desc, nullptr);
            if (encoder == nullptr || decoder == nullptr)
                return false;
            writer->setSource(encoder);
            speaker = new AudioOutput(pt, type, desc, nullptr, desc.get());
            speaker->setSource(decoder);
            return adapter->setDirection(3) == android::OK && writer->start() == android::OK &&
                   speaker->start(false) == android::OK;
        }
#endif
        feed = new LoopSource(frames_, periodNs, ticks, desc->mPool);
        writer->setSource(feed);
        // Started before the stream runs; it sleeps in short steps until the source reports that
        // it has started. It ends on a read error, or when stopping is set and the source is no
        // longer running, which is what close brings about.
        reader = std::thread([this] {
            while (!stopping && !source->started())
                platform::clock_sleep_ns(2000000);
            while (!stopping || source->started()) {
                android::MediaBuffer *b = nullptr;
                if (jb->read(&b) != android::OK)
                    break;
                if (b == nullptr)
                    continue;
                auto *w = static_cast<MediaBufferWrapper *>(b);
                if (!audio || w->info().length >= 2)
                    ++frames;
                if (record != nullptr)
                    writeRecord(record, b);
                // Leaves out frames that are a bare header byte, so the file holds speech frames
                // only, behind the magic that call has written.
                if (got != nullptr && b->range_length() >= 2)
                    fwrite(static_cast<const uint8_t *>(b->data()) + b->range_offset(), 1, b->range_length(), got);
                b->release();
            }
        });
        return adapter->setDirection(3) == android::OK && writer->start() == android::OK;
    }
    // Ends the consumers first, then the sender, then the session, and only then the receiving
    // parts. Each step tests its pointer, so this also works for a side that was never connected
    // or stopped halfway through connect.
    void close()
    {
#if VELOTRA_DIRECT_AMR
        if (speaker != nullptr)
            speaker->stop();
        // The file is closed further down, and a decoder may still be reading then, so recording
        // is cut off first.
        if (recorded != nullptr)
            recorded->detach();
#endif
        if (writer != nullptr)
            writer->stop();
        // The BYE has to go out before the references to the session and the adapter are dropped
        // below.
        if (adapter != nullptr)
            adapter->getRtcpSession()->stop();
        rtp.clear();
        adapter.clear();
        // Has to precede the two stops, since the reader would otherwise not take them as the end.
        stopping = true;
        if (jb != nullptr)
            jb->stop();
        if (source != nullptr)
            source->stop();
        if (reader.joinable())
            reader.join();
        // Closed after the join, as the reader writes to both files up to its last buffer. The
        // pointers are cleared so that a second close would not close the files again.
        if (record != nullptr)
            fclose(record);
        record = nullptr;
        if (got != nullptr)
            fclose(got);
        got = nullptr;
    }
};

// The relay between the two sides of each stream: sockets facing side s
// at its RTP and RTCP ports + 4 (or the next free pair above), one lane a
// way for RTP and one for RTCP, each with its own seed.
struct CallRelay {
    int socks[2][2][2];  // [kind][facing side][rtp, rtcp]
    std::vector<RelayLane *> lanes;
    std::vector<FILE *> traces;
    std::atomic<bool> stop{false};
    std::thread thread;

    CallRelay()
    {
        // -1 marks a socket that is not open, which is how the destructor knows what to close when
        // only some pairs were opened.
        for (auto &k : socks)
            for (auto &f : k)
                f[0] = f[1] = -1;
    }
    // Opens the pair facing a side; returns its RTP port, 0 when none.
    uint16_t open(int kind, int side, uint16_t near)
    {
        // Tries the even distances 4 to 38 above the side's port and needs two neighbouring free
        // ports, the upper one for RTCP. When only the lower one can be bound, it is closed again
        // and the search goes on.
        for (uint32_t p = uint32_t(near) + 4; p + 1 <= 65535 && p < uint32_t(near) + 40; p += 2) {
            int a = openUdp(Endpoint{"127.0.0.1", uint16_t(p), false});
            int b = a >= 0 ? openUdp(Endpoint{"127.0.0.1", uint16_t(p + 1), false}) : -1;
            if (b >= 0) {
                socks[kind][side][0] = a;
                socks[kind][side][1] = b;
                return uint16_t(p);
            }
            if (a >= 0)
                SysClose(&a);
        }
        return 0;
    }
    // Builds two lanes per direction, one for RTP and one for RTCP. The thread starts last, so the
    // list of lanes does not change while it runs. After a false result the destructor frees what
    // was made so far.
    bool start(const Impairment &imp, int kinds, const uint16_t ports[2][2])
    {
        for (int k = 0; k < kinds; ++k)
            for (int s = 0; s < 2; ++s)
                for (int rtcp = 0; rtcp < 2; ++rtcp) {
                    SOCKADDR_UNION_T to;
                    if (!addressOf("127.0.0.1", uint16_t(ports[k][1 - s] + rtcp), to))
                        return false;
                    FILE *trace = nullptr;
                    if (!imp.trace.empty() && !rtcp) {
                        // Side 0 is a and side 1 is b: what comes in on the socket facing a is the
                        // stream from a to b, hence "ab" for s = 0. Only the RTP lanes get a
                        // trace.
                        const std::string name = imp.trace + (k ? ".video-" : ".audio-") + (s ? "ba" : "ab");
                        trace = fopen(name.c_str(), "w");
                        if (trace == nullptr) {
                            fprintf(stderr, "velotra-rtp: cannot write %s\n", name.c_str());
                            return false;
                        }
                        traces.push_back(trace);
                    }
                    // Gives each lane its own random sequence from the one seed: seed 1 gives 16
                    // and 17 for audio a to b, 18 and 19 for b to a, and 20 to 23 for video.
                    const uint32_t seed = imp.seed * 16u + uint32_t(k * 4 + s * 2 + rtcp);
                    // Data enters on the pair facing the sender and leaves by the pair facing the
                    // receiver. Each side thus sees packets coming from the same address it sends
                    // to.
                    lanes.push_back(new RelayLane(imp, seed, socks[k][s][rtcp], socks[k][1 - s][rtcp], to, trace));
                }
        thread = std::thread([this] { runLanes(lanes, stop); });
        return true;
    }
    ~CallRelay()
    {
        // The thread drains its lanes on the way out, so it is joined before the lanes are deleted
        // and before the trace files and sockets they use are closed.
        stop = true;
        if (thread.joinable())
            thread.join();
        for (RelayLane *l : lanes)
            delete l;
        for (FILE *f : traces)
            fclose(f);
        for (auto &k : socks)
            for (auto &f : k)
                for (int &fd : f)
                    if (fd >= 0)
                        SysClose(&fd);
    }
};

// Runs one or two media between sides a and b in this process. Ports are opened first, then the
// relay, the record files and the sound devices, and only then are the sides connected, which
// starts the media.
int call(const CallOptions &o)
{
    Bytes in;
    std::vector<Bytes> audioFrames, videoFrames;
    if (!readFile(o.audioIn, in) || !amrFrames(in, o.audio == Codec::AmrWb, audioFrames) || audioFrames.empty()) {
        fprintf(stderr, "velotra-rtp: %s is not a valid AMR storage file\n", o.audioIn.c_str());
        return 1;
    }
    if (o.video) {
        Bytes v, sps, pps;
        if (!readFile(o.videoIn, v) || (videoFrames = velotra_tools::accessUnits(v, &sps, &pps)).empty()) {
            fprintf(stderr, "velotra-rtp: nothing to send in %s\n", o.videoIn.c_str());
            return 1;
        }
    }
    srand48(long(platform::monotonic_now_ns() ^ (int64_t(getpid()) << 16)));
    // Spreads concurrent runs over the port range by process id. The highest base is 20000 + 999 *
    // 40 = 59960, and the four streams sit at +0, +10, +20 and +30, so even the relay's pairs
    // above them stay below 65536.
    const uint16_t base = uint16_t(20000 + (getpid() % 1000) * 40);
    const int kinds = o.video ? 2 : 1;
    // Declared after the frame vectors and so destroyed before them, which the LoopSource
    // references depend on.
    CallSide sides[2][2];  // [kind][side]
    const MediaFormatType audioType = o.audio == Codec::Amr ? kMediaFormatAMR : kMediaFormatAMRWB;
    for (int k = 0; k < kinds; ++k)
        for (int s = 0; s < 2; ++s) {
            CallSide &c = sides[k][s];
            c.audio = k == 0;
            c.type = k == 0 ? audioType : kMediaFormatH264;
            c.pt = k == 0 ? 97 : 96;
            if (!c.open(uint16_t(base + 20 * k + 10 * s))) {
                fprintf(stderr, "velotra-rtp: no ports for the call\n");
                return 1;
            }
        }
    // Each side sends to the other's port, or with --relay to the relay's
    // pair facing it.
    uint16_t remote[2][2], ports[2][2];
    CallRelay relay;
    for (int k = 0; k < kinds; ++k)
        for (int s = 0; s < 2; ++s) {
            ports[k][s] = sides[k][s].port;
            remote[k][s] = sides[k][1 - s].port;
            // With a relay, the address computed above is replaced by the relay's pair facing this
            // side, while ports keeps the real ones, which the relay needs as its targets.
            if (o.haveRelay && (remote[k][s] = relay.open(k, s, sides[k][s].port)) == 0) {
                fprintf(stderr, "velotra-rtp: no ports for the relay\n");
                return 1;
            }
        }
    if (o.haveRelay && !relay.start(o.relay, kinds, ports))
        return 1;
    if (!o.record.empty())
        for (int k = 0; k < kinds; ++k)
            for (int s = 0; s < 2; ++s) {
                // side s records what reaches it: the other side's sending
                const std::string name = o.record + (k ? ".video-" : ".audio-") + (s ? "ab" : "ba");
                if ((sides[k][s].record = fopen(name.c_str(), "wb")) == nullptr) {
                    fprintf(stderr, "velotra-rtp: cannot write %s\n", name.c_str());
                    return 1;
                }
            }
    // One of the three file names is enough to test, because the parser accepts them only
    // together.
    const bool direct = !o.mic.empty();
#if VELOTRA_DIRECT_AMR
    std::shared_ptr<platform::MemorySink> sink;
    if (direct) {
        std::vector<int16_t> micPcm;
        uint32_t rate = 0;
        std::string why;
        // A file that can be read but has another rate leaves why empty, and the message then
        // names the rate that is needed.
        if (!platform::read_wav(o.mic, &micPcm, &rate, &why) || rate != 16000) {
            fprintf(stderr, "velotra-rtp: %s: %s\n", o.mic.c_str(),
                    why.empty() ? "the microphone runs at 16000 Hz" : why.c_str());
            return 1;
        }
        platform::audio_sim_reset();
        platform::audio_sim_set_source(std::make_shared<platform::SampleSource>(std::move(micPcm)));
        sink = std::make_shared<platform::MemorySink>();
        // Room for one second more than the call lasts, set aside before the warm-up counters are
        // taken: 10 seconds reserve 11 * 16000 = 176000 samples.
        sink->reserve(size_t((o.seconds + 1) * 16000), size_t((o.seconds + 1) * 50));
        platform::audio_sim_set_sink(sink);
        // Must be set before connect, which looks at it to choose between the codec chains and the
        // file. Only side a's audio is direct; side b still sends from the AMR file and writes
        // what it receives to got.
        sides[0][0].direct = true;
        if ((sides[0][1].got = fopen(o.peerRecv.c_str(), "wb")) == nullptr) {
            fprintf(stderr, "velotra-rtp: cannot write %s\n", o.peerRecv.c_str());
            return 1;
        }
        const char *magic = o.audio == Codec::AmrWb ? "#!AMR-WB\n" : "#!AMR\n";
        fwrite(magic, 1, strlen(magic), sides[0][1].got);
    }
#endif
    bool ok = true;
    // Stops at the first side that fails. The others stay unconnected, and the shutdown below is
    // written to handle that.
    for (int k = 0; k < kinds && ok; ++k)
        for (int s = 0; s < 2 && ok; ++s) {
            const bool audio = k == 0;
            ok = sides[k][s].connect(remote[k][s], audio ? audioFrames : videoFrames,
                                     audio ? 20000000ll : 1000000000ll / 15,
                                     audio ? (o.audio == Codec::AmrWb ? 320 : 160) : 6000);
        }
    long rssWarm = -1, allocsWarm = -1, rssEnd = -1, allocsEnd = -1;
    uint64_t growsWarm = 0, grownWarm = 0, growsEnd = 0, grownEnd = 0, queuesWarm = 0, queuesEnd = 0, requestsWarm = 0, requestsEnd = 0;
    if (ok) {
        platform::clock_sleep_ns(int64_t(o.warmup * 1e9));
        rssWarm = rssKb();
        growsWarm = MediaBufferGroupT::growCount();
        grownWarm = MediaBufferGroupT::grownBuffers();
        queuesWarm = android::ALooper::queueGrowCount();
        requestsWarm = RtcpSession::requestCount();
        // The allocation count is read last before the measured stretch and first after it, so
        // that the allocations made by rssKb and the other readings do not fall inside it.
        allocsWarm = platform::allocation_count();
        platform::clock_sleep_ns(int64_t((o.seconds - o.warmup) * 1e9));
        allocsEnd = platform::allocation_count();
        growsEnd = MediaBufferGroupT::growCount();
        grownEnd = MediaBufferGroupT::grownBuffers();
        queuesEnd = android::ALooper::queueGrowCount();
        requestsEnd = RtcpSession::requestCount();
        rssEnd = rssKb();
    } else {
        fprintf(stderr, "velotra-rtp: the call did not start\n");
    }
    std::string dirs;
    for (int k = 0; k < kinds; ++k)
        for (int s = 0; s < 2; ++s) {
            // The packets of a direction come from the sender's writer and the received count from
            // the other side's source. Both are read before the sides are closed, while traffic
            // may still be under way, so the two can differ without a loss.
            CallSide &tx = sides[k][s], &rx = sides[k][1 - s];
            const uint32_t packets = tx.writer != nullptr ? tx.writer->getRTPSent().packetCount : 0;
            char d[200];
            snprintf(d, sizeof d, "%s{\"name\": \"%s %c->%c\", \"packets\": %u, \"received\": %u, \"frames\": %u}",
                     dirs.empty() ? "" : ", ", k == 0 ? "audio" : "video", s ? 'b' : 'a', s ? 'a' : 'b', packets,
                     rx.source != nullptr ? rx.source->received() : 0u, rx.frames.load());
            dirs += d;
        }
    if (direct)
        platform::log_set_stderr_priority(ANDROID_LOG_FATAL);  // stopping ends reads with errors
    // Each side is closed in full before the next. The relay, if there is one, is still running
    // then and goes on forwarding until it is destroyed at the end of the call.
    for (int k = 0; k < kinds; ++k)
        for (int s = 0; s < 2; ++s)
            sides[k][s].close();
#if VELOTRA_DIRECT_AMR
    if (direct) {
        for (int k = 0; k < kinds; ++k)
            for (int s = 0; s < 2; ++s) {
                // Released from the consuming end to the producing end, so no object outlives one
                // that still pulls from it. The shared audio group goes after all of them, and the
                // samples are taken from the sink when nothing plays into it any more.
                sides[k][s].speaker.clear();
                sides[k][s].decoder.clear();
                sides[k][s].recorded.clear();
                sides[k][s].encoder.clear();
                sides[k][s].mic.clear();
            }
        SingletonT<AudioGroup>::release();
        const std::vector<int16_t> played = sink->samples();
        if (!platform::write_wav(o.speaker, played.data(), played.size(), 16000)) {
            fprintf(stderr, "velotra-rtp: cannot write %s\n", o.speaker.c_str());
            return 1;
        }
    }
#endif
    if (!o.stats.empty()) {
        char tail[512];
        snprintf(tail, sizeof tail,
                 "], \"rss_kb_warm\": %ld, \"rss_kb_end\": %ld, \"allocs_after_warmup\": %ld, "
                 "\"pool_grows_after_warmup\": %llu, \"pool_buffers_after_warmup\": %llu, "
                 "\"queue_grows_after_warmup\": %llu, \"feedback_requests_after_warmup\": %llu}\n",
                 rssWarm, rssEnd, allocsWarm < 0 ? -1 : allocsEnd - allocsWarm,
                 (unsigned long long)(growsEnd - growsWarm), (unsigned long long)(grownEnd - grownWarm),
                 (unsigned long long)(queuesEnd - queuesWarm), (unsigned long long)(requestsEnd - requestsWarm));
        if (!writeText(o.stats, "{\"directions\": [" + dirs + tail))
            return 1;
    }
    // The statistics are written even for a call that did not start, so the exit status is what
    // tells the two apart.
    return ok ? 0 : 1;
}
}  // namespace

int main(int argc, char **argv)
{
    // VELOTRA_RTP_LOG=1 keeps the engine's log lines on stderr.
    if (getenv("VELOTRA_RTP_LOG") == nullptr)
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    // Without an argument the command is empty, matches none of the names and ends in the usage
    // text.
    const std::string cmd = argc >= 2 ? argv[1] : "";
    if (cmd == "recv") {
        RecvOptions r;
        return parseRecvArgs(argc, argv, r) ? recvStream(r) : usage();
    }
    if (cmd == "relay") {
        RelayOptions r;
        return parseRelayArgs(argc, argv, r) ? relay(r) : usage();
    }
    if (cmd == "call") {
        CallOptions c;
        return parseCallArgs(argc, argv, c) ? call(c) : usage();
    }
    if (cmd != "send")
        return usage();
    Options o;
    if (!parseArgs(argc, argv, o))
        return usage();
    return send(o);
}
