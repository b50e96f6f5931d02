// The time bounds of key input and of the battery monitor, on the
// platform's test clock: a restart key held more than 1.5 s restarts the
// phone, the 3 s shutdown timers power it off unless what started them
// ends first. A restart or power-off ends the process that makes it, so
// each case runs in a child forked while this program has one thread; the
// child answers through its exit status, "reboot.log" and a progress file.
#include "helpers.h"
#include "lpm.h"

#include <devsim/testing.h>
#include <gtest/gtest.h>
#include <android/log.h>
#include <platform/clock.h>

#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using cmtest::read_file;
using cmtest::write_file;

namespace {

constexpr int kPatienceMs = 60000;  // for a loaded machine

#define CHILD_CHECK(cond)                                                           \
    do {                                                                            \
        if (!(cond)) {                                                              \
            std::fprintf(stderr, "child: %s failed (line %d)\n", #cond, __LINE__); \
            return 10;                                                              \
        }                                                                           \
    } while (0)

// body's result as the child's exit status; 128 + signal, or -1 when the
// child outlived the patience.
int in_child(const std::function<int()> &body)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kPatienceMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits in the child for the restart or power-off to end it.
int await_end()
{
    usleep(useconds_t(kPatienceMs) * 1000);
    std::fprintf(stderr, "child: still running\n");
    return 20;
}

class Timing : public ::testing::Test {
protected:
    void SetUp() override
    {
        launcher_.enter();  // PLATFORM_ROOT for this process and its children
        root_ = launcher_.root();
    }
    std::string reboot_log() const { return read_file(root_ + "/reboot.log"); }
    std::string progress() const { return read_file(root_ + "/progress"); }
    void mark(const std::string &what) const { write_file(root_ + "/progress", what); }

    devsim::testing::Launcher launcher_;
    std::string root_;
};

// ---- the long press ----

struct Step {
    enum Kind { kPress, kRelease, kAdvance, kWake, kArm } kind;
    int value;  // key code, or milliseconds
};

class LongPress : public Timing {
protected:
    void SetUp() override
    {
        Timing::SetUp();
        const std::string node = root_ + "/dev/input/event0";
        write_file(node + ".info", "name=qpnp_pon\nphys=qpnp_pon/input0\nuniq=\nversion=0x10001\nid=0x19:0x1:0x1:0x100\n");
        ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
    }
    // Runs the steps in a child with the input thread; each step after a
    // wake knows the thread has compared the press time with the clock.
    int run(const std::vector<Step> &steps)
    {
        return in_child([&]() -> int {
            platform::log_capture_begin();
            platform::log_set_stderr_priority(ANDROID_LOG_WARN);
            platform::test_clock_enable();
            CHILD_CHECK(lpm_input_init() == 0);
            CHILD_CHECK(cmtest::await_log("open_device 1: /dev/input/event0", 1, kPatienceMs));
            const int fd = open((root_ + "/dev/input/event0").c_str(), O_WRONLY | O_CLOEXEC);
            CHILD_CHECK(fd >= 0);
            size_t keys = 0, wakes = 0;
            for (const Step &s : steps) {
                switch (s.kind) {
                case Step::kPress:
                case Step::kRelease: {
                    CHILD_CHECK(send(fd, EV_KEY, s.value, s.kind == Step::kPress ? 1 : 0));
                    CHILD_CHECK(cmtest::await_log("!@LPM-Input: userActivity finished", ++keys, kPatienceMs));
                    // The press time is taken after that line: a sync event
                    // read after the key says the thread is past it, before
                    // the clock moves.
                    wakes = cmtest::log_count("sync event(qpnp_pon)") + 1;
                    CHILD_CHECK(send(fd, EV_SYN, 0, 0));
                    CHILD_CHECK(cmtest::await_log("sync event(qpnp_pon)", wakes, kPatienceMs));
                    break;
                }
                case Step::kAdvance:
                    platform::test_clock_advance_ms(s.value);
                    break;
                case Step::kWake:
                    // The loop compares before it reads what woke it.
                    wakes = cmtest::log_count("sync event(qpnp_pon)") + 1;
                    CHILD_CHECK(send(fd, EV_SYN, 0, 0));
                    CHILD_CHECK(cmtest::await_log("sync event(qpnp_pon)", wakes, kPatienceMs));
                    break;
                case Step::kArm:
                    mark("armed");
                    break;
                }
            }
            if (!steps.empty() && (steps.back().kind == Step::kArm || steps.back().kind == Step::kAdvance))
                return await_end();
            CHILD_CHECK(cmtest::log_count("!@LPM-Input: key event(") == keys);
            return 0;
        });
    }
    static bool send(int fd, int type, int code, int value)
    {
        input_event ev{};
        ev.type = uint16_t(type);
        ev.code = uint16_t(code);
        ev.value = value;
        return write(fd, &ev, sizeof ev) == ssize_t(sizeof ev);
    }
};

TEST_F(LongPress, MoreThanOneAndAHalfSecondsRestarts)
{
    // At 1500 ms the press is not long yet; one millisecond later it is.
    EXPECT_EQ(run({{Step::kPress, 116}, {Step::kAdvance, 1500}, {Step::kWake, 0}, {Step::kArm, 0},
                   {Step::kAdvance, 1}, {Step::kWake, 0}}),
              0);
    EXPECT_EQ(progress(), "armed");
    EXPECT_EQ(reboot_log(), "restart\n");
}

TEST_F(LongPress, ThePollTimeOutNoticesWithoutFurtherInput)
{
    EXPECT_EQ(run({{Step::kPress, 116}, {Step::kAdvance, 1400}, {Step::kWake, 0}, {Step::kArm, 0},
                   {Step::kAdvance, 600}}),
              0);
    EXPECT_EQ(progress(), "armed");
    EXPECT_EQ(reboot_log(), "restart\n");
}

TEST_F(LongPress, EndKeyToo)
{
    EXPECT_EQ(run({{Step::kPress, 107}, {Step::kAdvance, 1501}, {Step::kArm, 0}, {Step::kWake, 0}}), 0);
    EXPECT_EQ(reboot_log(), "restart\n");
}

TEST_F(LongPress, ReleasedAfterOnePointFourSecondsIsNoRestart)
{
    EXPECT_EQ(run({{Step::kPress, 116}, {Step::kAdvance, 1400}, {Step::kRelease, 116}, {Step::kAdvance, 10000},
                   {Step::kWake, 0}}),
              0);
    EXPECT_EQ(reboot_log(), "");
}

TEST_F(LongPress, TheOtherKeyStartsTheCountAgain)
{
    EXPECT_EQ(run({{Step::kPress, 116}, {Step::kAdvance, 1000}, {Step::kPress, 107}, {Step::kAdvance, 1000},
                   {Step::kWake, 0}, {Step::kArm, 0}, {Step::kAdvance, 501}, {Step::kWake, 0}}),
              0);
    EXPECT_EQ(progress(), "armed");
    EXPECT_EQ(reboot_log(), "restart\n");
}

// ---- the battery monitor's 3 s timers ----

class ShutdownTimers : public Timing {
protected:
    void SetUp() override
    {
        Timing::SetUp();
        supply("usb", {{"type", "USB"}, {"online", "1"}});
        supply("battery", {{"type", "Battery"},
                           {"status", "Charging"},
                           {"health", "Good"},
                           {"present", "1"},
                           {"capacity", "50"},
                           {"voltage_now", "4000000"},
                           {"temp", "250"},
                           {"online", "1"},
                           {"current_avg", "100"}});
    }
    void supply(const std::string &name, const std::vector<std::pair<std::string, std::string>> &nodes) const
    {
        for (const auto &[n, v] : nodes)
            write_file(root_ + "/sys/class/power_supply/" + name + "/" + n, v + "\n");
    }
    // In a child with the battery thread: its start-up read, then the
    // change, which starts a timer; 2999 ms later the timer has not
    // fired. With a recovery, that ends the timer and nothing follows;
    // without, the last millisecond powers the phone off.
    using Nodes = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;
    int run(const Nodes &change, const Nodes &recovery, const char *recovered)
    {
        return in_child([&]() -> int {
            platform::log_capture_begin();
            platform::log_set_stderr_priority(ANDROID_LOG_WARN);
            platform::test_clock_enable();
            CHILD_CHECK(lpm_battery_init() == 0);
            platform::test_clock_await_waiters(1);  // its 3 s start-up sleep
            platform::test_clock_advance_ms(3000);
            CHILD_CHECK(cmtest::await_log("!@ batteryStatus : ", 1, kPatienceMs));
            for (const auto &[name, nodes] : change)
                supply(name, nodes);
            CHILD_CHECK(changed(2));
            platform::test_clock_await_waiters(1);  // the timer
            platform::test_clock_advance_ms(2999);
            CHILD_CHECK(platform::test_clock_waiters() == 1);  // not fired: still waiting
            if (recovery.empty()) {
                mark("armed");
                platform::test_clock_advance_ms(1);
                return await_end();
            }
            for (const auto &[name, nodes] : recovery)
                supply(name, nodes);
            CHILD_CHECK(changed(3));
            CHILD_CHECK(cmtest::await_log(recovered, 1, kPatienceMs));
            platform::test_clock_advance_ms(10000);
            CHILD_CHECK(cmtest::log_count(recovered) == 1);
            return 0;
        });
    }
    // A power-supply uevent, and the battery read it makes (the n-th).
    static bool changed(size_t n)
    {
        return devsim::testing::broadcast_uevent("change", "/devices/platform/battery/power_supply/battery",
                                                 {{"SUBSYSTEM", "power_supply"}}) > 0 &&
               cmtest::await_log("!@ batteryStatus : ", n, kPatienceMs);
    }
};

struct TimerCase {
    const char *name;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> change, recovery;
    const char *recovered;
};

const TimerCase kTimerCases[] = {
    {"unplugged", {{"usb", {{"online", "0"}}}}, {{"usb", {{"online", "1"}}}},
     "!@ battery_event_handler : power connects so doesn't shutdown"},
    {"over voltage", {{"battery", {{"health", "Over voltage"}}}}, {{"battery", {{"health", "Good"}}}},
     "!@ battery_event_handler : voltage recovers so doesn't shutdown"},
    {"under voltage", {{"battery", {{"health", "Under voltage"}}}}, {{"battery", {{"health", "Good"}}}},
     "!@ battery_event_handler : voltage recovers so doesn't shutdown"},
    {"over current", {{"battery", {{"health", "Dead"}, {"current_avg", "-500"}, {"capacity", "0"}}}},
     {{"battery", {{"current_avg", "100"}}}}, "!@ battery_event_handler : current recovers so doesn't shutdown"},
};

TEST_F(ShutdownTimers, ThreeSecondsPowerOff)
{
    for (const TimerCase &c : kTimerCases) {
        SCOPED_TRACE(c.name);
        write_file(root_ + "/reboot.log", "");
        write_file(root_ + "/progress", "");
        SetUp();  // the supplies as at start
        EXPECT_EQ(run(c.change, {}, nullptr), 0);
        EXPECT_EQ(progress(), "armed");
        EXPECT_EQ(reboot_log(), "power-off\n");
    }
}

TEST_F(ShutdownTimers, RecoveryWithinThreeSecondsCancels)
{
    for (const TimerCase &c : kTimerCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(run(c.change, c.recovery, c.recovered), 0);
        EXPECT_EQ(reboot_log(), "");
    }
}

}  // namespace
