// smdbridge as a process: PLATFORM_ROOT=$R smdbridge in $R, against the
// router fake, the CP AT port as a pty the test holds, and fake_rild.py.
#include "fake_rild.h"
#include "router_fake.h"
#include "smdbridge.h"

#include <devsim/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using drpath::testing::eventually;
using drpath::testing::read_file;
using drpath::testing::RouterFake;
using drpath::testing::show;
using drpath::testing::write_file;
using rilclient::testing::FakeRild;

const char kGovernor[] = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";

std::string hex(const std::string &bytes)
{
    std::string text;
    char two[3];
    for (unsigned char c : bytes) {
        snprintf(two, sizeof(two), "%02x", c);
        text += two;
    }
    return text;
}

// The SmdOemBroadcastRequest for a text.
std::string broadcast(const std::string &text)
{
    const size_t total = 4 + text.size() + 1;
    return std::string{char(23), char(0), char(total >> 8), char(total & 0xFF)} + text + std::string(1, '\0');
}

struct Smdbridge : ::testing::Test {
    void SetUp() override
    {
        ASSERT_FALSE(launcher.root().empty());
        launcher.enter();
        root = launcher.root();
        router = std::make_unique<RouterFake>(root);
        ASSERT_TRUE(router->ok());
        port = std::make_unique<devsim::testing::PtyNode>("/dev/mdmc_atprod0");
        ASSERT_TRUE(port->ok());
        write_file(root + kGovernor, "ondemand\n");
        rild = std::make_unique<FakeRild>(root);
        ASSERT_TRUE(rild->expect("ready"));
        launcher.set_directory(root);
        launcher.set_stderr(root + "/stderr.log");
        ASSERT_TRUE(launcher.start(SMDBRIDGE_PATH, {}, {{"PLATFORM_PRIVS", "record"}}));
        ASSERT_TRUE(router->wait_connections(1));
        ASSERT_TRUE(rild->expect("connected 1"));
        ASSERT_TRUE(eventually([&] { return logged("[dr_smd_ril_init] successful"); }));
    }
    void TearDown() override
    {
        launcher.stop(SIGKILL);
        rild.reset();
        port.reset();
        unsetenv("PLATFORM_ROOT");
    }
    bool logged(const std::string &text, size_t times = 1)
    {
        const std::string log = read_file(root + "/stderr.log");
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count >= times;
    }
    // Everything that reaches the CP side, until size bytes have come.
    std::string at_port(size_t size, int timeout_ms = drpath::testing::kPatienceMs)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < size && std::chrono::steady_clock::now() < end)
            got += port->read(size - got.size(), 100);
        return got;
    }

    devsim::testing::Launcher launcher;
    std::string root;
    std::unique_ptr<RouterFake> router;
    std::unique_ptr<devsim::testing::PtyNode> port;
    std::unique_ptr<FakeRild> rild;
};

TEST_F(Smdbridge, DeclinedRowsAndTheBridge)
{
    // Every row of the decline table, and a few variants of them.
    std::vector<std::string> declined;
    for (size_t i = 0; i < smdbridge::kSmdAtTableSize; ++i)
        declined.push_back(std::string(smdbridge::kSmdAtTable[i].command) + "\r");
    declined.insert(declined.end(), {"at+gmm\r", "AT+SVCIFPGM=1,2\r", "\r\nAT+GMM\r", "AT+FACTORST=0,0\r",
                                     "AT+SYNCML=MOBEXSTART\r", "AT+CIMI?\r"});
    for (const std::string &unit : declined) {
        ASSERT_TRUE(router->send(unit));
        EXPECT_EQ(router->take(2), "NA") << show(unit);
    }
    EXPECT_EQ(port->read(100, 200), "");  // none of them reached the CP

    // Everything else reaches the port unchanged.
    const std::vector<std::string> forwarded = {"AT+CGMM\r", "\r", "A", "\r\n", "AT+GM\r", "ATD*99#\r",
                                                std::string("AT\x00\xff+X\r", 7), "\r\nAT+CSQ\r"};
    for (const std::string &unit : forwarded) {
        ASSERT_TRUE(router->send(unit));
        EXPECT_EQ(show(at_port(unit.size())), show(unit));
    }
    EXPECT_EQ(router->answered(), "");
    // CP output comes back as it arrives, byte for byte.
    const std::string output("\r\n+CGMM: Q100\r\n\r\nOK\r\n\x00\x7f", 23);
    ASSERT_TRUE(port->write(output));
    EXPECT_EQ(show(router->take(output.size())), show(output));

    // Privileges recorded, not taken.
    EXPECT_EQ(read_file(root + "/privs.log"), "prctl 8 1\nsetuid 1000\ncapset 0x19980330 0 0x603002 0x603002 0x0\n");
}

