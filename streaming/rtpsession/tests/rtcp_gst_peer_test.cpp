// Against a GStreamer rtpsession on loopback: it receives our RTP (made
// here) and our SRs, and its RRs carry our SSRC; the round trip we
// measure from them is what their LSR and DLSR give on our clock.
#include <android/log.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <platform/log_capture.h>
#include <velotra/MediaDescription.h>
#include <velotra/NTPTime.h>
#include <velotra/RtcpSession.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../mediamanager/tests/loopback_ports.h"

using namespace velotra;

namespace {

const uint32_t kSsrc = 0x5151A0A0;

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

uint32_t nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000);
}

struct Writer : RtpSendInfoSource {
    RtpSendInfo getRTPSent() override
    {
        RtpSendInfo i;
        i.ssrc = kSsrc;
        i.packetCount = packets;
        i.octetCount = packets * 32;
        i.lastTimestamp = uint64_t(packets) * 160;
        i.lastSendTimeMs = nowMs();
        return i;
    }
    std::atomic<uint32_t> packets{0};
};

// Hands received datagrams to the session on its looper, as the stream
// adapter does. For each report with a block about our SSRC it notes the
// round trip as our wall clock gives it just before and just after the
// session reads it: the session's sample must lie between, however
// loaded the machine.
struct Feed : android::AHandler {
    void onMessageReceived(const android::sp<android::AMessage> &msg) override
    {
        void *p = nullptr;
        if (!msg->findPointer("buf", &p))
            return;
        auto *m = static_cast<MediaBufferWrapper *>(p);
        uint32_t lsr = 0, dlsr = 0;
        {
            RtcpCompoundPacket c;
            std::vector<uint8_t> copy(static_cast<uint8_t *>(m->data()), static_cast<uint8_t *>(m->data()) + m->range_length());
            if (c.ParseData(copy.data(), uint32_t(copy.size())) == android::OK) {
                c.GotoFirstPacket();
                for (RtcpPacketRef q = c.GetNextPacket(); q != nullptr; q = c.GetNextPacket()) {
                    if (!q->IsValid() || (q->GetPacketType() != kRtcpRR && q->GetPacketType() != kRtcpSR))
                        continue;
                    RtcpReportPacket *r = static_cast<RtcpReportPacket *>(q.get());
                    for (uint32_t i = 0; i < r->GetReceptionReportCount(); i++)
                        if (r->GetSSRC(i) == kSsrc) {
                            lsr = r->GetLSR(i);
                            dlsr = r->GetDLSR(i);
                        }
                }
            }
        }
        const uint32_t before = NTPTime::wallNow().middle();
        session->parseRTCP(m);
        const uint32_t after = NTPTime::wallNow().middle();
        if (lsr != 0 && dlsr != 0) {
            lowest = std::min(lowest.load(), before - lsr - dlsr);
            highest = std::max(highest.load(), after - lsr - dlsr);
            ++windows;
        }
    }
    RtcpSessionRef session;
    std::atomic<uint32_t> lowest{0xFFFFFFFFu}, highest{0}, windows{0};
};

// Whether a UDP socket is bound to the port, from the kernel's table: a
// probe bind would hold the port for a moment and could fail the peer's.
bool udpBound(uint16_t port)
{
    char want[8];
    snprintf(want, sizeof want, ":%04X", port);
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        FILE *f = fopen(table, "r");
        if (f == nullptr)
            continue;
        char line[512];
        bool found = false;
        while (!found && fgets(line, sizeof line, f) != nullptr) {
            char local[64];
            found = sscanf(line, "%*s %63s", local) == 1 && strlen(local) > 5 &&
                    strcmp(local + strlen(local) - 5, want) == 0;
        }
        fclose(f);
        if (found)
            return true;
    }
    return false;
}

// Until something has bound the UDP port (the peer is up).
bool waitBound(uint16_t port, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (udpBound(port))
            return true;
        usleep(20000);
    }
    return false;
}

