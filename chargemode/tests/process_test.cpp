// chargemode as a process in a root of plain files, FIFOs and sockets:
// shutdowns, the long press, devices that come and go, a uevent flood.
// Every wait is for an event (a log line, a file, the exit) under a bound
// for a loaded machine; the time bounds themselves (1.5 s, 3 s) are
// measured on the test clock in timing_test.cpp, here only as lower bounds.
#include "helpers.h"

#include <devsim/testing.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

using cmtest::count_containing;
using cmtest::lines_of;
using cmtest::read_file;
using cmtest::write_file;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kSupplies = "/sys/class/power_supply/";
constexpr int kPatienceMs = 60000;

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

class Charger {
public:
    explicit Charger(bool framebuffer = true)
    {
        signal(SIGPIPE, SIG_IGN);  // a device the program has stopped reading
        r_ = launcher_.root();
        supply("usb", {{"type", "USB"}, {"online", "1"}});
        supply("battery", {{"type", "Battery"},
                           {"status", "Charging"},
                           {"health", "Good"},
                           {"present", "1"},
                           {"capacity", "50"},
                           {"voltage_now", "4000000"},
                           {"temp", "250"},
                           {"online", "1"},
                           {"charge_type", "Fast"},
                           {"current_avg", "100"}});
        add_input("event0", "name=qpnp_pon\nphys=qpnp_pon/input0\nuniq=\nversion=0x10001\nid=0x19:0x1:0x1:0x100\n");
        if (framebuffer) {
            write_file(r_ + "/dev/graphics/fb0.conf", "xres=32\nyres=16\n");
            write_file(r_ + "/dev/graphics/fb0", std::string(32 * 16 * 4, '\x11'));
        }
        write_file(r_ + "/dev/tty0", "");
        write_file(r_ + "/sys/class/leds/lcd-backlight/brightness", "");
        write_file(r_ + "/sys/class/qnf/led/led_pattern", "");
        write_file(r_ + "/sys/class/timed_output/vibrator/enable", "");
        std::filesystem::create_directories(r_ + "/nvd/factory");
    }
    ~Charger()
    {
        // Whatever a sanitizer build of the program reported.
        EXPECT_EQ(count("Sanitizer"), 0u);
        EXPECT_EQ(count("runtime error"), 0u);
        for (auto &[name, fd] : fifos_)
            close(fd);
    }
    const std::string &root() const { return r_; }
    void supply(const std::string &name, const std::vector<std::pair<std::string, std::string>> &nodes)
    {
        for (const auto &[n, v] : nodes)
            write_file(r_ + kSupplies + name + "/" + n, v + "\n");
    }
    void remove_node(const std::string &name, const std::string &node)
    {
        std::filesystem::remove(r_ + kSupplies + name + "/" + node);
    }
    void add_input(const std::string &name, const std::string &info)
    {
        const std::string path = r_ + "/dev/input/" + name;
        write_file(path + ".info", info);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    void remove_input(const std::string &name)
    {
        auto it = fifos_.find(name);
        if (it != fifos_.end()) {
            close(it->second);
            fifos_.erase(it);
        }
        std::filesystem::remove(r_ + "/dev/input/" + name);
        std::filesystem::remove(r_ + "/dev/input/" + name + ".info");
    }
    bool start()
    {
        launcher_.set_directory(r_);
        launcher_.set_stderr(r_ + "/stderr.log");
        return launcher_.start(CHARGEMODE_PATH, {});
    }
    std::vector<std::string> log() const { return lines_of(read_file(r_ + "/stderr.log")); }
    size_t count(const std::string &needle) const { return count_containing(log(), needle); }
    bool await(const std::string &needle, size_t n = 1, int timeout_ms = kPatienceMs) const
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (Clock::now() < end) {
            if (count(needle) >= n)
                return true;
            sleep_ms(5);
        }
        return false;
    }
    // Battery reads logged so far.
    size_t reads() const { return count("!@ batteryStatus : "); }
    bool await_first_read() const { return await("!@ batteryStatus : ", 1); }
    // One native input event record, then a synchronisation report.
    void key(const std::string &device, int code, int value) { ASSERT_TRUE(send_key(device, code, value)); }
    // False when the program no longer reads the device.
    bool send_key(const std::string &device, int code, int value)
    {
        int &fd = fifos_[device];
        if (fd <= 0)
            fd = open((r_ + "/dev/input/" + device).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        input_event ev[2] = {};
        gettimeofday(&ev[0].time, nullptr);
        ev[0].type = EV_KEY;
        ev[0].code = uint16_t(code);
        ev[0].value = value;
        ev[1].time = ev[0].time;
        return write(fd, ev, sizeof(ev)) == ssize_t(sizeof(ev));
    }
    int uevent(const std::string &devpath)
    {
        launcher_.enter();
        return devsim::testing::broadcast_uevent("change", devpath, {{"SUBSYSTEM", "power_supply"}});
    }
    int supply_changed() { return uevent("/devices/platform/battery/power_supply/battery"); }
    bool running() { return launcher_.wait(0) == -1; }
    int wait(int timeout_ms) { return launcher_.wait(timeout_ms); }
    std::string reboot_log() const { return read_file(r_ + "/reboot.log"); }

private:
    devsim::testing::Launcher launcher_;
    std::string r_;
    std::map<std::string, int> fifos_;
};

const char kUserActivity[] = "I/LPMPower: !@ lpm_power_userActivity";

size_t user_activities(const Charger &c)
{
    size_t n = 0;
    for (const std::string &l : c.log())
        n += l == kUserActivity;
    return n;
}

TEST(ChargemodeProcess, InputRecordsAreNative)
{
    // What the tests write and the program reads: 16 bytes on ARMv7,
    // 24 on x86-64.
    EXPECT_EQ(sizeof(input_event), sizeof(long) == 4 ? 16u : 24u);
}

TEST(ChargemodeProcess, RunsThroughDevicesEventsAndRestartsOnLongPress)
{
    Charger c;
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.await("!@LPM-Input: open_device 1: /dev/input/event0 name : \"qpnp_pon\""));
    ASSERT_TRUE(c.await("I/LPMPower: !@ power_set_loop"));
    EXPECT_EQ(c.count("I/LPM: !@ main() : LPM Start!"), 1u);
    EXPECT_NE(read_file(c.root() + "/ioctl.log").find("/dev/tty0 0x4B3A 01000000"), std::string::npos);
    // The screen was taken over (cleared at start; the animation may
    // already have drawn on it).
    EXPECT_NE(read_file(c.root() + "/dev/graphics/fb0"), std::string(32 * 16 * 4, '\x11'));
    ASSERT_TRUE(c.await("!@ wait for 10 seconds"));
    EXPECT_EQ(lines_of(read_file(c.root() + "/sys/class/leds/lcd-backlight/brightness")).at(0), "255");

