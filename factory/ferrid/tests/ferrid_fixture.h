// The process fixture of ferrid's tests: ferrid on a pty jig with fake
// peers (factory/tool apps, router, fake_rild.py).
#ifndef FERRID_TESTS_FIXTURE_H
#define FERRID_TESTS_FIXTURE_H

#include "fake_rild.h"
#include "ferrid.h"
#include "router_fake.h"

#include <atparser.h>
#include <cutils/properties.h>
#include <factoryutil.h>
#include <cutils/sockets.h>
#include <devsim/testing.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/ioctl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ferrid_testing {

using drpath::testing::read_file;
using drpath::testing::RouterFake;
using drpath::testing::show;
using drpath::testing::write_file;
using rilclient::testing::FakeRild;

// Waits for done under a generous overall time-out (a loaded host).
inline bool eventually(const std::function<bool()> &done, int timeout_ms = 30000)
{
    return drpath::testing::eventually(done, timeout_ms);
}

inline std::string hex(const std::string &bytes)
{
    std::string text;
    char two[3];
    for (unsigned char c : bytes) {
        snprintf(two, sizeof(two), "%02x", c);
        text += two;
    }
    return text;
}

inline std::string bypass(const std::string &text)
{
    const size_t total = text.size() + 6;
    return hex(std::string{char(0x12), char(0x0D), char(total >> 8), char(total), char(text.size() >> 8),
                           char(text.size())} +
               text);
}

// What /usr/bin/python3 -c code prints.
inline std::string python(const std::string &code)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl("/usr/bin/python3", "python3", "-c", code.c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
        out.append(buffer, size_t(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return out;
}

inline constexpr char kReady[] = "120e0004";

// A peer on one of ferrid's local sockets.
struct Peer {
    explicit Peer(const char *name) : fd(socket_local_client(name, ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM))
    {
    }
    ~Peer()
    {
        if (fd >= 0)
            close(fd);
    }
    bool send(const std::string &bytes) const { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0; }
    // What arrives within timeout_ms, until size bytes have come.
    std::string take(size_t size, int timeout_ms = 30000) const
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < size) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now())
                                     .count());
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
    int fd;
};

struct Ferrid : ::testing::Test {
    void SetUp() override
    {
        ASSERT_FALSE(launcher.root().empty());
        launcher.enter();
        root = launcher.root();
        write_file(root + "/proc/consoles", "ttyS0                -W- (EC p a)    4:64\n");
        write_file(root + "/nvd/factory/serial_no", "R3CN1234,20260101,BC-77\n");
        properties = "ro.ferrid.first_start_wait=0\nro.ferrid.ril_retry_ms=50\nro.ferrid.ril_connect_tries=40\n"
                     "ro.product_ship=false\n";
    }
    // ready: the UART opens at start (AP mode) and says so.
    void start(const std::string &extra = "", bool with_router = true, bool ready = true)
    {
        write_file(root + "/properties", properties + extra);
        jig = std::make_unique<devsim::testing::PtyNode>("/dev/ttyS1");
        ASSERT_TRUE(jig->ok());
        if (with_router) {
            router = std::make_unique<RouterFake>(root);
            ASSERT_TRUE(router->ok());
        }
        rild = std::make_unique<FakeRild>(root);
        ASSERT_TRUE(rild->expect("ready"));
        launcher.set_directory(root);
        launcher.set_stderr(root + "/stderr.log");
        ASSERT_TRUE(launcher.start(FERRID_PATH, {"/dev/ttyS1"}, {{"PLATFORM_PRIVS", "record"}, {"TZ", "UTC"}}));
        if (ready) {
            EXPECT_EQ(show(jig_take(15)), show("\r\n+UART READY\r\n"));
        }
        ASSERT_TRUE(eventually([&] { return logged("ListenFD()"); }));
    }
    void TearDown() override
    {
        const std::string log = read_file(root + "/stderr.log");
        for (const char *report : {"Sanitizer", "runtime error"})
            EXPECT_EQ(log.find(report), std::string::npos) << report;
        if (HasFailure())
            std::fprintf(stderr, "--- ferrid's log ---\n%s\n", read_file(root + "/stderr.log").c_str());
        launcher.stop(SIGKILL);
        if (slave >= 0)
            close(slave);
        slave = -1;
        rild.reset();
        router.reset();
        jig.reset();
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
    std::string jig_take(size_t size, int timeout_ms = 30000)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (got.size() < size && std::chrono::steady_clock::now() < end)
            got += jig->read(size - got.size(), 100);
        return got;
    }
    // What the jig receives until it ends with end (or the time runs out).
    std::string jig_until(const std::string &end, int timeout_ms = 30000)
    {
        std::string got;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < limit &&
               (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0))
            got += jig->read(1, 100);
        return got;
    }
    // A command line and its reply, up to the final OK.
    std::string ask(const std::string &line)
    {
        jig_send(line);
        return jig_until("\r\n\r\nOK\r\n");
    }
    // The jig sends a line; the slave echoes it (ferrid's UART has echo on).
    // A complete line is waited for until ferrid took it (past the 20 ms in
    // which a byte after a final CR still belongs to it), so that the next
    // bytes are a line of their own however slow the host; bytes without a
    // line end only until ferrid read them, and 60 ms.
    void jig_send(const std::string &bytes)
    {
        const size_t lines = count_logged("Received(UART:");
        ASSERT_TRUE(jig->write(bytes));
        EXPECT_EQ(show(jig_take(bytes.size())), show(bytes));
        if (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) {
            EXPECT_TRUE(eventually([&] { return count_logged("Received(UART:") > lines; })) << show(bytes);
        } else {
            uart_drained();
            usleep(60000);
        }
    }
    // Waits until ferrid has read everything the jig wrote (the slave's
    // input queue is empty).
    bool uart_drained(int timeout_ms = 30000)
    {
        if (slave < 0)
            slave = open(devsim::testing::rooted("/dev/ttyS1").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int queued = 0;
            if (slave >= 0 && ioctl(slave, FIONREAD, &queued) == 0 && queued == 0)
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            usleep(100);
        }
    }
    size_t count_logged(const std::string &text)
    {
        const std::string log = read_file(root + "/stderr.log");
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
    std::unique_ptr<Peer> connect(const char *name)
    {
        const size_t before = accepted(name);
        auto peer = std::make_unique<Peer>(name);
        EXPECT_GE(peer->fd, 0) << name;
        EXPECT_TRUE(eventually([&] { return accepted(name) > before; })) << name;
        return peer;
    }
    size_t accepted(const std::string &name)
    {
        const std::string log = read_file(root + "/stderr.log");
        const std::string text = "InitSocketMessageHandler(): " + name + ",";
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
    std::string property(const char *key)
    {
        char value[PROPERTY_VALUE_MAX];
        property_get(key, value, "");
        return value;
    }
    size_t rild_count(const std::string &line)
    {
        size_t n = 0;
        for (const std::string &l : rild->log())
            n += l == line;
        return n;
    }

    devsim::testing::Launcher launcher;
    std::string root;
    std::string properties;
    std::unique_ptr<devsim::testing::PtyNode> jig;
    int slave = -1;  // the jig's tty from the daemon's side, for FIONREAD only
    std::unique_ptr<RouterFake> router;
    std::unique_ptr<FakeRild> rild;
};

}  // namespace ferrid_testing

#endif
