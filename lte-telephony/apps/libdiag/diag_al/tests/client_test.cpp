// A client against a fake master under a private PLATFORM_ROOT.
#include <diag/diag_al.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <platform/clock.h>
#include <voss/voss.h>

#include <thread>

namespace {

std::atomic<int> g_command{0};
std::atomic<int> g_commandLength{-1};
void handler100(const uint8_t *p, uint32_t n) {
    g_commandLength = static_cast<int>(n);
    g_command = n ? p[0] : 1000;
}
const DiagCommandHandler kTable[] = {handler100};
const DiagProgram kProgram = {100, 100, kTable, 130, 110, 2, 3, 4, 5};

std::vector<uint8_t> receive(int fd, int timeoutMs = 5000) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return {};
    std::vector<uint8_t> buf(4096);
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

bool waitFor(const std::atomic<int> &v, int want) {
    for (int i = 0; i < 500 && v.load() != want; ++i) usleep(10000);
    return v.load() == want;
}

uint32_t le32(const std::vector<uint8_t> &v, size_t at) {
    return static_cast<uint32_t>(v[at]) | static_cast<uint32_t>(v[at + 1]) << 8 |
           static_cast<uint32_t>(v[at + 2]) << 16 | static_cast<uint32_t>(v[at + 3]) << 24;
}

}  // namespace