    // A touch report wakes nothing.
    const size_t activities = user_activities(c);
    c.key("event0", 330, 1);
    ASSERT_TRUE(c.await("!@LPM-Input: sync event(qpnp_pon)"));
    EXPECT_EQ(user_activities(c), activities);
    EXPECT_EQ(c.count("key event("), 0u);

    // A device added at run time is taken in, and dropped when removed.
    c.add_input("event1", "name=gpio-keys\nversion=1\nid=0:0:0:0\n");
    ASSERT_TRUE(c.await("!@LPM-Input: open_device 2: /dev/input/event1 name : \"gpio-keys\""));
    EXPECT_EQ(c.count("could not get location for /dev/input/event1"), 1u);
    c.key("event1", 114, 1);
    c.key("event1", 114, 0);
    ASSERT_TRUE(c.await("!@LPM-Input: userActivity finished", 2));
    EXPECT_EQ(c.count("key event(gpio-keys): code=0x72"), 2u);
    EXPECT_EQ(user_activities(c), activities + 2);
    c.remove_input("event1");
    ASSERT_TRUE(c.await(": 00000200 \"event1\""));
    c.key("event0", 115, 1);
    ASSERT_TRUE(c.await("key event(qpnp_pon): code=0x73, value=1"));

    // Only power-supply uevents read the battery. At start it is read
    // twice: by the battery thread and when the animation registers.
    ASSERT_TRUE(c.await_first_read());
    ASSERT_TRUE(c.await("!@ batteryStatus : ", 2));
    const size_t reads = c.reads();
    c.uevent("/devices/virtual/misc/uinput");
    ASSERT_TRUE(c.await("wait_for_battery_event : occured : change@/devices/virtual/misc/uinput"));
    sleep_ms(100);
    EXPECT_EQ(c.reads(), reads);
    c.supply_changed();
    ASSERT_TRUE(c.await("!@ batteryStatus : ", reads + 1));

    // Full: the fully-charged timer once (a dim wake lock for 1 s), then
    // cancelled when charging starts again.
    c.supply("battery", {{"status", "Full"}});
    c.supply_changed();
    ASSERT_TRUE(c.await("!@ battery_event_handler : fully charged"));
    c.supply_changed();
    ASSERT_TRUE(c.await("!@ battery_event_handler : fully charged stay"));
    c.supply("battery", {{"status", "Charging"}});
    c.supply_changed();
    ASSERT_TRUE(c.await("!@ battery_event_handler : start discharging after fully charged"));
    ASSERT_TRUE(c.await("!@ lpm_power_set_dim_wakelock : 0"));
    EXPECT_EQ(c.count("!@ lpm_power_set_dim_wakelock : 1"), 1u);
    EXPECT_EQ(c.count("!@ battery_event_handler : fully charged"), 2u);  // the line and its "stay"

