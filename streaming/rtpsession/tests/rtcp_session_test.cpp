// RtcpSession on the test clock over loopback UDP: report timing of
// RFC 3550 6.3, RR/SR choice with cumulative sender counts, BYE on stop
// and on a destructor that finds the session running, and round-trip
// time from received report blocks.
#include <android/log.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/MediaDescription.h>
#include <velotra/RtcpSession.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace velotra;

namespace {

typedef std::vector<uint8_t> Bytes;

int udp(uint16_t *port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    *port = ntohs(a.sin_port);
    return fd;
}

struct Writer : RtpSendInfoSource {
    RtpSendInfo getRTPSent() override { return info; }
    RtpSendInfo info;
};

// A handler on the session's looper: a ping delivered means every message
// due before it, the session's timers included, has been handled.
struct Ping : android::AHandler {
    void onMessageReceived(const android::sp<android::AMessage> &) override
    {
        std::lock_guard<std::mutex> l(lock);
        count++;
        cond.notify_all();
    }
    void sync(android::ALooper::handler_id id)
    {
        std::unique_lock<std::mutex> l(lock);
        const uint64_t want = count + 1;
        (new android::AMessage(0, id))->post();
        cond.wait_for(l, std::chrono::seconds(20), [&] { return count >= want; });
    }
    std::mutex lock;
    std::condition_variable cond;
    uint64_t count = 0;
};

struct Session : ::testing::Test {
    void SetUp() override
    {
        platform::log_set_stderr_priority(getenv("RTCP_LOG") ? ANDROID_LOG_VERBOSE : ANDROID_LOG_SILENT);
        platform::test_clock_enable(int64_t(100) * 1000000000);
        srand48(5);
        looper = new android::ALooper;
        ASSERT_EQ(looper->start(), android::OK);
        ping = new Ping;
        pingId = looper->registerHandler(ping);
        sdesc = new SessionDescription(true);
        desc = sdesc->createMediaDesc();
        desc->mRtcpCName = "abc";
        send = udp(&sendPort);
        recv = udp(&recvPort);
        memset(&peer, 0, sizeof peer);
        peer.addr.in4.sin_family = AF_INET;
        peer.addr.in4.sin_port = htons(recvPort);
        peer.addr.in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peer.len = sizeof(sockaddr_in);
    }
    void TearDown() override
    {
        looper->unregisterHandler(pingId);
        looper->stop();
        close(send);
        close(recv);
        platform::test_clock_disable();
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    }
    RtcpSessionRef make()
    {
        RtcpSessionRef s = new RtcpSession(looper, desc, nullptr, sources, sourcesLock, false, false);
        s->setSocket(send);
        s->setRemoteAddr(peer);
        s->setBandWidth(BandWidthInfo_{0, 0, 2000});
        return s;
    }
    bool take(Bytes *out, int waitMs = 0)
    {
        pollfd p{recv, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1)
            return false;
        uint8_t b[2048];
        const ssize_t n = ::recv(recv, b, sizeof b, 0);
        if (n <= 0)
            return false;
        out->assign(b, b + n);
        return true;
    }
    // Packet types of a datagram, through our parser; empty when refused.
    static std::vector<uint32_t> types(Bytes d)
    {
        RtcpCompoundPacket c;
        std::vector<uint32_t> t;
        if (c.ParseData(d.data(), uint32_t(d.size())) != android::OK)
            return t;
        c.GotoFirstPacket();
        for (RtcpPacketRef p = c.GetNextPacket(); p != nullptr; p = c.GetNextPacket())
            t.push_back(p->IsValid() ? p->GetPacketType() : 0);
        return t;
    }
    // Advances in 1 ms steps until a datagram shows up; its arrival in ms.
    int64_t next(Bytes *out, int64_t limitMs, int64_t *clockMs)
    {
        for (int64_t i = 0; i < limitMs; i++) {
            platform::test_clock_advance_ms(1);
            ++*clockMs;
            ping->sync(pingId);
            if (take(out))
                return *clockMs;
        }
        return -1;
    }
    android::sp<android::ALooper> looper;
    android::sp<Ping> ping;
    android::ALooper::handler_id pingId = 0;
    SessionDescriptionRef sdesc;
    MediaDescriptionRef desc;
    RtpSourceRefVec sources;
    android::Mutex sourcesLock;
    int send = -1, recv = -1;
    uint16_t sendPort = 0, recvPort = 0;
    SOCKADDR_UNION_T peer;
};

TEST_F(Session, ReportIntervalsAndByeOnStop)
{
    RtcpSessionRef s = make();
    ASSERT_EQ(s->start(), android::OK);
    int64_t clock = 0, last = 0;
    Bytes d;
    for (int k = 0; k < 6; k++) {
        const int64_t at = next(&d, 7000, &clock);
        ASSERT_GE(at, 0) << "report " << k;
        const int64_t gap = at - last;
        if (k == 0) {
            EXPECT_GE(gap, 1026);
            EXPECT_LE(gap, 3079);
        } else {
            EXPECT_GE(gap, 2052);
            EXPECT_LT(gap, 6157);
        }
        last = at;
        // no writer ever sent and nothing received: an RR without blocks
        // (RC 0, RFC 3550 6.4.2) and SDES
        EXPECT_EQ(types(d), (std::vector<uint32_t>{201, 202}));
        EXPECT_EQ(d.size(), 8u + 16u);
        EXPECT_EQ(d[0] & 0x1F, 0);
    }
    EXPECT_EQ(s->stop(), android::OK);
    ping->sync(pingId);  // the looper has handled the request
    ASSERT_TRUE(take(&d, 10000));
    EXPECT_EQ(types(d), (std::vector<uint32_t>{201, 202, 203}));
    EXPECT_EQ(s->sentCount(), 7u);
    EXPECT_EQ(s->stop(), android::OK);  // not running: only a warning
    // the timer chain has ended
    for (int i = 0; i < 8000; i += 100)
        platform::test_clock_advance_ms(100);
    ping->sync(pingId);
    EXPECT_FALSE(take(&d, 50));
}

TEST_F(Session, SenderCountsAreCumulative)
{
    android::sp<Writer> w = new Writer;
    w->info.ssrc = 0x5151;
    w->info.packetCount = 100;
    w->info.octetCount = 16000;
    w->info.lastTimestamp = 0xFFFFFF00u;
    w->info.elapsedTimestamp = 0x200;
    w->info.lastSendTimeMs = uint32_t(platform::monotonic_now_ns() / 1000000);
    RtcpSessionRef s = make();
    s->setRtpWtiter(w);
    ASSERT_EQ(s->start(), android::OK);
    int64_t clock = 0;
    Bytes d;
    ASSERT_GE(next(&d, 4000, &clock), 0);
    // A sender that has received nothing: RC 0, no report block.
    RtcpSRPacket first(d.data(), 28);
    ASSERT_EQ(types(d), (std::vector<uint32_t>{200, 202}));
    EXPECT_TRUE(first.IsValid());
    EXPECT_EQ(first.GetReceptionReportCount(), 0u);
    EXPECT_EQ(first.GetSenderSSRC(), 0x5151u);
    // The NTP time stamp is wall-clock time (RFC 3550 4), within a day.
    const int64_t ntpNow = int64_t(time(nullptr)) + 2208988800ll;
    EXPECT_LT(std::llabs(int64_t(first.GetNTPTimestamp().first) - ntpNow), 86400);
    EXPECT_EQ(first.GetSenderPacketCount(), 100u);
    EXPECT_EQ(first.GetRTPTimestamp(), 0x100u);  // modulo 2^32
    // nothing sent since: the counts stay (they do not drop to 0)
    ASSERT_GE(next(&d, 7000, &clock), 0);
    ASSERT_EQ(types(d), (std::vector<uint32_t>{200, 202}));
    RtcpSRPacket second(d.data(), 28);
    EXPECT_EQ(second.GetSenderPacketCount(), 100u);
    EXPECT_EQ(second.GetSenderOctetCount(), 16000u);
    s->stop();
}

TEST_F(Session, DestructorOfRunningSessionSendsBye)
{
    RtcpSessionRef s = make();
    ASSERT_EQ(s->start(), android::OK);
    s.clear();  // the owner forgot to stop: no wait, the BYE still leaves
    Bytes d;
    ping->sync(pingId);  // the looper has handled the request
    ASSERT_TRUE(take(&d, 10000));
    EXPECT_EQ(types(d), (std::vector<uint32_t>{201, 202, 203}));
}

TEST_F(Session, RoundTripFromReportBlocks)
{
    RtcpSessionRef s = make();
    auto rr = [&](uint32_t lsr, uint32_t dlsr) {
        Bytes b(32);
        RtcpReportBlock blk{0x1234, 0, 0, 10, 0, lsr, dlsr};
        RtcpWriteRR(b.data(), 32, 0x9999, &blk, 1);
        MediaBufferWrapper *m = new MediaBufferWrapper(size_t(64));
        memcpy(m->data(), b.data(), 32);
        m->set_range(0, 32);
        m->add_ref();
        return s->parseRTCP(m);
    };
    const uint32_t now = NTPTime::wallNow().middle();
    // sent 3 s ago, held 2.5 s by the peer: 0.5 s round trip
    EXPECT_EQ(rr(now - 3 * 65536, 5 * 32768), android::OK);
    EXPECT_EQ(s->rttSamples(), 1u);
    EXPECT_NEAR(double(s->rttMin()), 32768.0, 2.0);
    EXPECT_EQ(rr(now - 3 * 65536, 0), android::OK);  // DLSR 0: no sample
    EXPECT_EQ(rr(now, 65536), android::OK);          // in the future: no sample
    EXPECT_EQ(s->rttSamples(), 1u);
    // a malformed datagram is released and changes nothing
    MediaBufferWrapper *junk = new MediaBufferWrapper(size_t(8));
    memset(junk->data(), 0xFF, 8);
    junk->add_ref();
    EXPECT_EQ(s->parseRTCP(junk), android::UNKNOWN_ERROR);
}

// With our writer known, the round trip comes from the block about our
// SSRC wherever it stands; blocks about other sources are not ours.
TEST_F(Session, RoundTripFromOurBlockOnly)
{
    android::sp<Writer> w = new Writer;
    w->info.ssrc = 0x5151;
    RtcpSessionRef s = make();
    s->setRtpWtiter(w);
    ping->sync(pingId);
    const uint32_t now = NTPTime::wallNow().middle();
    auto rr = [&](const std::vector<RtcpReportBlock> &blocks) {
        Bytes b(8 + 24 * blocks.size());
        RtcpWriteRR(b.data(), uint32_t(b.size()), 0x9999, blocks.data(), uint32_t(blocks.size()));
        MediaBufferWrapper *m = new MediaBufferWrapper(b.size());
        memcpy(m->data(), b.data(), b.size());
        m->set_range(0, b.size());
        m->add_ref();
        return s->parseRTCP(m);
    };
    // another source first, with no SR of ours (LSR 0), then our block: 0.5 s
    EXPECT_EQ(rr({{0x0, 0, 0, 0, 0, 0, 0}, {0x5151, 0, 0, 10, 0, now - 3 * 65536, 5 * 32768}}), android::OK);
    EXPECT_EQ(s->rttSamples(), 1u);
    EXPECT_NEAR(double(s->rttMin()), 32768.0, 2.0);
    EXPECT_EQ(s->reportsForUs(), 1u);
    // only other sources: no sample, not counted as ours
    EXPECT_EQ(rr({{0x7777, 0, 0, 10, 0, now - 2 * 65536, 65536}}), android::OK);
    EXPECT_EQ(s->rttSamples(), 1u);
    EXPECT_EQ(s->reportsForUs(), 1u);
}

TEST_F(Session, SrLsrAndDlsrInOurBlocks)
{
    // One source that has received a packet: one report block.
    desc->get_format_parameter(true, 101, kMediaFormatTelephoneEvent);
    RtpSourceRef src = new RtpSource(true, 101, kMediaFormatTelephoneEvent, desc, nullptr);
    src->setSsrc(7);
    MediaBufferWrapper *pkt = new MediaBufferWrapper(size_t(16));
    pkt->set_range(0, 16);
    pkt->add_ref();
    src->processRTPPacket(pkt);
    {
        android::Mutex::Autolock l(sourcesLock);
        sources.add(7, src);
    }
    RtcpSessionRef s = make();
    // an SR from the peer, then our report 3000 ms later carries its LSR
    Bytes b(52);
    RtcpReportBlock blk{1, 0, 0, 0, 0, 0, 0};
    RtcpSenderInfo si{0x4242, NTPTime(0x12345678, 0x9ABC0000), 0, 0, 0};
    RtcpWriteSR(b.data(), 52, si, &blk, 1);
    MediaBufferWrapper *m = new MediaBufferWrapper(size_t(64));
    memcpy(m->data(), b.data(), 52);
    m->set_range(0, 52);
    m->add_ref();
    ASSERT_EQ(s->parseRTCP(m), android::OK);
    platform::test_clock_advance_ms(3000);
    ASSERT_EQ(s->assembleRtcpPackets(RTCP_MSG_REGULAR), 48u);
    Bytes out(s->buffer(), s->buffer() + 48);
    RtcpRRPacket rr(out.data(), 32);
    ASSERT_TRUE(rr.IsValid());
    EXPECT_EQ(rr.GetSSRC(0), 7u);
    EXPECT_EQ(rr.GetLSR(0), 0x56789ABCu);
    EXPECT_EQ(rr.GetDLSR(0), 196608u);
    android::Mutex::Autolock l(sourcesLock);
    sources.clear();
}

// RFC 4585 3.5.2: the first request goes out at once in its own
// compound packet; the next waits for the regular report when that is
// less than t_max_fb_delay away, and is dropped otherwise.
TEST_F(Session, AvpfEarlyThenQueued)
{
    desc->mIsAvpf = true;
    RtcpSessionRef s = make();
    ASSERT_EQ(s->start(), android::OK);
    int64_t clock = 0;
    Bytes d;
    ASSERT_GE(next(&d, 4000, &clock), 0);
    EXPECT_EQ(types(d), (std::vector<uint32_t>{201, 202}));
    // 1000 lost, and 1002 and 1017 after it (BLP bits 1 and 16 - 1).
    s->onNeedRetransmitRtpPacket(1000, 0x8002);
    ping->sync(pingId);  // the looper has handled the request
    ASSERT_TRUE(take(&d, 10000));  // no clock advance needed
    ASSERT_EQ(types(d), (std::vector<uint32_t>{201, 202, 205}));
    GenericNACKFeedBackPacket nack(d.data() + 24, uint32_t(d.size() - 24));
    ASSERT_TRUE(nack.IsValid());
    EXPECT_EQ(nack.GetPID(0), 1000);
    EXPECT_EQ(nack.GetBLP(0), 0x8002);
    s->onNeedRetransmitRtpPacket(1001);
    ping->sync(pingId);
    EXPECT_FALSE(take(&d, 50));  // waits
    ASSERT_GE(next(&d, 4000, &clock), 0);
    ASSERT_EQ(types(d), (std::vector<uint32_t>{201, 202, 205}));
    GenericNACKFeedBackPacket later(d.data() + 24, uint32_t(d.size() - 24));
    EXPECT_EQ(later.GetPID(0), 1001);
    EXPECT_EQ(later.GetBLP(0), 0);  // only 1001: no packet after it claimed lost
    s->stop();
}

TEST_F(Session, AvpfDropsLateRequest)
{
    desc->mIsAvpf = true;
    RtcpSessionRef s = new RtcpSession(looper, desc, nullptr, sources, sourcesLock, false, false);
    s->setSocket(send);
    s->setRemoteAddr(peer);
    s->setBandWidth(BandWidthInfo_{0, 0, 20});  // T0 20 s: the next report is far
    ASSERT_EQ(s->start(), android::OK);
    Bytes d;
    s->onNeedFreshDecode();
    ping->sync(pingId);  // the looper has handled the request
    ASSERT_TRUE(take(&d, 10000));
    EXPECT_EQ(types(d), (std::vector<uint32_t>{201, 202, 206}));
    s->onNeedAdaptBitRate(2, 100000);
    ping->sync(pingId);
    EXPECT_FALSE(take(&d, 50));
    int64_t clock = 0;
    for (int k = 0; k < 2; k++) {
        if (next(&d, 30000, &clock) < 0)
            break;
        EXPECT_EQ(types(d).size(), 2u) << "the dropped request came back";
    }
    // the notification skips the timing decision
    s->onNeedTemporaryMaxBitRatNotify(2, 100000);
    ping->sync(pingId);  // the looper has handled the request
    ASSERT_TRUE(take(&d, 10000));
    ASSERT_EQ(types(d), (std::vector<uint32_t>{201, 202, 205}));
    TMMBNFeedBackPacket n(d.data() + 24, uint32_t(d.size() - 24));
    ASSERT_TRUE(n.IsValid());
    EXPECT_EQ(n.GetMantissa(0), 100000u);
    s->stop();
}

// The source table changes under its owner's lock while reports are
// built from it on the looper.
TEST_F(Session, SourceTableUnderOwnersLock)
{
    desc->get_format_parameter(true, 101, kMediaFormatTelephoneEvent);
    RtcpSessionRef s = make();
    ASSERT_EQ(s->start(), android::OK);
    std::atomic<bool> done{false};
    std::thread owner([&] {
        for (uint32_t i = 0; !done; i++) {
            android::Mutex::Autolock l(sourcesLock);
            if (sources.size() > 40)
                sources.clear();
            sources.add(i, new RtpSource(true, 101, kMediaFormatTelephoneEvent, desc, nullptr));
        }
    });
    int64_t clock = 0;
    Bytes d;
    for (int k = 0; k < 3; k++) {
        ASSERT_GE(next(&d, 7000, &clock), 0);
        const std::vector<uint32_t> t = types(d);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0], 201u);
        EXPECT_LE(d[0] & 0x1f, 30);  // report blocks bounded
    }
    done = true;
    owner.join();
    s->stop();
    android::Mutex::Autolock l(sourcesLock);
    sources.clear();
}

}  // namespace