TEST(RtcpGstPeer, ReceiverReportsAndRoundTrip)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    uint16_t rtcpPort, peerRtp, peerRtcp, rtpPort;
    const int rtcp = udp(&rtcpPort);
    const int rtp = udp(&rtpPort);
    // gst-launch binds these itself: a reserved block below the ephemeral
    // range, which no port-0 bind elsewhere can take meanwhile.
    peerRtp = reserveLoopbackPorts(2);
    ASSERT_NE(peerRtp, 0) << "no free loopback ports";
    peerRtcp = uint16_t(peerRtp + 1);

    const std::string pipeline =
        "rtpsession name=s rtcp-min-interval=300000000 "
        "udpsrc port=" + std::to_string(peerRtp) +
        " caps=\"application/x-rtp,media=audio,clock-rate=8000,encoding-name=AMR,payload=97\" "
        "! s.recv_rtp_sink s.recv_rtp_src ! fakesink "
        "udpsrc port=" + std::to_string(peerRtcp) + " caps=application/x-rtcp ! s.recv_rtcp_sink "
        "s.send_rtcp_src ! udpsink host=127.0.0.1 port=" + std::to_string(rtcpPort) +
        " sync=false async=false";
    const pid_t gst = fork();
    ASSERT_GE(gst, 0);
    if (gst == 0) {
        execl("/bin/sh", "sh", "-c", ("exec gst-launch-1.0 -q " + pipeline + " >/dev/null 2>&1").c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(waitBound(peerRtp, 60) && waitBound(peerRtcp, 60)) << "gst-launch did not bind";

    android::sp<android::ALooper> looper = new android::ALooper;
    ASSERT_EQ(looper->start(), android::OK);
    SessionDescriptionRef sd = new SessionDescription(true);
    MediaDescriptionRef desc = sd->createMediaDesc();
    desc->mRtcpCName = "velotra@127.0.0.1";
    RtpSourceRefVec sources;
    android::Mutex lock;
    RtcpSessionRef s = new RtcpSession(looper, desc, nullptr, sources, lock, false, false);
    android::sp<Writer> w = new Writer;
    android::sp<Feed> feed = new Feed;
    feed->session = s;
    const android::ALooper::handler_id feedId = looper->registerHandler(feed);
    SOCKADDR_UNION_T peer{};
    peer.addr.in4.sin_family = AF_INET;
    peer.addr.in4.sin_port = htons(peerRtcp);
    peer.addr.in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.len = sizeof(sockaddr_in);
    s->setSocket(rtcp);
    s->setRemoteAddr(peer);
    s->setBandWidth(BandWidthInfo_{0, 4000, 4000});
    s->setRtpWtiter(w);
    ASSERT_EQ(s->start(), android::OK);

    sockaddr_in rtpTo{};
    rtpTo.sin_family = AF_INET;
    rtpTo.sin_port = htons(peerRtp);
    rtpTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint16_t seq = 4711;
    uint32_t ts = 1234;
    bool sawOurSsrc = false;
    // A generous bound for the whole exchange; it ends as soon as two
    // round trips were measured.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < until && !(sawOurSsrc && s->rttSamples() >= 2)) {
        uint8_t pkt[12 + 32] = {0x80, 97};
        pkt[2] = uint8_t(seq >> 8); pkt[3] = uint8_t(seq);
        pkt[4] = uint8_t(ts >> 24); pkt[5] = uint8_t(ts >> 16); pkt[6] = uint8_t(ts >> 8); pkt[7] = uint8_t(ts);
        pkt[8] = uint8_t(kSsrc >> 24); pkt[9] = uint8_t(kSsrc >> 16); pkt[10] = uint8_t(kSsrc >> 8); pkt[11] = uint8_t(kSsrc);
        pkt[12] = 0xF0;
        sendto(rtp, pkt, sizeof pkt, 0, reinterpret_cast<sockaddr *>(&rtpTo), sizeof rtpTo);
        seq++;
        ts += 160;
        w->packets++;
        pollfd p{rtcp, POLLIN, 0};
        if (poll(&p, 1, 20) == 1) {
            uint8_t b[1500];
            const ssize_t n = recv(rtcp, b, sizeof b, 0);
            if (n > 0) {
                RtcpCompoundPacket c;
                std::vector<uint8_t> copy(b, b + n);
                if (c.ParseData(copy.data(), uint32_t(n)) == android::OK) {
                    c.GotoFirstPacket();
                    for (RtcpPacketRef q = c.GetNextPacket(); q != nullptr; q = c.GetNextPacket()) {
                        if (!q->IsValid() || (q->GetPacketType() != kRtcpRR && q->GetPacketType() != kRtcpSR))
                            continue;
                        RtcpReportPacket *r = static_cast<RtcpReportPacket *>(q.get());
                        for (uint32_t i = 0; i < r->GetReceptionReportCount(); i++)
                            if (r->GetSSRC(i) == kSsrc)
                                sawOurSsrc = true;
                    }
                }
                MediaBufferWrapper *m = new MediaBufferWrapper(size_t(n));
                memcpy(m->data(), b, size_t(n));
                m->set_range(0, size_t(n));
                m->add_ref();
                android::sp<android::AMessage> msg = new android::AMessage(0, feedId);
                msg->setPointer("buf", m);
                msg->post();
            }
        }
    }
    s->stop();
    looper->unregisterHandler(feedId);
    looper->stop();
    kill(gst, SIGTERM);
    waitpid(gst, nullptr, 0);
    close(rtp);
    close(rtcp);
    printf("rtt samples %u, min %.3f ms, max %.3f ms\n", s->rttSamples(), s->rttMin() * 1000.0 / 65536,
           s->rttMax() * 1000.0 / 65536);
    EXPECT_TRUE(sawOurSsrc);
    ASSERT_GE(s->rttSamples(), 1u);
    // RFC 3550 6.4.1: arrival - LSR - DLSR, in 1/65536 s, between what our
    // clock gave just before and just after the session read the report.
    EXPECT_EQ(feed->windows.load(), s->rttSamples());
    EXPECT_GE(s->rttMin(), feed->lowest.load());
    EXPECT_LE(s->rttMax(), feed->highest.load());
    EXPECT_LE(s->rttMin(), s->rttMax());
    EXPECT_GE(s->sentCount(), 1u);
}

}  // namespace
