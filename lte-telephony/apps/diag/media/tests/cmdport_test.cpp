// The text command port in process: its event-loop handlers run in passes,
// its time-outs on the platform's test clock.
#include <diagmedia/cmdport.h>
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

void echoCommand(int fd, const char *command, const char *) { diagCmdPortSendReply(fd, "SUCCESS", command); }

class CmdPort : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/cmdpXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
        sandbox_mkdir("/tmp", 0755);
        platform::test_clock_enable();
        const DiagCmdPortSpec spec = {"/tmp/TEST_CMD_SOCKET", echoCommand};
        ASSERT_EQ(diagCmdPortOpen(&spec), 0);
    }
    void TearDown() override {
        for (int fd : clients_) close(fd);
        diagCmdPortCloseAll();
        platform::test_clock_disable();
        unsetenv("PLATFORM_ROOT");
        system(("rm -rf " + root_).c_str());
    }
    int connectClient() {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s/tmp/TEST_CMD_SOCKET", root_.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        clients_.push_back(fd);
        pump();
        return fd;
    }
    void pump() {
        for (int i = 0; i < 20; ++i) utlEventLoop(0);
    }
    void say(int fd, const std::string &bytes) {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        pump();
    }
    // What the client has been sent so far ("" for nothing, "EOF" when closed).
    std::string replies(int fd) {
        pump();
        std::string out;
        char b[1024];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) break;
            const ssize_t n = recv(fd, b, sizeof b, 0);
            if (n == 0) return out + "EOF";
            if (n < 0) break;
            out.append(b, static_cast<size_t>(n));
        }
        return out;
    }
    std::string root_;
    std::vector<int> clients_;
};

const std::string kSuccess("SUCCESS", 7);
std::string reply(const std::string &text) { return text + '\0'; }

TEST_F(CmdPort, CommandsAcrossReadsAndOverLongOrUnterminatedOnes) {
    const int a = connectClient();
    const int b = connectClient();
    // Split over two reads: one command.
    say(a, "print ");
    EXPECT_EQ(replies(a), "");
    say(a, std::string("active\0", 7));
    EXPECT_EQ(replies(a), reply("SUCCESS print"));
    // 3000 bytes without a NUL: answered once; the rest up to its NUL is
    // part of it, the next command is served.
    say(a, std::string(3000, 'x'));
    EXPECT_EQ(replies(a), reply("INVALID"));
    say(b, std::string("status\0", 7));
    EXPECT_EQ(replies(b), reply("SUCCESS status")) << "a second client is served meanwhile";
    say(a, std::string("yy\0next\0", 8));
    EXPECT_EQ(replies(a), reply("SUCCESS next"));
    // A command of 511 bytes is one; 512 is too long.
    say(a, std::string(511, 'c') + '\0');
    EXPECT_EQ(replies(a), reply("SUCCESS " + std::string(119, 'c')));  // the reply's 127-byte cap
    say(a, std::string(512, 'd') + '\0');
    EXPECT_EQ(replies(a), reply("INVALID"));
    // No NUL at all: answered once its time has passed on the clock.
    say(a, "stop");
    platform::test_clock_advance_ms(DIAG_CMDPORT_PARTIAL_MS - 1);
    diagCmdPortExpire();
    EXPECT_EQ(replies(a), "");
    platform::test_clock_advance_ms(1);
    diagCmdPortExpire();
    EXPECT_EQ(replies(a), reply("INVALID"));
    say(a, std::string("again\0", 6));
    EXPECT_EQ(replies(a), reply("SUCCESS again"));
    // An over-long command whose NUL never comes: after its time the
    // stream starts afresh.
    say(a, std::string(600, 'z'));
    EXPECT_EQ(replies(a), reply("INVALID"));
    platform::test_clock_advance_ms(DIAG_CMDPORT_PARTIAL_MS);
    diagCmdPortExpire();
    say(a, std::string("fresh\0", 6));
    EXPECT_EQ(replies(a), reply("SUCCESS fresh"));
}

TEST_F(CmdPort, IdleClientsAreClosedSoTheNextToolGetsIn) {
    std::vector<int> idle;
    for (int i = 0; i < DIAG_CMDPORT_CLIENTS; ++i) idle.push_back(connectClient());
    EXPECT_EQ(diagCmdPortClients(), DIAG_CMDPORT_CLIENTS);
    const int eleventh = connectClient();
    EXPECT_EQ(replies(eleventh), "EOF") << "no free slot";
    // One of them keeps talking: it stays.
    platform::test_clock_advance_ms(DIAG_CMDPORT_IDLE_MS - 1000);
    say(idle[0], std::string("status\0", 7));
    EXPECT_EQ(replies(idle[0]), reply("SUCCESS status"));
    platform::test_clock_advance_ms(1000);
    diagCmdPortExpire();
    EXPECT_EQ(diagCmdPortClients(), 1);
    for (size_t i = 1; i < idle.size(); ++i) EXPECT_EQ(replies(idle[i]), "EOF") << i;
    const int next = connectClient();
    say(next, std::string("status\0", 7));
    EXPECT_EQ(replies(next), reply("SUCCESS status"));
    EXPECT_EQ(replies(idle[0]), "");
}

TEST_F(CmdPort, SocketIsNotWorldWritable) {
    struct stat st{};
    ASSERT_EQ(stat((root_ + "/tmp/TEST_CMD_SOCKET").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, 1007u);
}

}  // namespace
