// kavren as a process: "/dev/ceh" served by the test, a fake diag master on
// "/tmp/master_cmi_socket", the outputs under the root.
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <devsim/testing.h>

#include "KavrenHandler.h"

namespace {

using Clock = std::chrono::steady_clock;
using devsim::testing::Launcher;
using devsim::testing::SocketNode;

std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
uint16_t get16(const std::string &s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class FakeMaster {
public:
    explicit FakeMaster(const std::string &root) : root_(root)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s/tmp/master_cmi_socket", root.c_str());
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        chmod(a.sun_path, 0666);
    }
    ~FakeMaster() { close(fd_); }
    struct Report {
        uint16_t first, second;
        std::string payload;
    };
    bool registered(int timeout_ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            std::string d;
            if (receive(&d, 100) && d.size() == 44 && d[4] == 9)
                return true;
        }
        return false;
    }
    std::vector<Report> ask(uint32_t id, const std::string &payload, size_t count = 1)
    {
        const std::string p = le32(uint32_t(16 + payload.size())) + std::string{'\x81', 0, 0, 0} + le32(id) + le32(0) +
                              payload;
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s/tmp/client_kavren", root_.c_str());
        sendto(fd_, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
        std::vector<Report> out;
        std::string d;
        while (out.size() < count && receive(&d, 3000))
            if (d.size() >= 16)
                out.push_back({get16(d, 8), get16(d, 10), d.substr(16)});
        return out;
    }

private:
    bool receive(std::string *d, int timeout_ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1)
            return false;
        char buf[4096];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 0)
            return false;
        d->assign(buf, size_t(n));
        return true;
    }
    std::string root_;
    int fd_ = -1;
};

class Daemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.enter();
        const std::string r = root_.root();
        ASSERT_EQ(std::system(("mkdir -p " + r + "/NVM " + r + "/data " + r + "/tmp " + r + "/dev && chmod 777 " + r +
                               "/tmp").c_str()),
                  0);
        master_ = std::make_unique<FakeMaster>(r);
    }
    bool start()
    {
        ceh_ = std::make_unique<SocketNode>("/dev/ceh");
        if (!root_.start(KAVREN_PATH, {"-L", "7", "-f", "/kavren.log"},
                         {{"NVM_ROOT_DIR", "/NVM"}, {"PLATFORM_PRIVS", "record"}}))
            return false;
        client_ = ceh_->accept(10000);
        return client_ >= 0 && master_->registered(10000);
    }
    void stop()
    {
        root_.stop(9, 5000);
        ceh_.reset();
    }
    std::string file(const std::string &path) { return slurp(root_.root() + path); }
    bool wait_for(const std::string &path, const std::string &text, int timeout_ms = 5000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (file(path).find(text) == std::string::npos) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    Launcher root_;
    std::unique_ptr<FakeMaster> master_;
    std::unique_ptr<SocketNode> ceh_;
    int client_ = -1;
};

TEST_F(Daemon, MessagesCommandsAndBootCounter)
{
    ASSERT_TRUE(start());
    const std::string up = root_.root() + "/NVM/kavren_up_times";
    ASSERT_TRUE(wait_for("/NVM/kavren_up_times", std::string("\1\0\0\0", 4)));
    EXPECT_NE(file("/privs.log").find("setuid 1000"), std::string::npos);

    // 3028 with 0 0 0, reported as the 60-byte record (module 10, id 3024).
    auto reps = master_->ask(3028, std::string(3, '\0'));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].first, 10);
    EXPECT_EQ(reps[0].second, 3024);
    ASSERT_GE(reps[0].payload.size(), 60u);
    const std::string rec = reps[0].payload.substr(reps[0].payload.size() - 60);
    EXPECT_EQ(rec.substr(0, 6), std::string("\0\0\0\0\1\1", 6));
    EXPECT_EQ(uint8_t(rec[6]), 5);
    // 3031 without a mapped load table.
    reps = master_->ask(3031, "");
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_EQ(reps[0].first, 14);
    EXPECT_EQ(reps[0].second, 3032);

    // Random messages (unknown ids, unterminated texts), then an AP crash
    // with reset-CP 0 through "/dev/ceh": still handled.
    srand(7);
    for (int i = 0; i < 20; ++i) {
        std::string junk(KAVREN_MESSAGE_SIZE, '\0');
        for (char &c : junk)
            c = char(rand());
        junk[0] = char(i % 6);  // every kind, and unknown ids
        junk[1] = junk[2] = junk[3] = 0;
        ASSERT_TRUE(ceh_->send(junk, client_));
    }
    KavrenMessage m;
    memset(&m, 0, sizeof m);
    m.msgId = KAVREN_AP_CRASH_MSG;
    strcpy(m.text2, "mirabex");
    ASSERT_TRUE(ceh_->send(std::string(reinterpret_cast<const char *>(&m), sizeof m), client_));
    EXPECT_TRUE(wait_for("/exec.log", "start\tmirabex\n"));
    EXPECT_TRUE(wait_for("/panic.log", "telephony process mirabex crash\n"));
    EXPECT_TRUE(wait_for("/data/rem.txt", "<TeleCrash>mirabex"));

    stop();
    ASSERT_TRUE(start());
    EXPECT_TRUE(wait_for("/NVM/kavren_up_times", std::string("\2\0\0\0", 4)));
    stop();
}

}  // namespace
