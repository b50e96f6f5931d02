// The UART hand-over: AT+MODECHAN against a fake diag master, and the AP/CP
// route on the two logical-UART platforms and the physical switch.
#include "ferrid_fixture.h"

#include <platform/sandbox.h>

#include <cstdio>
#include <sys/un.h>

namespace {

using namespace ferrid_testing;
using drpath::testing::read_file;
using drpath::testing::show;
using drpath::testing::write_file;

// The master's side of the AT switch: a datagram socket at the master's
// path.
struct FakeMaster {
    FakeMaster()
    {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        socklen_t length;
        if (fd < 0 || sandbox_unix_address("/tmp/master_cmi_socket", &address, &length) != 0)
            return;
        unlink(address.sun_path);
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~FakeMaster()
    {
        if (fd >= 0)
            close(fd);
    }
    // The next datagram within timeout_ms ("" when none); its sender kept.
    std::string take(int timeout_ms = 30000)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return "";
        char buffer[4096];
        sender_length = sizeof(sender);
        const ssize_t n =
            recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&sender), &sender_length);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }
    bool send(const std::string &bytes)
    {
        return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&sender), sender_length) ==
               ssize_t(bytes.size());
    }
    int fd = -1;
    sockaddr_un sender{};
    socklen_t sender_length = 0;
};

std::string back_switch(uint8_t sap, uint8_t service)
{
    std::string message(16, '\0');
    message[0] = 16;
    message[4] = char(sap);
    message[5] = char(service);
    return message;
}

const std::string kModechan = "\r\n+MODECHAN:0,OK\r\n\r\nOK\r\n";

TEST_F(Ferrid, ModechanHandsTheUartToDiagAndTakesItBack)
{
    mkdir((root + "/tmp").c_str(), 0755);
    FakeMaster master;
    ASSERT_GE(master.fd, 0);
    start();
    jig_send("AT+MODECHAN\r");
    EXPECT_EQ(show(jig_take(24)), show(kModechan));
    const std::string registration = master.take();
    std::string expected(44, '\0');
    expected[0] = 44;
    expected[4] = 9;
    expected[5] = 0x30;
    expected[16] = 1;
    for (int word = 0; word < 4; ++word)
        expected.replace(size_t(20 + 4 * word), 4, "\xff\xff\xff\x7f", 4);
    EXPECT_EQ(hex(registration), hex(expected));
    const std::string switched = master.take();
    EXPECT_EQ(hex(switched), "1400000009940000000000000000000001000000");
    EXPECT_NE(std::string(master.sender.sun_path).find("/tmp/client_"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return logged("Switching to Diag from ATcmd"); }));

    // Another SAP or service is not the switch-back.
    ASSERT_TRUE(master.send(back_switch(0x81, 0x94)));
    ASSERT_TRUE(master.send(back_switch(0x80, 0x93)));
    EXPECT_EQ(jig->read(1, 900), "");
    EXPECT_FALSE(logged("sockfd = "));

    // The switch-back: the UART reopens, the loop is woken, the answer is
    // written again and lines are served.
    ASSERT_TRUE(master.send(back_switch(0x80, 0x94)));
    EXPECT_EQ(show(jig_take(24, 30000)), show(kModechan));
    EXPECT_TRUE(eventually([&] { return logged("InitSocketMessageHandler(): FERRIDWakeUp"); }));
    EXPECT_TRUE(logged("InitSocketMessageHandler(): UART, id(3)", 2));
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));

    // A second AT+MODECHAN keeps the first socket: no new registration.
    jig_send("AT+MODECHAN\r");
    EXPECT_EQ(show(jig_take(24)), show(kModechan));
    EXPECT_EQ(hex(master.take()), "1400000009940000000000000000000001000000");
    EXPECT_TRUE(eventually([&] { return logged("DIAG EXT Already bound"); }));
    ASSERT_TRUE(master.send(back_switch(0x80, 0x94)));
    EXPECT_EQ(show(jig_take(24, 30000)), show(kModechan));
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
}