TEST(DiagClient, RegistersReceivesCommandsAndSendsReports) {
    char root[] = "/tmp/dgcXXXXXX";
    ASSERT_TRUE(mkdtemp(root));
    setenv("PLATFORM_ROOT", root, 1);
    chmod(root, 0755);
    std::string tmp = std::string(root) + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
    chmod(tmp.c_str(), 0777);
    set_process_tag();
    diagSetProgram(&kProgram);

    EXPECT_EQ(SendLocalMsg("x", 1), -1);  // no socket yet

    int master = socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un maddr = {};
    maddr.sun_family = AF_UNIX;
    std::snprintf(maddr.sun_path, sizeof maddr.sun_path, "%s/master_cmi_socket", tmp.c_str());
    ASSERT_EQ(bind(master, reinterpret_cast<sockaddr *>(&maddr), sizeof maddr), 0);

    // A socket file left by an earlier run.
    std::string clientPath = tmp + "/client_" + get_process_tag();
    int stale = open(clientPath.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(stale, 0);
    close(stale);

    ASSERT_EQ(diag_client_init(), 0);
    EXPECT_EQ(diag_client_init(), -1);  // already bound
    struct stat st;
    ASSERT_EQ(stat(clientPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    auto reg = receive(master);
    ASSERT_EQ(reg.size(), 44u);
    std::vector<uint8_t> head = {44, 0, 0, 0, 9, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(reg.begin(), reg.begin() + 16), head);
    EXPECT_EQ(le32(reg, 16), 1u);
    EXPECT_EQ(le32(reg, 20), 100u);
    EXPECT_EQ(le32(reg, 24), 100u);
    EXPECT_EQ(le32(reg, 28), 130u);
    EXPECT_EQ(le32(reg, 32), 110u);
    EXPECT_EQ(le32(reg, 36) | le32(reg, 40), 0u);

    struct sockaddr_un caddr = {};
    caddr.sun_family = AF_UNIX;
    std::snprintf(caddr.sun_path, sizeof caddr.sun_path, "%s", clientPath.c_str());
    auto sendToClient = [&](const std::vector<uint8_t> &d) {
        return sendto(master, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&caddr), sizeof caddr);
    };
    // Command 100 with a 14-byte payload, split 10 + 20.
    std::vector<uint8_t> cmd = {30, 0, 0, 0, 0x81, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 14; ++i) cmd.push_back(static_cast<uint8_t>(0x40 + i));
    ASSERT_EQ(sendToClient({cmd.begin(), cmd.begin() + 10}), 10);
    ASSERT_EQ(sendToClient({cmd.begin() + 10, cmd.end()}), 20);
    ASSERT_TRUE(waitFor(g_command, 0x40));
    EXPECT_EQ(g_commandLength.load(), 14);

    // A command from another uid is dropped by the peer check.
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0 && access("/usr/bin/python3", X_OK) == 0) {
        chmod(clientPath.c_str(), 0666);
        std::string script = "import socket;s=socket.socket(socket.AF_UNIX,socket.SOCK_DGRAM);s.sendto(bytes([16,0,0,0,"
                             "0x81,0,0,0,100,0,0,0,0,0,0,0]),'" + clientPath + "')";
        std::string cmdline = "/usr/bin/setpriv --reuid 4242 --regid 4242 --clear-groups /usr/bin/python3 -c \"" +
                              script + "\"";
        g_command = 0;
        ASSERT_EQ(std::system(cmdline.c_str()), 0);
        usleep(200000);
        EXPECT_EQ(g_command.load(), 0) << "a command from uid 4242 ran";
        // The master's own next command still arrives, and the stranger's never ran.
        std::vector<uint8_t> own = {17, 0, 0, 0, 0x81, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 7};
        ASSERT_EQ(sendToClient(own), 17);
        ASSERT_TRUE(waitFor(g_command, 7));
        EXPECT_EQ(g_commandLength.load(), 1);
    }

    // A trace goes to the master as one datagram.
    static const DiagTraceParam params[] = {{6, 1}};
    static const DiagTraceDescriptor d = {111, 112, 1, params};
    ASSERT_EQ(diagTraceGate(&d), 1);
    diagPrintf_Extend(diagTraceCurrent, "%u", 0x01020304u);
    auto report = receive(master);
    ASSERT_EQ(report.size(), 20u);
    EXPECT_EQ(report[4], 0x00);
    EXPECT_EQ(report[5], 0x80);
    EXPECT_EQ(le32(report, 16), 0x01020304u);
    close(master);
    unsetenv("PLATFORM_ROOT");
    std::system((std::string("rm -rf ") + root).c_str());
}

TEST(DiagClient, SendToMissingMasterFailsAtOnce) {
    // The client socket of the first test is bound; the master is gone.
    std::vector<uint8_t> x(16, 0);
    EXPECT_EQ(SendLocalMsg(x.data(), 16), -1);
}

// A full master queue: a report waits on the platform clock (bounded)
// instead of being lost; once a wait ran out, later sends do not wait
// again until one goes through.
TEST(DiagClient, FullMasterQueueIsWaitedForBoundedly) {
    char root[] = "/tmp/dgqXXXXXX";
    ASSERT_TRUE(mkdtemp(root));
    setenv("PLATFORM_ROOT", root, 1);
    const std::string tmp = std::string(root) + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
    const int master = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un maddr = {};
    maddr.sun_family = AF_UNIX;
    std::snprintf(maddr.sun_path, sizeof maddr.sun_path, "%s/master_cmi_socket", tmp.c_str());
    ASSERT_EQ(bind(master, reinterpret_cast<sockaddr *>(&maddr), sizeof maddr), 0);
    platform::test_clock_enable();
    std::vector<uint8_t> report(16, 0);
    report[0] = 16;
    // Fill the queue; the send that finds it full waits on the clock.
    int queued = 0;
    std::atomic<int> result{-2};
    std::thread blocked;
    for (; queued < 1000; ++queued) {
        blocked = std::thread([&] { result = SendLocalMsg(report.data(), 16); });
        // Either it went through, or it waits on the test clock.
        while (result.load() == -2 && platform::test_clock_waiters() == 0) usleep(100);
        if (result.load() == -2) break;
        EXPECT_EQ(result.load(), 16);
        blocked.join();
        result = -2;
    }
    ASSERT_LT(queued, 1000) << "the master's queue never filled";
    // Room again before the bound: the waiting report goes.
    platform::test_clock_advance_ms(DIAG_CLIENT_QUEUE_WAIT_MS / 2);
    EXPECT_EQ(result.load(), -2);
    ASSERT_EQ(receive(master).size(), 16u);
    while (result.load() == -2) platform::test_clock_advance_ms(1);
    blocked.join();
    EXPECT_EQ(result.load(), 16);
    // Full again and never drained: given up after the bound.
    result = -2;
    blocked = std::thread([&] { result = SendLocalMsg(report.data(), 16); });
    platform::test_clock_await_waiters(1);
    platform::test_clock_advance_ms(DIAG_CLIENT_QUEUE_WAIT_MS - 1);
    EXPECT_EQ(result.load(), -2);
    while (result.load() == -2) platform::test_clock_advance_ms(1);
    blocked.join();
    EXPECT_EQ(result.load(), 0);
    // The master is stuck: the next send makes only the quick tries.
    EXPECT_EQ(SendLocalMsg(report.data(), 16), 0);
    // Drained: sends go through and would wait again.
    while (!receive(master, 0).empty()) {
    }
    EXPECT_EQ(SendLocalMsg(report.data(), 16), 16);
    platform::test_clock_disable();
    close(master);
    unsetenv("PLATFORM_ROOT");
    std::system((std::string("rm -rf ") + root).c_str());
}
