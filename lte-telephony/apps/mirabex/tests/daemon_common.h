// mirabex as a process: the sockets init would create, passed in
// ANDROID_SOCKET_<name>; the simulated CP on the channel ptys; clients of
// both kinds.
#ifndef MIRABEX_TESTS_DAEMON_COMMON_H
#define MIRABEX_TESTS_DAEMON_COMMON_H

#include "jig.h"

#include <devsim/testing.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace mirabex_test {

inline std::string socket_path(const std::string &name)
{
    return devsim::testing::rooted("/dev/socket/" + name);
}

// A bound, not yet listening stream socket, inherited by the daemon.
inline int init_socket(const std::string &name)
{
    const std::string path = socket_path(name);
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

inline int connect_socket(const std::string &name)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_path(name).c_str());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// Bytes that arrive within timeout_ms (stops early once want bytes came,
// or at end of stream, which sets *ended).
inline std::string read_some(int fd, size_t want, int timeout_ms, bool *ended = nullptr)
{
    std::string out;
    if (ended)
        *ended = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < want) {
        const int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char b[4096];
        const ssize_t n = read(fd, b, std::min(sizeof b, want - out.size()));
        if (n <= 0) {
            if (ended)
                *ended = true;
            break;
        }
        out.append(b, size_t(n));
    }
    return out;
}

// A String16 as the Parcel wire form.
inline std::string s16(const std::string &ascii)
{
    std::string out;
    const uint32_t n = uint32_t(ascii.size());
    out.append(reinterpret_cast<const char *>(&n), 4);
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    out.append(2, '\0');
    while (out.size() % 4)
        out += '\0';
    return out;
}

inline std::string i32(int32_t v)
{
    return std::string(reinterpret_cast<const char *>(&v), 4);
}

inline std::string framed(const std::string &payload)
{
    const uint32_t n = uint32_t(payload.size());
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + payload;
}

inline std::string request(int32_t no, int32_t type, const std::string &command, const std::string &prefix)
{
    return framed(i32(no) + i32(type) + i32(0) + s16(command) + s16(prefix));
}

// One record's payload from an atil client (empty after timeout_ms).
inline std::string read_record(int fd, int timeout_ms = kPatienceMs)
{
    const std::string head = read_some(fd, 4, timeout_ms);
    if (head.size() < 4)
        return "";
    const uint32_t n = uint32_t(uint8_t(head[0])) << 24 | uint32_t(uint8_t(head[1])) << 16 |
                       uint32_t(uint8_t(head[2])) << 8 | uint8_t(head[3]);
    return read_some(fd, n, timeout_ms);
}

class MirabexDaemon : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (root_.pid() > 0)
            root_.stop(SIGKILL);
        // A sanitizer's report in the daemon fails the test.
        const std::string err = read_file(root_.root() + "/mirabex.log");
        for (const char *report : {"Sanitizer", "runtime error"})
            EXPECT_EQ(err.find(report), std::string::npos) << report;
        if (HasFailure())
            std::fprintf(stderr, "--- mirabex's log (last 4000 bytes) ---\n%s\n",
                         err.substr(err.size() > 4000 ? err.size() - 4000 : 0).c_str());
        channels_.reset();
        unsetenv("PLATFORM_ROOT");
    }
    // Starts mirabex with the sockets named (those given are created) and
    // waits until its reader runs.
    void start(const std::vector<std::string> &sockets, const std::vector<std::string> &args = {"-L", "7"},
               bool secondSim = false)
    {
        root_.enter();
        channels_ = std::make_unique<CpChannels>(secondSim ? sim2_devices() : sim1_devices());
        ASSERT_TRUE(channels_->ok());
        std::map<std::string, std::string> env = {{"PLATFORM_PRIVS", "record"}, {"NVM_ROOT_DIR", "/NVM"}};
        std::vector<int> fds;
        for (const std::string &name : sockets) {
            const int fd = init_socket(name);
            ASSERT_GE(fd, 0) << name;
            env["ANDROID_SOCKET_" + name] = std::to_string(fd);
            fds.push_back(fd);
        }
        root_.set_stderr(root_.root() + "/mirabex.log");
        ASSERT_TRUE(root_.start(MIRABEX_PATH, args, env));
        for (int fd : fds)
            close(fd);
        ASSERT_TRUE(wait_log("start Waitting close")) << log();
    }
    // What the daemon logged: standard error, or the file of "-f".
    std::string log() const
    {
        return read_file(logFile_.empty() ? root_.root() + "/mirabex.log" : devsim::testing::rooted(logFile_));
    }
    size_t log_count(const std::string &text) const
    {
        const std::string l = log();
        size_t n = 0;
        for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1))
            ++n;
        return n;
    }
    bool wait_log(const std::string &text, size_t count = 1, int ms = kPatienceMs) const
    {
        return eventually([&] { return log_count(text) >= count; }, ms);
    }
    SimulatedCp &cp(int i) { return channels_->cp(size_t(i)); }

    devsim::testing::Launcher root_;
    std::unique_ptr<CpChannels> channels_;
    std::string logFile_;
};

}  // namespace mirabex_test

#endif
