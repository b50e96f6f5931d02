#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/SysSocket.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct Family {
    int af;
    const char *loopback;
    uint32_t len;
};

class SysSocketLoop : public ::testing::TestWithParam<Family> {};

// Two UDP sockets on the loopback exchange a datagram through the layer.
TEST_P(SysSocketLoop, SendAndReceive)
{
    const Family f = GetParam();
    int a = -1, b = -1;
    if (SysCreate(f.af, SOCK_DGRAM, 0, &a) != 0)
        GTEST_SKIP() << "no socket of family " << f.af << ": " << std::strerror(SysSocket_GetLastError());
    ASSERT_EQ(SysCreate(f.af, SOCK_DGRAM, 0, &b), 0);
    AddrInfo_ info;
    info.ip = f.loopback;
    info.rtpPort = 0;
    SOCKADDR_UNION_T addr;
    ASSERT_EQ(SysTranformToSocketAddr(info, addr), 0);
    EXPECT_EQ(addr.len, f.len);
    if (SysBind(b, &addr) != 0) {
        SysClose(&a);
        SysClose(&b);
        GTEST_SKIP() << "cannot bind " << f.loopback;
    }
    SOCKADDR_UNION_T bound;
    std::memset(&bound, 0, sizeof(bound));
    bound.len = sizeof(bound.addr);
    ASSERT_EQ(SysGetSockName(b, &bound), 0);
    EXPECT_EQ(bound.len, f.len);
    AddrInfo_ back;
    ASSERT_EQ(SysTranformToAddrInfo(bound, back), 0);
    EXPECT_STREQ(back.ip.c_str(), f.loopback);
    EXPECT_NE(back.rtpPort, 0);

    const char msg[] = "rtp!";
    int sent = -7;
    ASSERT_EQ(SysSendto(a, msg, 4, 0, &bound, &sent), 0);
    EXPECT_EQ(sent, 4);

    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(b, &rd);
    struct timeval tv = {5, 0};
    ASSERT_EQ(SysSelect(b + 1, &rd, nullptr, nullptr, &tv), 1);
    char buf[16];
    SOCKADDR_UNION_T from;
    std::memset(&from, 0, sizeof(from));
    int got = -7;
    ASSERT_EQ(SysRecvFrom(b, buf, sizeof(buf), 0, &from, &got), 0);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(std::memcmp(buf, msg, 4), 0);
    EXPECT_EQ(from.len, f.len);
    EXPECT_EQ(from.addr.sa.sa_family, f.af);

    SessionAddr_ session;
    std::memset(&session, 0, sizeof(session));
    ASSERT_EQ(SysGetSessionAddr(&from.addr.sa, &session), 0);
    EXPECT_NE(session.port, 0);
    EXPECT_EQ(session.family, 0);  // only the port is filled

    // Nothing more queued: a non-blocking read fails and reports -1.
    got = 7;
    EXPECT_EQ(SysRecvFrom(b, buf, sizeof(buf), MSG_DONTWAIT, &from, &got), -1);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(SysSocket_GetLastError(), EAGAIN);

    EXPECT_EQ(SysClose(&a), 0);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(SysClose(&b), 0);
}

INSTANTIATE_TEST_SUITE_P(Loopback, SysSocketLoop,
                         ::testing::Values(Family{AF_INET, "127.0.0.1", 16},
                                           Family{AF_INET6, "::1", 28}));

