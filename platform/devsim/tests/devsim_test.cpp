#include <devsim/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <voss/voss.h>

namespace {

using namespace devsim::testing;

TEST(Devsim, ADaemonUsesTtyAndSocketNodesIoctlsMemoryAndDoorbells)
{
    Launcher daemon;
    ASSERT_FALSE(daemon.root().empty());
    daemon.enter();
    PtyNode tty("/dev/ttyPROBE");
    SocketNode mem("/dev/cpmem");
    MemoryFile file("/dev/cpmem", 1 << 20);
    ASSERT_TRUE(tty.ok() && mem.ok() && file.ok());
    std::atomic<uint32_t> seen_request{0};  // written on the server's thread
    CtlServer ctl("/dev/cpmem", [&](uint32_t request, std::string *bytes, int *) {
        seen_request = request;
        // Argument first (value, pad, pointer), then the 9 pointed bytes.
        uint32_t v;
        std::memcpy(&v, bytes->data(), 4);
        v += 1;
        std::memcpy(bytes->data(), &v, 4);
        bytes->replace(bytes->size() - 9, 9, std::string("answered\0", 9));
        return 5;
    });
    ASSERT_TRUE(ctl.ok());
    { std::ofstream(daemon.root() + "/dev/cp_status") << "2\n"; }
    ASSERT_TRUE(file.write_at(0x8000, "first", 6));

    ASSERT_TRUE(daemon.start(DEVSIM_PROBE_PATH, {}));
    ASSERT_GE(mem.accept(20000), 0);
    EXPECT_EQ(tty.read(6, 20000), "hello\n");
    std::string msg;
    ASSERT_TRUE(mem.recv(&msg, 60000));
    EXPECT_EQ(msg, "ioctl 0 2 5 42 answered kept");
    EXPECT_EQ(ctl.calls(), 1);
    EXPECT_EQ(seen_request.load(), 0xC0000000u | (uint32_t(sizeof(void *) == 4 ? 12 : 16) << 16) | ('Z' << 8) | 0x10);
    ASSERT_TRUE(mem.recv(&msg, 60000));
    EXPECT_EQ(msg, "mapped first");

    for (int i = 1; i <= 3; ++i) {
        const std::string text = "bell-" + std::to_string(i);
        ASSERT_TRUE(file.write_at(0x8000, text.c_str(), text.size() + 1));
        ASSERT_TRUE(ring_doorbell(mem));
        ASSERT_TRUE(mem.recv(&msg, 60000));
        EXPECT_EQ(msg, "bell " + std::to_string(i) + " " + text);
        // One wake per doorbell: nothing more until the next one.
        EXPECT_FALSE(mem.recv(&msg, 100)) << msg;
    }
    EXPECT_EQ(daemon.wait(20000), 0);

    const std::vector<IoctlLine> log = read_ioctl_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].node, "/dev/ttyPROBE");
    EXPECT_EQ(log[0].request, 0x40045802u);
    EXPECT_EQ(log[0].arg_hex, "07000000");
    EXPECT_EQ(log[1].request, 0x6F27u);
    EXPECT_EQ(log[1].arg_hex, "00000000");
    unsetenv("PLATFORM_ROOT");
}

TEST(Devsim, UeventsReachEveryOpenSocketAndPropertiesAreSeeded)
{
    Launcher sandbox;
    sandbox.enter();
    const int a = open_uevent_socket(), b = open_uevent_socket();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(broadcast_uevent("change", "/devices/virtual/android_usb/android0",
                               {{"ACTION", "change"}, {"SUBSYSTEM", "android_usb"}, {"USB_STATE", "CONFIGURED"}}),
              2);
    for (int fd : {a, b}) {
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        ASSERT_GT(n, 0);
        int len = 0;
        const char *v = search_key("USB_STATE", buf, int(n), &len);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::string(v, size_t(len)), "CONFIGURED");
        EXPECT_STREQ(buf, "change@/devices/virtual/android_usb/android0");
        close(fd);
    }
    ASSERT_TRUE(seed_properties({{"test.voss.production_mode", "2"}, {"test.voss.dual_sim", "1"}}));
    EXPECT_EQ(InProduction_Mode(), 2);
    EXPECT_EQ(isDualSimSolution(), 1);
    unsetenv("PLATFORM_ROOT");
}

}  // namespace