TEST_F(Smdbridge, ThePortClosedByTheCpIsReopenedByTheNextUnit)
{
    ASSERT_TRUE(router->send("AT+CSQ\r"));
    EXPECT_EQ(at_port(7), "AT+CSQ\r");
    port.reset();  // the CP side goes: the reader ends
    ASSERT_TRUE(eventually([&] { return logged("modem monitoring thread terminates"); }));
    // (the pty's hang-up reads as the end of data or as EIO: either ends
    // the first reader; only the next one's errors are counted)
    const size_t before = read_file(root + "/stderr.log").size();
    // A port whose reads keep failing (EIO at every read of an unmapped
    // address) ends its reader after one error instead of spinning.
    ASSERT_EQ(symlink("/proc/self/mem", (root + "/dev/mdmc_atprod0").c_str()), 0);
    ASSERT_TRUE(router->send("AT\r"));
    // The second reader has ended: what it logged is all it will log.
    ASSERT_TRUE(eventually([&] { return logged("modem monitoring thread terminates", 2); }));
    const std::string log = read_file(root + "/stderr.log").substr(before);
    size_t failures = 0;
    for (size_t at = log.find("Read failed"); at != std::string::npos; at = log.find("Read failed", at + 1))
        ++failures;
    EXPECT_EQ(failures, 1u);
    unlink((root + "/dev/mdmc_atprod0").c_str());
    port = std::make_unique<devsim::testing::PtyNode>("/dev/mdmc_atprod0");
    ASSERT_TRUE(port->ok());
    ASSERT_TRUE(router->send("AT+COPS?\r"));
    EXPECT_EQ(at_port(9), "AT+COPS?\r");
    ASSERT_TRUE(port->write("+COPS: 0\r\n"));  // read by a new reader
    EXPECT_EQ(router->take(10), "+COPS: 0\r\n");
}

// (The loop's timing, at once after an end and after the retry delay
// otherwise, is drpath_tests' on the test clock.)
TEST_F(Smdbridge, RouterGoingAwayIsReconnected)
{
    router->drop();
    ASSERT_TRUE(router->wait_connections(2));
    EXPECT_TRUE(logged("E/SMD: The connection is closed by peer"));
    router->stop_listening();
    router->drop();
    ASSERT_TRUE(port->write("lost\r\n"));  // no router: reported and lost
    ASSERT_TRUE(eventually([&] { return logged("send to pcsync failed"); }));
    // Retried while the router is away, and connected once it is back.
    ASSERT_TRUE(eventually([&] { return logged("connect error", 2); }));
    ASSERT_TRUE(router->listen_again());
    ASSERT_TRUE(router->wait_connections(3));
    ASSERT_TRUE(router->send("AT+GMM\r"));
    EXPECT_EQ(router->take(2), "NA");
}

TEST_F(Smdbridge, DialUpReportsAndRilErrors)
{
    const std::string connected = broadcast("broadcast -a android.net.action.DUN_CONNECTED");
    const std::string disconnected = broadcast("broadcast -a android.net.action.DUN_DISCONNECTED");
    ASSERT_EQ(connected.size(), 50u);
    EXPECT_EQ(hex(connected.substr(0, 4)), "17000032");

    // Power reports while DUN is down are ignored.
    ASSERT_TRUE(rild->control("unsol 11012 00000000"));
    ASSERT_TRUE(eventually([&] { return logged("DUN is not up so neglect"); }));
    ASSERT_TRUE(rild->control("unsol 11004 01000000"));
    ASSERT_TRUE(eventually([&] { return read_file(root + kGovernor) == "performance\n"; }));
    EXPECT_EQ(rild->log(), std::vector<std::string>{hex(connected)});
    ASSERT_TRUE(rild->control("unsol 11012 00000000"));
    ASSERT_TRUE(eventually([&] { return logged("Received Suspend Event"); }));
    ASSERT_TRUE(rild->control("unsol 11011 0400000001000000"));
    ASSERT_TRUE(eventually([&] { return logged("DSR pinstatus is ON"); }));
    ASSERT_TRUE(rild->control("unsol 11004 01000000"));  // twice: announced twice
    ASSERT_TRUE(eventually([&] { return rild->log().size() == 2; }));
    ASSERT_TRUE(rild->control("unsol 11004 00000000"));
    ASSERT_TRUE(eventually([&] { return read_file(root + kGovernor) == "conservative\n"; }));
    EXPECT_EQ(rild->log(), (std::vector<std::string>{hex(connected), hex(connected), hex(disconnected)}));
    // A refused announcement leaves the governor alone.
    ASSERT_TRUE(rild->control("result 2"));
    ASSERT_TRUE(rild->control("unsol 11004 01000000"));
    ASSERT_TRUE(eventually([&] { return logged("InvokeOemRequestHookRaw broadcast fail 2"); }));
    EXPECT_EQ(read_file(root + kGovernor), "conservative\n");
    // A short report is read as zeros, never past its end.
    ASSERT_TRUE(rild->control("unsol 11004 01"));
    ASSERT_TRUE(eventually([&] { return rild->log().size() == 5; }));
    EXPECT_EQ(rild->log().back(), hex(disconnected));

    // Error 7 is ignored; error 4 tears the client down and sets it up again.
    ASSERT_TRUE(rild->control("error 7"));
    ASSERT_TRUE(rild->control("error 4"));
    // (The fake may see the new connection before the old one's end.)
    ASSERT_TRUE(rild->expect("closed"));
    ASSERT_TRUE(eventually([&] { return logged("[dr_smd_ril_init] successful", 2); }));
    EXPECT_TRUE(logged("[dr_smd_ril_deinit] successful"));
    EXPECT_FALSE(logged("[dr_smd_ril_deinit] successful", 2));
    ASSERT_TRUE(rild->control("unsol 11004 01000000"));  // the new client hears reports
    ASSERT_TRUE(eventually([&] { return rild->log().size() == 6; }));
    ASSERT_TRUE(eventually([&] { return read_file(root + kGovernor) == "performance\n"; }));
}

}  // namespace
