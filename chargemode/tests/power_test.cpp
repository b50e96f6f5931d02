// The power timeline on the test clock: bright 10 s, dim 20 s, off and
// suspend; user activity and the dim wake lock.
#include "helpers.h"
#include "lpm.h"

#include <gtest/gtest.h>
#include <platform/clock.h>

#include <cstdlib>

using cmtest::await_log;
using cmtest::lines_of;
using cmtest::log_count;
using cmtest::read_file;

namespace {

std::string g_root;
int g_receiver_calls[LPM_RECEIVER_SLOTS][2];

template <int N>
void receiver(int suspended)
{
    g_receiver_calls[N][suspended ? 1 : 0]++;
}

// One power thread for the whole program: the tests run in order along
// one timeline.
class Power : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_root = platform_test::make_root("cmpower.");
        setenv("PLATFORM_ROOT", g_root.c_str(), 1);
        cmtest::write_file(g_root + "/sys/class/leds/lcd-backlight/brightness", "");
        platform::log_capture_begin();
        platform::test_clock_enable(int64_t(1000) * 1000000000);
    }
    static std::vector<std::string> backlight()
    {
        return lines_of(read_file(g_root + "/sys/class/leds/lcd-backlight/brightness"));
    }
    static std::vector<std::string> suspend_log() { return lines_of(read_file(g_root + "/suspend.log")); }
    // The power thread is in its timed wait for the given period.
    static void await_wait(int seconds, size_t count)
    {
        ASSERT_TRUE(await_log("!@ wait for " + std::to_string(seconds) + " seconds", count));
        platform::test_clock_await_waiters(1);
    }
    static bool await_suspend_lines(size_t n)
    {
        for (int i = 0; i < 30000 && suspend_log().size() < n; ++i)  // a minute
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return suspend_log().size() >= n;
    }
};

TEST_F(Power, ReceiversSixthRefused)
{
    EXPECT_EQ(lpm_power_register_receiver(receiver<0>), 0);
    EXPECT_EQ(lpm_power_register_receiver(receiver<1>), 0);
    EXPECT_EQ(lpm_power_register_receiver(receiver<2>), 0);
    EXPECT_EQ(lpm_power_register_receiver(receiver<3>), 0);
    EXPECT_EQ(lpm_power_register_receiver(receiver<4>), 0);
    EXPECT_EQ(lpm_power_register_receiver(receiver<0>), -1);
    EXPECT_EQ(log_count("E/LPMPower: !@ lpm_power_register_receiver : exceed limit!"), 1u);
    EXPECT_EQ(log_count("!@ lpm_power_register_receiver : 4"), 2u);  // each scan looks at every slot
}

TEST_F(Power, TimelineBrightDimOffSuspend)
{
    ASSERT_EQ(lpm_power_init(), 0);
    EXPECT_EQ(suspend_log(), std::vector<std::string>{"disable"});  // leaves suspend at start
    for (const auto &calls : g_receiver_calls)
        EXPECT_EQ(calls[0], 1);
    await_wait(10, 1);
    EXPECT_EQ(backlight(), std::vector<std::string>{"255"});
    platform::test_clock_advance_ms(10000);
    await_wait(20, 1);
    EXPECT_EQ(backlight(), (std::vector<std::string>{"255", "40"}));
    platform::test_clock_advance_ms(20000);
    ASSERT_TRUE(await_log("!@ wait for 0 seconds"));
    ASSERT_TRUE(await_suspend_lines(2));
    EXPECT_EQ(suspend_log(), (std::vector<std::string>{"disable", "enable"}));
    EXPECT_EQ(backlight(), (std::vector<std::string>{"255", "40", "0"}));
    for (const auto &calls : g_receiver_calls)
        EXPECT_EQ(calls[1], 1);  // each told of the suspend once
    // The framebuffer is not open here: blanking fails and is logged.
    EXPECT_GE(log_count("!@ gglRenderer : Framebuffer blank/unblank failed"), 2u);
}

TEST_F(Power, KeyWakesAndKeyInDimPeriodRestartsBright)
{
    lpm_power_userActivity();
    ASSERT_TRUE(await_log("!@ power_set_loop : WakeUp!"));
    await_wait(10, 2);
    EXPECT_EQ(suspend_log().back(), "disable");
    platform::test_clock_advance_ms(10000);
    await_wait(20, 2);
    platform::test_clock_advance_ms(7000);  // 7 s into the dim period
    lpm_power_userActivity();
    await_wait(10, 3);
    EXPECT_EQ(backlight(), (std::vector<std::string>{"255", "40", "0", "255", "40", "255"}));
    // A full 10 s again: 9 s later still bright.
    platform::test_clock_advance_ms(9000);
    EXPECT_EQ(log_count("!@ wait for 20 seconds"), 2u);
    platform::test_clock_advance_ms(1000);
    await_wait(20, 3);
    platform::test_clock_advance_ms(20000);
    ASSERT_TRUE(await_log("!@ wait for 0 seconds", 2));
    ASSERT_TRUE(await_suspend_lines(4));
    EXPECT_EQ(suspend_log().back(), "enable");
}

TEST_F(Power, DimWakeLockWhileSuspended)
{
    // Suspended: the lock resumes the device at the dim level and holds it.
    lpm_power_set_dim_wakelock(1);
    ASSERT_TRUE(await_log("!@ keep status by wakelock!"));
    EXPECT_EQ(suspend_log().back(), "disable");
    EXPECT_EQ(log_count("!@ lpm_power_set_light : Set dim brightness by dim wakelock 40"), 1u);
    EXPECT_EQ(backlight().back(), "40");
    // User activity is ignored while the lock is held.
    lpm_power_userActivity();
    EXPECT_EQ(log_count("!@ lpm_power_userActivity : UserActivity is skipped cause of wakelock!"), 1u);
    EXPECT_EQ(lpm_power_light_level(), 40);
    // Released: 20 s more at 40, then off and suspend.
    const size_t waits = log_count("!@ wait for 20 seconds");
    lpm_power_set_dim_wakelock(0);
    ASSERT_TRUE(await_log("!@ lpm_power_thread_loop : Wakelock has been released!"));
    await_wait(20, waits + 1);
    EXPECT_EQ(backlight().back(), "40");
    platform::test_clock_advance_ms(20000);
    ASSERT_TRUE(await_suspend_lines(6));
    EXPECT_EQ(suspend_log().back(), "enable");
    EXPECT_EQ(backlight().back(), "0");
}

TEST_F(Power, DimWakeLockWhileBright)
{
    lpm_power_userActivity();
    const size_t tens = log_count("!@ wait for 10 seconds");
    await_wait(10, tens);
    // The lock change wakes the bright wait; the next pass is held at 40.
    lpm_power_set_dim_wakelock(1);
    ASSERT_TRUE(await_log("!@ keep status by wakelock!", 2));
    EXPECT_EQ(backlight().back(), "40");
    lpm_power_set_dim_wakelock(0);
    ASSERT_TRUE(await_log("!@ lpm_power_thread_loop : Wakelock has been released!", 2));
    ASSERT_TRUE(await_log("!@ wait for 20 seconds", 5));
}

}  // namespace
