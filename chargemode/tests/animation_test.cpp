// The animation thread and the load thread on the test clock: the hold
// screen's 100 ms waits, one frame per 50 ms, the 50-frame fill-in, the
// 80-frame wave, the 60-frame particle intro then loop, the overheat
// alternation and the suspended copies.
#include "graphics.h"
#include "helpers.h"
#include "image_loader.h"
#include "renderer.h"

#include <gtest/gtest.h>
#include <platform/clock.h>

#include <cstdlib>
#include <filesystem>

using cmtest::await_log;
using cmtest::log_count;
using cmtest::write_file;

namespace {

namespace fs = std::filesystem;

std::string g_root;

BatteryInfo record(int status, int health, int online, int level)
{
    BatteryInfo b{};
    b.status = status;
    b.health = health;
    b.level = level;
    b.voltage = 4000;
    b.online = online;
    b.present = 1;
    return b;
}

// Moves the clock on and returns once the animation sleeps again.
void advance_ms(int ms)
{
    platform::test_clock_advance_ms(ms);
    platform::test_clock_await_waiters(1);
}

class Animation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_root = platform_test::make_root("cmanim.");
        setenv("PLATFORM_ROOT", g_root.c_str(), 1);
        platform::log_capture_begin();
        platform::test_clock_enable();
        write_file(g_root + "/dev/tty0", "");
        write_file(g_root + "/dev/graphics/fb0.conf", "xres=480\nyres=800\n");
        write_file(g_root + "/dev/graphics/fb0", "");
        const char *fixtures = std::getenv("FIXTURE_DIR");
        const std::string media = std::string(fixtures ? fixtures : ".") + "/chargemode_pictures/system/media";
        fs::create_directories(g_root + "/system/media");
        for (const auto &e : fs::directory_iterator(media))
            fs::copy_file(e.path(), g_root + "/system/media/" + e.path().filename().string());
        write_file(g_root + "/system/media/lcd_density.txt",
                   "160\n200\n300\n210\n230\n223\n216\n400\n180\n250\n420\n100\n500\n000\n000\n000\n");
        ASSERT_EQ(lpm_graphic_init(), 0);
        ASSERT_TRUE(await_log("!@ LPMAnimation : Image load finished"));
        ASSERT_TRUE(await_log("!@ LPMAnimation : draw started"));
        platform::test_clock_await_waiters(1);
    }
};

TEST_F(Animation, StartsInOrder)
{
    const auto lines = platform::log_capture_lines();
    auto at = [&](const std::string &needle) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(needle) != std::string::npos)
                return long(i);
        return -1L;
    };
    EXPECT_GE(at("I/LPMGraphic: !@ lpm_graphic_init()"), 0);
    EXPECT_LT(at("[DP set] 160 200 300 210 230 223 216 400 180 250 420 100 500 0 0 0"),
              at("!@ LPMAnimation : batteryStatus : 1  batteryHealth : 1"));
    EXPECT_LT(at("!@ LPMAnimation : batteryStatus : 1"), at("Resource load started"));
    EXPECT_LT(at("Image load state = 1"), at("Image load state = 4"));
    EXPECT_EQ(log_count("!@ LPMAnimation : Carrow device"), 1u);  // slow_charging_text.zpk is there
    EXPECT_EQ(image_load_state(), 4);
    // The battery record at start (no supplies) gives the black screen.
    EXPECT_EQ(animation_current_kind(), SCREEN_NONE);
}

TEST_F(Animation, HoldWaitsForTheBatteryToChange)
{
    // The remembered kind is still the starting 1: the frame waits.
    animation_battery_receiver(record(BATTERY_STATUS_DISCHARGING, BATTERY_HEALTH_GOOD, 1, 55));
    const char kWait[] = "Battery status is disconnected now.. Waiting battery status 100ms";
    const size_t before = log_count(kWait);
    advance_ms(50);
    EXPECT_EQ(log_count(kWait), before + 1);
    for (int i = 2; i <= 4; ++i) {
        advance_ms(100);
        EXPECT_EQ(log_count(kWait), before + size_t(i));
    }
    EXPECT_EQ(gauge_fill_in_counter(), 50);
    // The battery changes: the waiting frame ends black, and as it took
    // longer than 50 ms the first gauge frame follows at once.
    animation_battery_receiver(record(BATTERY_STATUS_CHARGING, BATTERY_HEALTH_GOOD, 1, 55));
    advance_ms(100);
    EXPECT_EQ(log_count(kWait), before + 4);
    EXPECT_EQ(gauge_fill_in_counter(), 49);
    EXPECT_EQ(animation_current_kind(), SCREEN_CHARGING);
}

TEST_F(Animation, FillInWaveAndParticlesCountedInFrames)
{
    // Frame n (1 was drawn above) after n x 50 ms.
    for (int n = 2; n <= 200; ++n) {
        if (n == 2) {
            advance_ms(49);  // not yet
            ASSERT_EQ(gauge_fill_in_counter(), 49);
            advance_ms(1);
        } else {
            advance_ms(50);
        }
        ASSERT_EQ(gauge_fill_in_counter(), n < 50 ? 50 - n : 0) << n;
        ASSERT_EQ(gauge_wave_position(), n % 80) << n;
        // The intro's 60 frames once, then the loop's 60 in the same frame
        // counters, the loop starting in the frame the intro ends.
        ASSERT_EQ(gauge_particle_intro_finished(), n >= 60) << n;
        ASSERT_EQ(gauge_particle_position(), n < 60 ? n : (n - 59) % 60) << n;
    }
}

TEST_F(Animation, OverheatAlternatesInFrames)
{
    animation_battery_receiver(record(BATTERY_STATUS_CHARGING, BATTERY_HEALTH_OVERHEAT, 1, 55));
    std::string kinds;
    for (int i = 0; i < 59; ++i) {
        advance_ms(50);
        kinds += char('0' + animation_current_kind());
    }
    // The receiver's call was the first of the first twenty.
    EXPECT_EQ(kinds, std::string(19, '3') + std::string(20, '0') + std::string(20, '3'));
    EXPECT_EQ(animation_remembered_kind(), SCREEN_TEMPERATURE_ERROR);
}

TEST_F(Animation, SuspendedOnlyCopies)
{
    animation_battery_receiver(record(BATTERY_STATUS_CHARGING, BATTERY_HEALTH_GOOD, 1, 55));
    advance_ms(50);
    const int wave = gauge_wave_position();
    animation_power_receiver(1);
    advance_ms(50);  // this frame finds the flag: a copy, then 100 ms
    for (int i = 0; i < 5; ++i)
        advance_ms(100);
    EXPECT_EQ(gauge_wave_position(), wave);
    animation_power_receiver(0);
    advance_ms(100);
    EXPECT_EQ(gauge_wave_position(), (wave + 1) % 80);
    EXPECT_EQ(log_count("D/LPMGraphic: !@ LPMAnimation : enable : 1"), 1u);
}

}  // namespace
