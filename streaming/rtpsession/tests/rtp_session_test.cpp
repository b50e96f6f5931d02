// The RTP session and its stream adapters over loopback sockets: port
// walk, header and extension parsing, source binding, sender checks,
// direction handshake, DTMF keys, keep-alive and liveness.
#include <android/log.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/MediaBufferGroupT.h>
#include <velotra/MediaBufferPool.h>
#include <velotra/MediaManager.h>
#include <velotra/RtpSession.h>
#include <velotra/SingletonT.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace velotra;

namespace {

constexpr uint32_t kPt = 97;

struct Note {
    int32_t what, ssrc, pt, addInput;
    std::string ip;
};

struct Catch : public android::AHandler {
    void onMessageReceived(const android::sp<android::AMessage> &msg) override
    {
        std::lock_guard<std::mutex> l(lock);
        Note n{int32_t(msg->what()), 0, 0, 0, ""};
        msg->findInt32("SSRC", &n.ssrc);
        msg->findInt32("PayLoadID", &n.pt);
        msg->findInt32("ADDInput", &n.addInput);
        android::AString ip;
        if (msg->findString("IPAddress", &ip))
            n.ip = ip.c_str();
        got.push_back(n);
        cond.notify_all();
    }
    bool waitFor(size_t n, int ms = 5000)
    {
        std::unique_lock<std::mutex> l(lock);
        return cond.wait_for(l, std::chrono::milliseconds(ms), [&] { return got.size() >= n; });
    }
    std::vector<Note> notes()
    {
        std::lock_guard<std::mutex> l(lock);
        return got;
    }
    std::mutex lock;
    std::condition_variable cond;
    std::vector<Note> got;
};

int udpAt(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// An even base with base..base+3 free.
uint16_t freePorts(uint16_t span = 4)
{
    for (uint32_t p = 20000 + uint32_t(getpid() % 2000) * 16;; p += span) {
        std::vector<int> fds;
        for (uint16_t k = 0; k < span; ++k)
            fds.push_back(udpAt(uint16_t(p + k)));
        bool ok = true;
        for (int fd : fds) {
            ok = ok && fd >= 0;
            if (fd >= 0)
                close(fd);
        }
        if (ok)
            return uint16_t(p);
    }
}

void sendTo(int fd, uint16_t port, const std::vector<uint8_t> &d)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

std::vector<uint8_t> rtp(uint32_t ssrc, uint16_t seq, size_t payload = 14, uint8_t pt = kPt)
{
    std::vector<uint8_t> p(12 + payload, 0);
    p[0] = 0x80;
    p[1] = pt;
    p[2] = uint8_t(seq >> 8);
    p[3] = uint8_t(seq);
    p[7] = uint8_t(seq * 160);
    p[6] = uint8_t((seq * 160) >> 8);
    for (int i = 0; i < 4; ++i)
        p[8 + i] = uint8_t(ssrc >> (24 - 8 * i));
    if (payload > 0)
        p[12] = 0xF0;  // AMR octet-aligned CMR
    return p;
}

bool waitUntil(const std::function<bool()> &f, int ms = 5000)
{
    for (int i = 0; i < ms / 5; ++i) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return f();
}

bool logged(const char *text)
{
    for (const std::string &l : platform::log_capture_lines())
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

struct Session : ::testing::Test {
    void SetUp() override
    {
        platform::log_capture_begin();
        port = freePorts(8);
        peerPort = uint16_t(port + 4);
        looper = new android::ALooper;
        looper->start();
        sessionCatch = new Catch;
        streamCatch = new Catch;
        looper->registerHandler(sessionCatch);
        looper->registerHandler(streamCatch);
        sd = new SessionDescription(true);
        sd->mLocalAddr.ip = "127.0.0.1";
        sd->mLocalAddr.rtpPort = port;
        sd->mLocalAddr.rtcpPort = uint16_t(port + 1);
        session = new RtpSession(true, sd, new android::AMessage(0, sessionCatch->id()));
    }
    void TearDown() override
    {
        session.clear();
        looper->stop();
        platform::log_capture_end();
    }
    StreamAdapterRef stream(uint16_t remote, Catch *c = nullptr)
    {
        MediaDescriptionRef d = sd->createMediaDesc();
        d->mRemoteAddr.ip = "127.0.0.1";
        d->mRemoteAddr.rtpPort = remote;
        d->mRemoteAddr.rtcpPort = uint16_t(remote + 1);
        d->get_format_parameter(true, kPt, kMediaFormatAMR);
        descs.push_back(d);
        return session->getStreamAdapter(reinterpret_cast<StreamID>(uintptr_t(descs.size())), d,
                                         new android::AMessage(0, (c ? c : streamCatch.get())->id()));
    }
    // Returns once the session's looper has finished what it was doing:
    // a direction handshake of a stream of its own.
    void sync()
    {
        if (syncer == nullptr) {
            MediaDescriptionRef d = sd->createMediaDesc();
            d->mRemoteAddr.ip = "127.0.0.2";  // its reports go where nobody reads
            d->mRemoteAddr.rtpPort = 9;
            d->mRemoteAddr.rtcpPort = 10;
            syncer = session->getStreamAdapter(reinterpret_cast<StreamID>(uintptr_t(1000)), d, nullptr);
        }
        syncDir = syncDir == 1 ? 2 : 1;
        syncer->setDirection(syncDir);
    }
    // Waits until n RTP datagrams were read and handled.
    bool handled(uint32_t n)
    {
        const bool ok = waitUntil([&] { return session->rtpRecvCount() >= n; });
        sync();
        return ok;
    }
    StreamAdapterRef syncer;
    int32_t syncDir = 0;
    uint16_t port, peerPort;
    android::sp<android::ALooper> looper;
    android::sp<Catch> sessionCatch, streamCatch;
    SessionDescriptionRef sd;
    RtpSessionRef session;
    std::vector<MediaDescriptionRef> descs;
};

TEST_F(Session, PortWalk)
{
    // The first two pairs are taken: the session binds the third and
    // rewrites the description's local ports.
    const int a = udpAt(port), b = udpAt(uint16_t(port + 3));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(session->getRtpPort(), uint16_t(port + 4));
    EXPECT_EQ(sd->mLocalAddr.rtpPort, uint16_t(port + 4));
    EXPECT_EQ(sd->mLocalAddr.rtcpPort, uint16_t(port + 5));
    EXPECT_TRUE(logged("rtp port changed"));
    close(a);
    close(b);
}

TEST(SessionPorts, TenPairsAndTheTopPort)
{
    platform::log_capture_begin();
    // Ten taken pairs: no socket.
    const uint16_t base = freePorts(20);
    std::vector<int> held;
    for (int k = 0; k < 10; ++k)
        held.push_back(udpAt(uint16_t(base + 2 * k)));
    SessionDescriptionRef sd = new SessionDescription(false);
    sd->mLocalAddr.ip = "127.0.0.1";
    sd->mLocalAddr.rtpPort = base;
    RtpSessionRef s = new RtpSession(false, sd, nullptr);
    EXPECT_EQ(s->getRtpPort(), 0);
    // The tenth pair is accepted.
    close(held.back());
    held.pop_back();
    EXPECT_EQ(s->getRtpPort(), uint16_t(base + 18));
    for (int fd : held)
        close(fd);
    s.clear();
    // 65535: the RTCP socket of the first pair binds port 0 (any port).
    const int probe = udpAt(65535);
    if (probe >= 0) {
        close(probe);
        SessionDescriptionRef top = new SessionDescription(false);
        top->mLocalAddr.ip = "127.0.0.1";
        top->mLocalAddr.rtpPort = 65535;
        RtpSessionRef t = new RtpSession(false, top, nullptr);
        EXPECT_EQ(t->getRtpPort(), 65535);
    }
    platform::log_capture_end();
}

TEST_F(Session, BindingNotificationsAndForeignSenders)
{
    StreamAdapterRef a = stream(peerPort);
    ASSERT_NE(a, nullptr);
    RtpSourceRef pending = a->getRtpSource(kPt, 0, kMediaFormatAMR);
    ASSERT_NE(pending, nullptr);
    ASSERT_EQ(a->setDirection(3), android::OK);
    const int peer = udpAt(peerPort), other = udpAt(uint16_t(peerPort + 2));
    ASSERT_GE(peer, 0);
    ASSERT_GE(other, 0);

    sendTo(peer, port, rtp(0x1234, 1));
    ASSERT_TRUE(streamCatch->waitFor(1));
    EXPECT_EQ(a->getRtpSource(kPt, 0x1234, kMediaFormatAMR), pending);  // the very pending source
    sendTo(peer, port, rtp(0x5678, 1));
    ASSERT_TRUE(streamCatch->waitFor(2));
    std::vector<Note> n = streamCatch->notes();
    EXPECT_EQ(n[0].what, 5);
    EXPECT_EQ(n[0].ssrc, 0x1234);
    EXPECT_EQ(n[0].addInput, 0);
    EXPECT_EQ(n[0].ip, "127.0.0.1");  // the description's remote address
    EXPECT_EQ(n[1].ssrc, 0x5678);
    EXPECT_EQ(n[1].addInput, 1);

    // 11 bytes dropped, 12 delivered.
    std::vector<uint8_t> shortOne = rtp(0x1234, 2, 0);
    shortOne.pop_back();
    sendTo(peer, port, shortOne);
    sendTo(peer, port, rtp(0x1234, 3, 0));
    ASSERT_TRUE(handled(4));
    EXPECT_EQ(pending->received(), 2u);
    EXPECT_TRUE(logged("frame is too short,:11"));

    // A third sender is announced and never bound; a known SSRC from
    // another port is dropped and counted.
    sendTo(other, port, rtp(0x9999, 1));
    ASSERT_TRUE(sessionCatch->waitFor(1));
    EXPECT_EQ(sessionCatch->notes()[0].ssrc, 0x9999);
    EXPECT_EQ(sessionCatch->notes()[0].ip, "127.0.0.1");
    sendTo(other, port, rtp(0x1234, 4));
    ASSERT_TRUE(waitUntil([&] { return session->droppedRebound() == 1; }));
    sync();
    EXPECT_EQ(pending->received(), 2u);
    EXPECT_EQ(session->droppedForeign(), 2u);
    size_t bound = 0;  // (source-dead notes may come too)
    for (const Note &x : streamCatch->notes())
        bound += x.what == kWhatSourceBound;
    EXPECT_EQ(bound, 2u);
    // RTCP from the peer's address but not its RTCP port is dropped.
    const std::vector<uint8_t> rr = {0x80, 201, 0, 1, 0, 0, 0x12, 0x34};
    sendTo(other, uint16_t(port + 1), rr);
    ASSERT_TRUE(waitUntil([&] { return session->droppedForeign() == 3; }));
    EXPECT_EQ(session->rtcpRecvCount(), 0u);
    close(peer);
    close(other);
}

// 100,000 random datagrams of 0-65507 bytes from a foreign port at both
// ports: all read and counted, the pool gains no group and no buffer,
// and the peer's stream goes on as before.
TEST_F(Session, ForeignNoiseLeavesPoolsUnchanged)
{
    StreamAdapterRef a = stream(peerPort);
    ASSERT_EQ(a->setDirection(3), android::OK);
    RtpSourceRef src = a->getRtpSource(kPt, 0, kMediaFormatAMR);
    const int peer = udpAt(peerPort), noise = udpAt(uint16_t(port + 6));
    ASSERT_GE(peer, 0);
    ASSERT_GE(noise, 0);
    int big = 1 << 20;
    setsockopt(noise, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    uint16_t seq = 1;
    for (; seq <= 20; ++seq)
        sendTo(peer, port, rtp(0xA, seq));
    ASSERT_TRUE(handled(20));
    MediaBufferPoolRef pool = sd->mPool;
    ASSERT_NE(pool, nullptr);
    auto shape = [&] {
        std::vector<size_t> s;
        for (size_t k = 0; k < pool->groupCount(); ++k) {
            MediaBufferGroupRef g = pool->group(k);
            s.push_back(g != nullptr ? g->bufferCount() : 0);
        }
        return s;
    };
    const std::vector<size_t> before = shape();
    const uint64_t grownBefore = MediaBufferGroupT::grownBuffers();
    // Two log lines a datagram: neither kept nor printed meanwhile.
    platform::log_capture_end();
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);

    const uint32_t kDatagrams = 100000;
    std::vector<uint8_t> junk(65507);
    uint32_t x = 12345;
    auto rnd = [&] { return x = x * 1664525u + 1013904223u; };
    for (uint8_t &b : junk)
        b = uint8_t(rnd() >> 24);
    const uint32_t edges[] = {0, 1, 11, 12, 13, 1500, 32768, 32769, 65507};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Paced to what the session has read, so that its socket buffer drops
    // nothing: at most 48 datagrams or 120 kB (with the kernel's overhead)
    // in flight.
    std::vector<uint64_t> queued(kDatagrams + 1, 0);
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < kDatagrams; ++i) {
        const uint32_t r = rnd();
        size_t n = (r >> 8) % 1501;
        if (i % 100 == 0)
            n = (r >> 8) % 65508;
        else if (i % 100 == 1)
            n = edges[(r >> 8) % 9];
        const size_t at = (r >> 4) % (junk.size() - n + 1);
        junk[at] = uint8_t(r);  // some of them look like version 2
        const auto since = std::chrono::steady_clock::now();
        for (uint32_t w = 0;; ++w) {
            const uint32_t done = session->droppedForeign();
            if (i - done <= 48 && queued[i] - queued[done] + n + 1024 <= 120 * 1024)
                break;
            ASSERT_FALSE(w % 1024 == 1023 && std::chrono::steady_clock::now() - since > std::chrono::seconds(10))
                << "the session stopped reading at datagram " << done << " of " << i;
            std::this_thread::yield();
        }
        to.sin_port = htons(uint16_t(port + (i & 1)));
        while (sendto(noise, junk.data() + at, n, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        bytes += n;
        queued[i + 1] = queued[i] + n + 1024;
    }
    ASSERT_TRUE(waitUntil([&] { return session->droppedForeign() == kDatagrams; }));
    sync();
    platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
    platform::log_capture_begin();
    EXPECT_EQ(shape(), before);
    EXPECT_EQ(MediaBufferGroupT::grownBuffers(), grownBefore);
    EXPECT_EQ(session->rtpRecvCount(), 20u);
    EXPECT_EQ(session->rtcpRecvCount(), 0u);
    EXPECT_EQ(session->droppedNoBuffer(), 0u);
    EXPECT_GT(bytes, 100000u * 700);
    // The peer's stream still arrives, every packet of it.
    for (; seq <= 40; ++seq)
        sendTo(peer, port, rtp(0xA, seq));
    ASSERT_TRUE(handled(40));
    EXPECT_EQ(src->received(), 40u);
    close(peer);
    close(noise);
}

TEST_F(Session, TwoStreamsTwoPeers)
{
    Catch *c2 = new Catch;
    android::sp<Catch> keep = c2;
    looper->registerHandler(keep);
    StreamAdapterRef a = stream(peerPort), b = stream(uint16_t(peerPort + 2), c2);
    ASSERT_EQ(a->setDirection(3), android::OK);
    ASSERT_EQ(b->setDirection(3), android::OK);
    const int pa = udpAt(peerPort), pb = udpAt(uint16_t(peerPort + 2));
    const int ra = udpAt(uint16_t(peerPort + 1)), rb = udpAt(uint16_t(peerPort + 3));
    sendTo(pa, port, rtp(0xA, 1));
    sendTo(pb, port, rtp(0xB, 1));
    ASSERT_TRUE(streamCatch->waitFor(1));
    ASSERT_TRUE(c2->waitFor(1));
    EXPECT_EQ(streamCatch->notes()[0].ssrc, 0xA);
    EXPECT_EQ(c2->notes()[0].ssrc, 0xB);
    // B sending A's SSRC: dropped.
    sendTo(pb, port, rtp(0xA, 2));
    ASSERT_TRUE(waitUntil([&] { return session->droppedRebound() == 1; }));
    // RTCP from each peer's RTCP port reaches the session.
    const std::vector<uint8_t> rr = {0x80, 201, 0, 1, 0, 0, 0, 0x0A};
    sendTo(ra, uint16_t(port + 1), rr);
    sendTo(rb, uint16_t(port + 1), rr);
    ASSERT_TRUE(waitUntil([&] { return session->rtcpRecvCount() == 2; }));
    EXPECT_EQ(session->droppedForeign(), 0u);
    for (int fd : {pa, pb, ra, rb})
        close(fd);
}

TEST_F(Session, ExtensionsAndCsrc)
{
    StreamAdapterRef a = stream(peerPort);
    RtpSourceRef s = a->getRtpSource(kPt, 0, kMediaFormatAMR);
    ASSERT_EQ(a->setDirection(1), android::OK);
    const int peer = udpAt(peerPort);
    // Two-byte profile: skipped whole, the packet delivered.
    std::vector<uint8_t> p = rtp(0x42, 1, 0);
    p[0] |= 0x10;
    const uint8_t ext[] = {0x10, 0x00, 0x00, 0x01, 0x51, 0x02, 0x00, 0x00, 0xF0, 0x3C};
    p.insert(p.end(), ext, ext + sizeof ext);
    sendTo(peer, port, p);
    ASSERT_TRUE(handled(1));
    EXPECT_EQ(s->received(), 1u);
    EXPECT_TRUE(logged("not one byte header format"));
    // An extension longer than the packet drops it.
    std::vector<uint8_t> q = rtp(0x42, 2, 0);
    q[0] |= 0x10;
    const uint8_t longExt[] = {0xBE, 0xDE, 0x00, 0x05, 0x10, 0x01};
    q.insert(q.end(), longExt, longExt + sizeof longExt);
    sendTo(peer, port, q);
    // One-byte form after two CSRCs: a CVO element (id 3), id 5 with 2
    // bytes, 3 pads.
    std::vector<uint8_t> r = rtp(0x42, 3, 0);
    r[0] |= 0x12;
    const uint8_t csrcs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    r.insert(r.end(), csrcs, csrcs + 8);
    const uint8_t one[] = {0xBE, 0xDE, 0x00, 0x02, 0x30, 0x09, 0x51, 0xAA, 0xBB, 0, 0, 0};
    r.insert(r.end(), one, one + sizeof one);
    sendTo(peer, port, r);
    ASSERT_TRUE(handled(3));
    EXPECT_EQ(s->received(), 2u);
    EXPECT_TRUE(logged("not support extension id:5"));
    close(peer);
}

// RFC 3550 5.1 and A.1: version 2 only, the CSRC list, the extension
// and the padding are not payload; a padding count of 0 or beyond the
// payload drops the packet. The frames that come out are the sent ones.
TEST_F(Session, HeaderAsRfc3550Reads)
{
    StreamAdapterRef a = stream(peerPort);
    descs.back()->get_format_parameter(true, kPt, kMediaFormatAMR)->setConfig(kConfigAMROctetAlign, 1, nullptr, 0);
    RtpSourceRef s = a->getRtpSource(kPt, 0, kMediaFormatAMR);
    android::sp<android::MediaSource> jb = s->getMeidaSource();
    ASSERT_EQ(a->setDirection(1), android::OK);
    const int peer = udpAt(peerPort);
    // An octet-aligned packet of one 12.2 kbit/s frame whose body bytes are id.
    auto amr = [](uint16_t seq, uint8_t id, uint8_t version, uint8_t cc, bool ext, uint8_t pad,
                  uint8_t padCount) {
        std::vector<uint8_t> p = rtp(0x42, seq, 0);
        p[0] = uint8_t(version << 6 | (pad ? 0x20 : 0) | (ext ? 0x10 : 0) | cc);
        for (uint8_t c = 0; c < cc; ++c)
            p.insert(p.end(), {0xC5, c, 0, 1});
        if (ext)
            p.insert(p.end(), {0xBE, 0xDE, 0, 1, 0x50, 0xEE, 0, 0});
        p.push_back(0xF0);
        p.push_back(0x3C);  // ToC: FT 7, Q
        p.insert(p.end(), 31, id);
        for (uint8_t k = 1; k < pad; ++k)
            p.push_back(0xAB);
        if (pad)
            p.push_back(padCount);
        return p;
    };
    struct Case {
        uint8_t version, cc;
        bool ext;
        uint8_t pad, padCount;
        bool kept;
    } cases[] = {
        {2, 1, true, 4, 4, true},     // a mixer's CSRC, an extension, 4 bytes of padding
        {2, 15, false, 1, 1, true},   // 15 CSRCs, one byte of padding
        {1, 0, false, 0, 0, false},   // other versions: dropped and counted
        {0, 0, false, 0, 0, false},
        {3, 0, false, 0, 0, false},
        {2, 0, false, 4, 0, false},   // a padding count of 0
        {2, 0, false, 4, 60, false},  // padding beyond the payload
        {2, 3, true, 0, 0, true},
    };
    uint16_t seq = 1;
    uint32_t sent = 0, kept = 0;
    for (const Case &c : cases) {
        std::vector<uint8_t> p = amr(seq, uint8_t(seq), c.version, c.cc, c.ext, c.pad, c.padCount);
        // Frames 20 ms apart among those kept.
        p[6] = uint8_t(kept * 160 >> 8);
        p[7] = uint8_t(kept * 160);
        sendTo(peer, port, p);
        ++seq;
        ++sent;
        kept += c.kept;
    }
    ASSERT_TRUE(handled(sent));
    EXPECT_EQ(session->droppedBadVersion(), 3u);
    EXPECT_EQ(session->droppedMalformed(), 2u);
    EXPECT_EQ(s->received(), kept);
    // The frames read out carry the bytes sent, header byte first.
    std::vector<uint8_t> ids;
    for (int k = 0; k < 200 && ids.size() < kept; ++k) {
        android::MediaBuffer *b = nullptr;
        ASSERT_EQ(jb->read(&b), android::OK);
        if (b == nullptr)
            continue;
        const uint8_t *q = static_cast<const uint8_t *>(b->data()) + b->range_offset();
        if (b->range_length() == 32) {
            EXPECT_EQ(q[0], 0x3C);
            for (size_t i = 1; i < 32; ++i)
                EXPECT_EQ(q[i], q[1]);
            ids.push_back(q[1]);
        } else {
            EXPECT_EQ(b->range_length(), 1u);  // NO_DATA for the dropped ones
        }
        b->release();
    }
    EXPECT_EQ(ids, (std::vector<uint8_t>{1, 2, 8}));
    close(peer);
}

TEST(SessionCvo, Bytes)
{
    SessionDescriptionRef sd = new SessionDescription(false);
    RtpSessionRef s = new RtpSession(false, sd, nullptr);
    struct Case {
        uint8_t data, granularity;
        bool back, flipped;
        int32_t degrees;
    } cases[] = {{0x09, 2, true, false, 90}, {0x06, 2, false, true, 180}, {0x41, 6, false, false, 112},
                 {0x03, 6, false, false, 270}, {0x00, 2, false, false, 0}};
    for (const Case &c : cases) {
        MediaBufferWrapper *b = sd->mPool->acquire_buffer(16);
        ASSERT_NE(b, nullptr);
        b->clearInfo();
        s->parseCVO(b, c.data, c.granularity);
        EXPECT_TRUE(b->info().flag & kMediaInfoCvoValid);
        EXPECT_EQ(b->info().isBackFacingCamera, c.back) << int(c.data);
        EXPECT_EQ(b->info().isVideoFlipped, c.flipped) << int(c.data);
        EXPECT_EQ(b->info().videoOrientation, c.degrees) << int(c.data);
        b->release();
    }
}

TEST_F(Session, DirectionHandshakeAndDtmfKeys)
{
    StreamAdapterRef a = stream(peerPort);
    EXPECT_EQ(a->setDirection(3), android::OK);
    EXPECT_EQ(a->setDirection(3), android::OK);
    EXPECT_TRUE(logged("direction no need change."));
    EXPECT_EQ(a->setDirection(0), android::OK);
    EXPECT_EQ(a->sendDTMF('5', 0, 0), android::UNKNOWN_ERROR);  // no writer
    a->getWriter(101, kMediaFormatAMR);
    EXPECT_EQ(a->sendDTMF('a', 0, 0), android::UNKNOWN_ERROR);
    EXPECT_TRUE(logged("Invalid DTMF Event: 97"));
    const char *keys = "0123456789*#ABCD";
    for (int i = 0; keys[i]; ++i)
        EXPECT_EQ(dtmfEventOfKey(uint8_t(keys[i])), i);
    for (char bad : {'a', 'd', 'E', ' ', '\0'})
        EXPECT_EQ(dtmfEventOfKey(uint8_t(bad)), -1);
    EXPECT_EQ(a->removeRtpSource(kPt, 0), android::UNKNOWN_ERROR);
    EXPECT_TRUE(logged("key:payloadID not exist.can't removed."));
    EXPECT_EQ(a->getRtpSource(98, 0, kMediaFormatNone), nullptr);
}

// Keep-alive goes to the description's remote RTP address every 5 s on
// the test clock; a tick after media flowed sends nothing.
TEST(SessionKeepAlive, EveryFiveSecondsWhileSilent)
{
    platform::log_capture_begin();
    const uint16_t port = freePorts(8), peerPort = uint16_t(port + 4);
    const int peer = udpAt(peerPort);
    ASSERT_GE(peer, 0);
    platform::test_clock_enable();
    {
        SessionDescriptionRef sd = new SessionDescription(true);
        sd->mLocalAddr.ip = "127.0.0.1";
        sd->mLocalAddr.rtpPort = port;
        RtpSessionRef session = new RtpSession(true, sd, nullptr);
        MediaDescriptionRef d = sd->createMediaDesc();
        d->mRemoteAddr.ip = "127.0.0.1";
        d->mRemoteAddr.rtpPort = peerPort;
        StreamAdapterRef a = session->getStreamAdapter(reinterpret_cast<StreamID>(1), d, nullptr);
        auto datagram = [&](int ms) -> int {
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, ms) != 1)
                return -1;
            uint8_t b[64];
            return int(recv(peer, b, sizeof b, 0));
        };
        a->setNATKeepAliveScheme(true, 6);
        EXPECT_EQ(datagram(2000), 12);  // the first tick runs at once
        // The clock moves only while the tick (the one timed wait) waits.
        platform::test_clock_await_waiters(1);
        platform::test_clock_advance_ms(4900);
        EXPECT_EQ(datagram(100), -1);
        platform::test_clock_advance_ms(100);
        EXPECT_EQ(datagram(2000), 12);
        a->setNATKeepAliveScheme(true, 1);
        platform::test_clock_await_waiters(1);
        platform::test_clock_advance_ms(5000);
        EXPECT_EQ(datagram(2000), 0);
        a->setNATKeepAliveScheme(false, 1);
        platform::test_clock_await_waiters(1);
        platform::test_clock_advance_ms(5000);
        EXPECT_EQ(datagram(200), -1);
    }
    platform::test_clock_disable();
    close(peer);
    platform::log_capture_end();
}

// A source that stops sending is reported dead once, after the period of
// key 12 (audio).
TEST_F(Session, LivenessPeriodOfKey12)
{
    SingletonT<MediaManager>::getInstance()->SetMediaConfig(kConfigAudioSourceCheckMs, 100);
    StreamAdapterRef a = stream(peerPort);
    a->getRtpSource(kPt, 0, kMediaFormatAMR);
    ASSERT_EQ(a->setDirection(1), android::OK);
    const int peer = udpAt(peerPort);
    sendTo(peer, port, rtp(0x77, 1));
    ASSERT_TRUE(streamCatch->waitFor(2, 3000));
    std::vector<Note> n = streamCatch->notes();
    EXPECT_EQ(n[1].what, kWhatSourceDead);
    EXPECT_EQ(n[1].ssrc, 0x77);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(streamCatch->notes().size(), 2u);
    SingletonT<MediaManager>::getInstance()->SetMediaConfig(kConfigAudioSourceCheckMs, 500);
    close(peer);
}

// A video session's sources follow key 13, not key 12: with key 12 at a
// minute, a silent video source is still reported dead once within
// moments of key 13's 100 ms.
TEST_F(Session, LivenessPeriodOfKey13)
{
    MediaManager *mm = SingletonT<MediaManager>::getInstance();
    mm->SetMediaConfig(kConfigAudioSourceCheckMs, 60000);
    mm->SetMediaConfig(kConfigVideoSourceCheckMs, 100);
    SessionDescriptionRef vsd = new SessionDescription(false);
    vsd->mLocalAddr.ip = "127.0.0.1";
    vsd->mLocalAddr.rtpPort = uint16_t(port + 2);
    vsd->mLocalAddr.rtcpPort = uint16_t(port + 3);
    RtpSessionRef video = new RtpSession(false, vsd, nullptr);
    ASSERT_EQ(video->getRtpPort(), uint16_t(port + 2));
    MediaDescriptionRef d = vsd->createMediaDesc();
    d->mRemoteAddr.ip = "127.0.0.1";
    d->mRemoteAddr.rtpPort = peerPort;
    d->mRemoteAddr.rtcpPort = uint16_t(peerPort + 1);
    d->get_format_parameter(true, 96, kMediaFormatH264);
    StreamAdapterRef a = video->getStreamAdapter(d.get(), d, new android::AMessage(0, streamCatch->id()));
    ASSERT_NE(a, nullptr);
    a->getRtpSource(96, 0, kMediaFormatH264);
    ASSERT_EQ(a->setDirection(1), android::OK);
    const int peer = udpAt(peerPort);
    std::vector<uint8_t> p = rtp(0x99, 1, 6, 96);
    p[12] = 0x65;  // one IDR slice NAL unit
    sendTo(peer, uint16_t(port + 2), p);
    ASSERT_TRUE(streamCatch->waitFor(2, 3000));
    std::vector<Note> n = streamCatch->notes();
    EXPECT_EQ(n[1].what, kWhatSourceDead);
    EXPECT_EQ(n[1].ssrc, 0x99);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(streamCatch->notes().size(), 2u);
    a->setDirection(0);
    a.clear();
    video.clear();
    mm->SetMediaConfig(kConfigAudioSourceCheckMs, 500);
    mm->SetMediaConfig(kConfigVideoSourceCheckMs, 500);
    close(peer);
}

// The last reference to a session with running streams goes: their
// directions, RTCP and writers end without a hang.
TEST_F(Session, DestroyedWithRunningStreams)
{
    StreamAdapterRef a = stream(peerPort), b = stream(uint16_t(peerPort + 2));
    ASSERT_EQ(a->setDirection(3), android::OK);
    ASSERT_EQ(b->setDirection(2), android::OK);
    a->getWriter(kPt, kMediaFormatAMR);
    session.clear();
    EXPECT_EQ(a->setDirection(0), android::OK);
    a.clear();
    b.clear();  // its destructor would hand-shake for direction 0
}

}  // namespace
