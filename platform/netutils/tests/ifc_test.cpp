// ifc_* in a network namespace of the test's own with a tap "rndis0";
// iproute2's `ip` is the oracle for what the kernel holds.
#include <netutils/ifc.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace {

std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char b[512];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    pclose(p);
    return out;
}

class Ifc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return;
        ready_ = system("ip tuntap add dev rndis0 mode tap 2>/dev/null") == 0;
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "needs root, a network namespace and /dev/net/tun";
        ASSERT_EQ(ifc_init(), 0);
    }
    void TearDown() override { ifc_close(); }
    static bool ready_;
};
bool Ifc::ready_ = false;

TEST_F(Ifc, UpAddressMaskAndDownAsIpShowsThem) {
    EXPECT_EQ(ifc_up("rndis0"), 0);
    EXPECT_EQ(ifc_set_addr("rndis0", inet_addr("192.168.1.101")), 0);
    EXPECT_EQ(ifc_set_mask("rndis0", inet_addr("255.255.255.0")), 0);
    EXPECT_NE(run("ip -o -4 addr show dev rndis0").find("inet 192.168.1.101/24"), std::string::npos);
    EXPECT_NE(run("ip -o link show dev rndis0").find(",UP"), std::string::npos);
    EXPECT_EQ(ifc_down("rndis0"), 0);
    EXPECT_EQ(run("ip -o link show dev rndis0").find(",UP"), std::string::npos);
    EXPECT_NE(run("ip -o -4 addr show dev rndis0").find("inet 192.168.1.101/24"), std::string::npos);
}

TEST_F(Ifc, Ipv6AddressWithPrefixAddedAndRemoved) {
    EXPECT_EQ(ifc_add_address("rndis0", "2001::AAAA:FFFF:FFFF:0000", 64), 0);
    EXPECT_NE(run("ip -o -6 addr show dev rndis0").find("2001::aaaa:ffff:ffff:0/64"), std::string::npos);
    EXPECT_EQ(ifc_del_address("rndis0", "2001::AAAA:FFFF:FFFF:0000", 64), 0);
    EXPECT_EQ(run("ip -o -6 addr show dev rndis0").find("2001::aaaa"), std::string::npos);
    EXPECT_EQ(ifc_add_address("rndis0", "10.1.2.3", 8), 0);
    EXPECT_NE(run("ip -o -4 addr show dev rndis0").find("inet 10.1.2.3/8"), std::string::npos);
}

TEST_F(Ifc, BadArgumentsFailWithTheirCodes) {
    errno = 0;
    EXPECT_EQ(ifc_up("nosuch0"), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(ifc_up("a-name-of-sixteen"), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ifc_up(nullptr), -1);
    EXPECT_EQ(ifc_add_address("rndis0", "not-an-address", 24), -EINVAL);
    EXPECT_EQ(ifc_add_address("rndis0", "2001::1", 129), -EINVAL);
    EXPECT_EQ(ifc_add_address("rndis0", "10.0.0.1", 33), -EINVAL);
    EXPECT_EQ(ifc_add_address("nosuch0", "10.0.0.1", 8), -ENODEV);
    EXPECT_EQ(ifc_del_address("rndis0", "10.9.9.9", 8), -EADDRNOTAVAIL);
    ifc_close();
    EXPECT_EQ(ifc_set_addr("rndis0", 0), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
