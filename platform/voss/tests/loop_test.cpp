#include <voss/voss.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    int rd() const { return fds[0]; }
    void put(const char *s) const { ASSERT_EQ(write(fds[1], s, strlen(s)), ssize_t(strlen(s))); }
};

struct Served {
    int fd_id = -1, periodic_id = -1, signal_id = -1;
    std::string read;
    int periodic_calls = 0, counted_calls = 0, signals = 0;
};
Served g_served;

int on_readable(int fd, void *)
{
    char buf[16];
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n > 0)
        g_served.read.append(buf, size_t(n));
    if (g_served.read == "ping")
        utlDeleteEventHandler(g_served.fd_id);
    return 0;
}

int on_periodic(int timer, void *)
{
    EXPECT_EQ(timer, g_served.periodic_id);
    if (++g_served.periodic_calls == 3) {
        EXPECT_EQ(utlStopTimer(timer), 0);
    }
    return 0;
}

int on_counted(int, void *)
{
    ++g_served.counted_calls;
    return 0;
}

int on_sigterm(int signo, void *arg)
{
    EXPECT_EQ(signo, SIGTERM);
    EXPECT_EQ(arg, &g_served);
    ++g_served.signals;
    return utlDeleteEventHandler(g_served.signal_id);
}

TEST(VossLoop, ServesDescriptorsTimersAndSigtermUntilAllHandlersDeleteThemselves)
{
    Pipe p;
    const utlRelativeTime_T period{0, 10 * 1000 * 1000};
    g_served.fd_id = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 2, p.rd(), on_readable, nullptr);
    g_served.periodic_id = utlStartTimer(&period, -1, on_periodic, nullptr);
    ASSERT_GT(utlStartTimer(&period, 2, on_counted, nullptr), 0);
    g_served.signal_id = utlSetSignalEventHandler(SIGTERM, 3, on_sigterm, &g_served);
    ASSERT_GT(g_served.fd_id, 0);
    ASSERT_GT(g_served.periodic_id, 0);
    ASSERT_GT(g_served.signal_id, 0);
    p.put("pi");
    p.put("ng");
    ASSERT_EQ(raise(SIGTERM), 0);  // blocked here; the loop reads it

    EXPECT_EQ(utlEventLoop(1), 0);
    EXPECT_EQ(g_served.read, "ping");
    EXPECT_EQ(g_served.periodic_calls, 3);
    EXPECT_EQ(g_served.counted_calls, 2);
    EXPECT_EQ(g_served.signals, 1);
    EXPECT_EQ(utlDeleteEventHandler(g_served.fd_id), -1);
    EXPECT_EQ(utlStopTimer(g_served.periodic_id), -1);
}

std::vector<int> g_order;
int record_fd(int fd, void *arg)
{
    char c;
    (void)!read(fd, &c, 1);
    g_order.push_back(*static_cast<int *>(arg));
    return 0;
}

TEST(VossLoop, ReadyHandlersRunByClassInOnePass)
{
    Pipe a, b, c;
    int ca = 3, cb = 1, cc = 2;
    const int ia = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, ca, a.rd(), record_fd, &ca);
    const int ib = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, cb, b.rd(), record_fd, &cb);
    const int ic = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, cc, c.rd(), record_fd, &cc);
    a.put("x");
    b.put("x");
    c.put("x");
    g_order.clear();
    EXPECT_EQ(utlEventLoop(0), 0);
    EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3}));
    g_order.clear();
    EXPECT_EQ(utlEventLoop(0), 0);  // nothing ready: returns at once
    EXPECT_TRUE(g_order.empty());
    for (int id : {ia, ib, ic})
        EXPECT_EQ(utlDeleteEventHandler(id), 0);
}

TEST(VossLoop, RefusesBadRegistrations)
{
    Pipe p;
    const utlRelativeTime_T zero{0, 0}, bad_ns{1, 1000000000u}, ok{1, 0};
    EXPECT_EQ(utlSetFdEventHandler(257, 1, p.rd(), record_fd, nullptr), -1);
    EXPECT_EQ(utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 0, p.rd(), record_fd, nullptr), -1);
    EXPECT_EQ(utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 4, p.rd(), record_fd, nullptr), -1);
    EXPECT_EQ(utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 1, -1, record_fd, nullptr), -1);
    EXPECT_EQ(utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 1, p.rd(), nullptr, nullptr), -1);
    EXPECT_EQ(utlStartTimer(&zero, -1, on_counted, nullptr), -1);
    EXPECT_EQ(utlStartTimer(&bad_ns, -1, on_counted, nullptr), -1);
    EXPECT_EQ(utlStartTimer(&ok, 0, on_counted, nullptr), -1);
    EXPECT_EQ(utlStartTimer(nullptr, -1, on_counted, nullptr), -1);
    EXPECT_EQ(utlDeleteEventHandler(123456), -1);
    EXPECT_EQ(utlEventLoop(1), 0);  // nothing registered: a normal end
}

int never_called(int, void *)
{
    ADD_FAILURE() << "handler of an idle descriptor ran";
    return 0;
}

TEST(VossLoop, DeletingFromAnotherThreadWakesTheLoop)
{
    Pipe idle;
    const int id = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 1, idle.rd(), never_called, nullptr);
    ASSERT_GT(id, 0);
    int result = -2;
    std::thread runner([&] { result = utlEventLoop(1); });
    EXPECT_EQ(utlDeleteEventHandler(id), 0);
    runner.join();
    EXPECT_EQ(result, 0);
}

}  // namespace

namespace {

TEST(VossLoop, ADescriptorClosedWithoutDeletingItsHandlerIsDropped)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int id = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 1, fds[0], never_called, nullptr);
    ASSERT_GT(id, 0);
    close(fds[0]);
    EXPECT_EQ(utlEventLoop(1), 0);  // ends instead of spinning on POLLNVAL
    EXPECT_EQ(utlDeleteEventHandler(id), -1);
    close(fds[1]);
}

}  // namespace