    // Vanishing battery nodes and a flood of uevents leave it running.
    for (const char *node : {"status", "health", "capacity", "voltage_now", "temp", "current_avg", "online"})
        c.remove_node("battery", node);
    const size_t before_flood = c.reads();
    for (int i = 0; i < 300; ++i) {
        c.supply_changed();
        c.uevent("/devices/virtual/misc/uinput");
    }
    ASSERT_TRUE(c.await("!@ batteryStatus : ", before_flood + 1));
    EXPECT_GE(c.count("Could not open '"), 7u);
    sleep_ms(200);
    EXPECT_TRUE(c.running());
    c.key("event0", 115, 0);
    ASSERT_TRUE(c.await("key event(qpnp_pon): code=0x73, value=0"));

    // The power key held: a restart, more than 1.5 s after the press
    // (timed by its line in reboot.log; the daemon and this test read the
    // same monotonic clock).
    const auto pressed = Clock::now();
    c.key("event0", 116, 1);
    while (c.reboot_log().empty() && seconds_since(pressed) < kPatienceMs / 1000)
        sleep_ms(2);
    // Read once the line is seen: the time of the previous empty read
    // could fall just short of the daemon's.
    const double held = seconds_since(pressed);
    EXPECT_EQ(c.wait(kPatienceMs), 0);
    EXPECT_EQ(c.reboot_log(), "restart\n");
    EXPECT_GE(held, 1.5);
    EXPECT_EQ(c.count("!@LPM-Input: reboot by power key"), 1u);
}

// Replugging within the 3 s is a matter of the test clock (timing_test.cpp).
TEST(ChargemodeProcess, UnplugPowersOff)
{
    Charger c;
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.await_first_read());
    c.supply("usb", {{"online", "0"}});
    const auto unplugged = Clock::now();
    c.supply_changed();
    EXPECT_EQ(c.wait(kPatienceMs), 0);
    EXPECT_GE(seconds_since(unplugged), 3.0);
    EXPECT_EQ(c.reboot_log(), "power-off\n");
    EXPECT_EQ(c.count("!@ power_disconnection_handler : power is disconnected so shutdown"), 1u);
}

TEST(ChargemodeProcess, AbnormalVoltageAndOverCurrentPowerOff)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> nodes;
        const char *line;
    } cases[] = {
        {{{"health", "Over voltage"}}, "!@ abnormal_voltage_handler : battery voltage is abnormal so shutdown"},
        {{{"health", "Under voltage"}}, "!@ abnormal_voltage_handler : battery voltage is abnormal so shutdown"},
        {{{"health", "Dead"}, {"current_avg", "-500"}, {"capacity", "0"}},
         "!@ over_current_handler : over current so shutdown"},
    };
    // All at once: each waits out its own 3 s.
    std::vector<std::unique_ptr<Charger>> chargers;
    for (size_t i = 0; i < std::size(cases); ++i) {
        chargers.push_back(std::make_unique<Charger>());
        ASSERT_TRUE(chargers.back()->start());
    }
    std::vector<Clock::time_point> changed;
    for (size_t i = 0; i < chargers.size(); ++i) {
        ASSERT_TRUE(chargers[i]->await_first_read());
        chargers[i]->supply("battery", cases[i].nodes);
        changed.push_back(Clock::now());
        chargers[i]->supply_changed();
    }
    for (size_t i = 0; i < chargers.size(); ++i) {
        EXPECT_EQ(chargers[i]->wait(kPatienceMs), 0) << i;
        EXPECT_GE(seconds_since(changed[i]), 3.0) << i;
        EXPECT_EQ(chargers[i]->reboot_log(), "power-off\n") << i;
        EXPECT_EQ(chargers[i]->count(cases[i].line), 1u) << i;
    }
}

TEST(ChargemodeProcess, UnspecifiedFailureBlocksRestartWithoutFramebuffer)
{
    Charger c(false);
    c.supply("battery", {{"health", "Unspecified failure"}});
    ASSERT_TRUE(c.start());
    ASSERT_TRUE(c.await("!@ gglRenderer : Waiting to be initalized framebuffer (0)"));
    ASSERT_TRUE(c.await("!@ LPMAnimation : Failed to initialize gglRenderer"));
    EXPECT_EQ(c.count("Waiting to be initalized framebuffer"), 5u);
    ASSERT_TRUE(c.await("I/LPMPower: !@ power_set_loop"));
    ASSERT_TRUE(c.await_first_read());
    c.key("event0", 116, 1);
    ASSERT_TRUE(c.await("@LPM-Input: BATTERY_HEALTH_UNSPECIFIED_FAILURE"));
    c.key("event0", 116, 0);
    sleep_ms(300);
    EXPECT_TRUE(c.running());
    EXPECT_EQ(c.reboot_log(), "");
    // The input thread has ended: later keys wake nothing.
    const size_t activities = user_activities(c);
    c.key("event0", 115, 1);
    sleep_ms(300);
    EXPECT_EQ(user_activities(c), activities);
}

}  // namespace
