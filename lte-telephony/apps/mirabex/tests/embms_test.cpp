// eMBMS in a network namespace of the test's own with a tap "cpdnet7":
// iproute2's `ip` shows what mirabex did to the interface.
#include "daemon_common.h"

#include <sched.h>

using namespace mirabex_test;

namespace {

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char b[512];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0)
        out.append(b, n);
    pclose(p);
    return out;
}

bool enter_network_namespace()
{
    static int state = -1;
    if (state < 0)
        state = geteuid() == 0 && unshare(CLONE_NEWNET) == 0 &&
                system("ip link set lo up && ip tuntap add dev cpdnet7 mode tap") == 0;
    return state == 1;
}

std::string exchange(const std::string &line)
{
    const int fd = connect_socket("embmsd");
    if (fd < 0)
        return "<no connection>";
    (void)!write(fd, line.data(), line.size());
    std::string reply;
    eventually([&] {
        reply += read_some(fd, 4096, 50);
        return !reply.empty() && reply.back() == '\n';
    });
    close(fd);
    return reply;
}

using Embms = MirabexDaemon;

TEST_F(Embms, PreferenceBringsTheInterfaceUpAndDown)
{
    if (!enter_network_namespace())
        GTEST_SKIP() << "needs root, a network namespace and /dev/net/tun";
    start({"embmsd", "atil"});
    // Acted upon whatever the CP answered.
    cp(2).on("AT+EMBMS", "\r\nERROR\r\n");
    EXPECT_EQ(exchange("AT+EMBMS=\"MBMS_PREFERENCE\",1\r"), "ERROR\n");
    const std::string v4 = run("ip -o -4 addr show dev cpdnet7");
    EXPECT_NE(v4.find("inet 127.255.255.255/"), std::string::npos) << v4;
    const std::string v6 = run("ip -o -6 addr show dev cpdnet7");
    EXPECT_NE(v6.find("2001::aaaa:ffff:ffff:0/64"), std::string::npos) << v6;
    EXPECT_NE(run("ip -o link show dev cpdnet7").find(",UP"), std::string::npos);
    EXPECT_NE(read_file(devsim::testing::rooted("/properties")).find("net.embms.cid=7"), std::string::npos);
    const auto requests = ioctls_of("socket");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request, 0x89F3u);
    EXPECT_EQ(requests[0].arg_hex, hex(std::string("cpdnet7", 7)) + std::string(18, '0') + "07000000" +
                                       std::string(24, '0'));

    cp(2).on("AT+EMBMS", "\r\nOK\r\n");
    EXPECT_EQ(exchange("AT+EMBMS=\"MBMS_PREFERENCE\",0\r"), "OK\n");
    EXPECT_EQ(run("ip -o link show dev cpdnet7").find(",UP"), std::string::npos);
    EXPECT_EQ(run("ip -o -4 addr show dev cpdnet7").find("127.255.255.255"), std::string::npos);
    EXPECT_EQ(ioctls_of("socket").size(), 1u);

    // Without the word in quotes: nothing but the log line.
    EXPECT_EQ(exchange("AT+EMBMS=MBMS_PREFERENCE,1\r"), "OK\n");
    EXPECT_EQ(run("ip -o link show dev cpdnet7").find(",UP"), std::string::npos);
    EXPECT_TRUE(wait_log("processSpecialAT: handler for AT command contains \"AT+EMBMS=MBMS_PREFERENCE,1\" not found"));
}

TEST_F(Embms, MissingInterfaceIsReported)
{
    if (!enter_network_namespace())
        GTEST_SKIP() << "needs root, a network namespace and /dev/net/tun";
    root_.enter();
    devsim::testing::seed_properties({{"net.embms.cid", "9"}});
    start({"embmsd", "atil"});
    EXPECT_EQ(exchange("AT+EMBMS=\"MBMS_PREFERENCE\",1\r"), "OK\n");
    EXPECT_TRUE(wait_log("fail to bring up cpdnet9"));
    EXPECT_TRUE(wait_log("processSpeicalAT return error 1"));
    EXPECT_TRUE(ioctls_of("socket").empty());
}

}  // namespace