TEST_F(Ferrid, ModechanWithoutAMasterKeepsTheUart)
{
    start();
    jig_send("AT+MODECHAN\r");
    ASSERT_TRUE(eventually([&] { return logged("diag master is not reachable"); }));
    EXPECT_EQ(jig->read(1, 300), "");
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
}

// A logical-UART module on "FERRIDClient" (VNTA) that ferrid connects to.
struct RmcServer {
    RmcServer() : listen_fd(socket_local_server("FERRIDClient", ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM)) {}
    ~RmcServer()
    {
        if (fd >= 0)
            close(fd);
        if (listen_fd >= 0)
            close(listen_fd);
    }
    bool accept_one(int timeout_ms = 5000)
    {
        pollfd p{listen_fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return false;
        fd = accept(listen_fd, nullptr, nullptr);
        return fd >= 0;
    }
    int listen_fd;
    int fd = -1;
};

std::string take_from(int fd, size_t size, int timeout_ms = 5000)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < size) {
        const int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char buffer[512];
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        got.append(buffer, size_t(n));
    }
    return got;
}

TEST_F(Ferrid, CpuartOnAVntaPlatform)
{
    RmcServer rmc;
    ASSERT_GE(rmc.listen_fd, 0);
    start("ro.factory.vnta_uart=1\n");
    ASSERT_TRUE(rmc.accept_one());
    auto send = connect("FactoryClientSend");
    ASSERT_TRUE(send->send("+cpuart"));
    EXPECT_EQ(take_from(rmc.fd, 18), "+CPUART:/dev/ttyS1");
    EXPECT_TRUE(eventually([&] { return read_file(root + "/data/misc/radio/uart.txt") == "CP"; }));
    // The module gives the UART back: reopened, and the MODECHAN answer.
    ASSERT_EQ(::send(rmc.fd, "+CPUART_RELEASED_FROM_PGM", 25, 0), 25);
    EXPECT_EQ(show(jig_take(24)), show(kModechan));
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
    ASSERT_TRUE(send->send("+APUART"));
    EXPECT_EQ(take_from(rmc.fd, 7), "+APUART");
    EXPECT_TRUE(eventually([&] { return read_file(root + "/data/misc/radio/uart.txt") == "AP"; }));
    ASSERT_EQ(::send(rmc.fd, "+SOMETHING", 10, 0), 10);
    EXPECT_TRUE(eventually([&] { return logged("Failed HandleDiagRequest : Request is +SOMETHING"); }));
}

// The six-byte acknowledgement is an HDLC frame: F6 24 00, CRC-16/X.25 low
// byte first, 7E; the CRC as python3-crcmod computes it.
TEST_F(Ferrid, CpuartOnAnOstaraPlatform)
{
    const std::string crc = python(
        "import crcmod.predefined as p; c = p.mkCrcFun('x-25')(bytes([0xF6, 0x24, 0x00])); "
        "print('%02x%02x' % (c & 255, c >> 8))");
    ASSERT_EQ(crc, "72d8\n");
    write_file(root + "/sys/power/wake_unlock", "");
    start("ro.factory.ostara_uart=1\n");
    auto module = connect("DiagApp");
    auto send = connect("FactoryClientSend");
    ASSERT_TRUE(send->send("+CPUART"));
    EXPECT_EQ(module->take(18), "+CPUART:/dev/ttyS1");
    EXPECT_TRUE(eventually([&] { return read_file(root + "/data/misc/radio/uart.txt") == "CP"; }));
    ASSERT_TRUE(module->send("+CPUART_RELEASED_FROM_PGM"));
    EXPECT_EQ(hex(jig_take(6)), "f62400" + crc.substr(0, 4) + "7e");
    // The next reply releases the diag wake lock.
    EXPECT_EQ(read_file(root + "/sys/power/wake_unlock"), "");
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
    EXPECT_TRUE(eventually([&] { return read_file(root + "/sys/power/wake_unlock") == "diag_wakelock"; }));

    // "+CPUART_RELEASED": reopened, the lock released at once.
    write_file(root + "/sys/power/wake_unlock", "");
    ASSERT_TRUE(send->send("+CPUART"));
    EXPECT_EQ(module->take(18), "+CPUART:/dev/ttyS1");
    ASSERT_TRUE(module->send("+CPUART_RELEASED"));
    EXPECT_TRUE(eventually([&] { return read_file(root + "/sys/power/wake_unlock") == "diag_wakelock"; }));
    ASSERT_TRUE(eventually([&] { return logged("InitSocketMessageHandler(): UART, id(3)", 3); }));
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
    ASSERT_TRUE(send->send("+apuart"));
    EXPECT_EQ(module->take(7), "+apuart");
    EXPECT_TRUE(eventually([&] { return read_file(root + "/data/misc/radio/uart.txt") == "AP"; }));
}