TEST(SysSocket, AddressConversions)
{
    const struct {
        const char *text;
        int32_t result;
        int family;
        uint32_t len;
    } rows[] = {{"127.0.0.1", 0, AF_INET, 16},  {"::1", 0, AF_INET6, 28},
                {"fe80::1:2", 0, AF_INET6, 28}, {"::ffff:10.0.0.1", 0, AF_INET6, 28},
                {"host", -1, 0, 0},             {"", -1, 0, 0},
                {"1.2.3", -1, 0, 0},            {"256.1.1.1", -1, 0, 0}};
    for (auto &r : rows) {
        AddrInfo_ in;
        in.ip = r.text;
        in.rtpPort = 4000;
        SOCKADDR_UNION_T out;
        std::memset(&out, 0x5a, sizeof(out));
        platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
        platform::log_capture_begin();
        EXPECT_EQ(SysTranformToSocketAddr(in, out), r.result) << r.text;
        auto lines = platform::log_capture_end();
        platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE);
        if (r.result == 0) {
            EXPECT_EQ(out.len, r.len) << r.text;
            EXPECT_EQ(out.addr.sa.sa_family, r.family) << r.text;
            const uint16_t port = r.family == AF_INET ? out.addr.in4.sin_port : out.addr.in6.sin6_port;
            EXPECT_EQ(ntohs(port), 4000);
            EXPECT_TRUE(lines.empty());
        } else {
            const unsigned char *p = reinterpret_cast<const unsigned char *>(&out);
            for (size_t i = 0; i < sizeof(out); i++)
                ASSERT_EQ(p[i], 0x5a) << r.text;  // untouched
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("E/RtpSession: func: ", 0), 0u);
            EXPECT_NE(lines[0].find("  Invalid netowrk address"), std::string::npos);
        }
    }

    SessionAddr_ s4 = {2, {192, 168, 1, 9}, 5060};
    SOCKADDR_UNION_T out;
    ASSERT_EQ(SysGetSocketAddr(&s4, &out), 0);
    EXPECT_EQ(out.len, 16u);
    EXPECT_EQ(ntohs(out.addr.in4.sin_port), 5060);
    char text[46];
    EXPECT_STREQ(SysInet_ntop4(&out.addr.in4.sin_addr, text, sizeof(text)), "192.168.1.9");
    SessionAddr_ s6 = {10, {0}, 1};
    s6.address[15] = 1;
    ASSERT_EQ(SysGetSocketAddr(&s6, &out), 0);
    EXPECT_EQ(out.len, 28u);
    EXPECT_STREQ(SysInet_ntop6(&out.addr.in6.sin6_addr, text, sizeof(text)), "::1");
    EXPECT_STREQ(SysInet_ntop(AF_INET6, &out.addr.in6.sin6_addr, text, sizeof(text)), "::1");
    EXPECT_EQ(SysInet_ntop6(&out.addr.in6.sin6_addr, text, 2), nullptr);
    SessionAddr_ bad = {1, {0}, 1};
    std::memset(&out, 0x11, sizeof(out));
    EXPECT_EQ(SysGetSocketAddr(&bad, &out), -1);
    EXPECT_EQ(out.len, 0x11111111u);

    uint8_t a4[4], a6[16];
    EXPECT_EQ(SysInet_pton4("10.1.2.3", a4), 1);
    EXPECT_EQ(a4[3], 3);
    EXPECT_EQ(SysInet_pton4("::1", a4), 0);
    EXPECT_EQ(SysInet_pton6("::1", a6), 1);
    EXPECT_EQ(SysInet_pton(AF_INET6, "10.1.2.3", a6), 0);

    struct sockaddr unknown;
    std::memset(&unknown, 0, sizeof(unknown));
    unknown.sa_family = AF_UNIX;
    SessionAddr_ sa;
    EXPECT_EQ(SysGetSessionAddr(&unknown, &sa), -1);
}

TEST(SysSocket, CloseOfMinusOneIsANoOp)
{
    int sock = -1;
    errno = 0;
    EXPECT_EQ(SysClose(&sock), 0);
    EXPECT_EQ(sock, -1);
    EXPECT_EQ(errno, 0);
    int fd = dup(0);
    ASSERT_GE(fd, 0);
    int copy = fd;
    EXPECT_EQ(SysClose(&copy), 0);
    EXPECT_EQ(copy, -1);
    copy = fd;  // already closed
    EXPECT_EQ(SysClose(&copy), -1);
    EXPECT_EQ(copy, fd);
}

}  // namespace