TEST_F(Ferrid, CpuartWithThePhysicalSwitch)
{
    write_file(root + "/sys/class/qnf/switch/uart_sel", "AP");
    start("ro.factory.switch_uart=1\n");
    auto send = connect("FactoryClientSend");
    ASSERT_TRUE(send->send("+CPUART"));
    EXPECT_TRUE(eventually([&] { return read_file(root + "/sys/class/qnf/switch/uart_sel") == "CP"; }));
    EXPECT_TRUE(eventually([&] { return read_file(root + "/data/misc/radio/uart.txt") == "CP"; }));
    EXPECT_FALSE(logged("There was no logical_diag_module"));
    // ferrid keeps its descriptor.
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
    ASSERT_TRUE(send->send("+APUART"));
    EXPECT_TRUE(eventually([&] { return read_file(root + "/sys/class/qnf/switch/uart_sel") == "AP"; }));
    // UART_SWITCH from the RIL: the switch to AP and the MODECHAN answer.
    write_file(root + "/sys/class/qnf/switch/uart_sel", "CP");
    ASSERT_TRUE(rild->control("unsol 11020 " + hex("UART_SWITCH")));
    EXPECT_EQ(show(jig_take(24)), show(kModechan));
    EXPECT_TRUE(eventually([&] { return read_file(root + "/sys/class/qnf/switch/uart_sel") == "AP"; }));
}

// In CP mode the UART stays closed at start; the Ostara module's connection
// routes it to the CP, its release text brings it back.
TEST_F(Ferrid, AStoredCpModeRoutesTheUartWhenTheModuleConnects)
{
    write_file(root + "/data/misc/radio/uart.txt", "CP");
    start("ro.factory.ostara_uart=1\n", true, false);
    EXPECT_TRUE(logged("IsUartUsingAP is CP"));
    EXPECT_TRUE(logged("Failed WriteToUart : GetSocketClientFd return value error."));
    auto module = connect("DiagApp");
    EXPECT_EQ(module->take(18), "+CPUART:/dev/ttyS1");
    ASSERT_TRUE(module->send("+CPUART_RELEASED"));
    ASSERT_TRUE(eventually([&] { return logged("InitSocketMessageHandler(): UART, id(3)"); }));
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
}

// On VNTA platforms the same happens right after ferrid connects to the
// module at start.
TEST_F(Ferrid, AStoredCpModeRoutesTheUartAtStartOnVnta)
{
    write_file(root + "/data/misc/radio/uart.txt", "CP");
    RmcServer rmc;
    ASSERT_GE(rmc.listen_fd, 0);
    start("ro.factory.vnta_uart=1\n", true, false);
    ASSERT_TRUE(rmc.accept_one());
    EXPECT_EQ(take_from(rmc.fd, 18), "+CPUART:/dev/ttyS1");
}

TEST_F(Ferrid, CpuartWithoutAModule)
{
    start("ro.factory.ostara_uart=1\n");
    auto send = connect("FactoryClientSend");
    ASSERT_TRUE(send->send("+CPUART"));
    EXPECT_TRUE(eventually([&] { return logged("There was no logical_diag_module. so do not change uart path"); }));
    EXPECT_TRUE(eventually([&] { return read_file(root + "/data/misc/radio/uart.txt") == "CP"; }));
}

}  // namespace
