// Battery monitor: discovery, the read table, the LED rule, the cable
// counter and the uevent filter, over plain files in a root.
#include "helpers.h"
#include "lights.h"
#include "lpm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using cmtest::count_containing;
using cmtest::read_file;
using cmtest::write_file;

namespace {

const std::string kSupplies = "/sys/class/power_supply/";

class Battery : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = platform_test::make_root("cmbatt.");
        ASSERT_FALSE(root_.empty());
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
        supply("usb", "USB", {{"online", "1\n"}});
        supply("ac", "Mains", {{"online", "0\n"}});
        supply("wireless", "Wireless", {{"online", "0\n"}});
        supply("battery", "Battery",
               {{"status", "Charging\n"},
                {"health", "Good\n"},
                {"present", "1\n"},
                {"capacity", "57\n"},
                {"voltage_now", "4012345\n"},
                {"temp", "251\n"},
                {"technology", "Li-ion\n"},
                {"online", "1\n"},
                {"charge_type", "Fast\n"},
                {"current_avg", "-120\n"}});
    }
    void supply(const std::string &name, const std::string &type,
                const std::vector<std::pair<std::string, std::string>> &nodes)
    {
        write_file(root_ + kSupplies + name + "/type", type + "\n");
        for (const auto &[n, v] : nodes)
            set(name, n, v);
    }
    void set(const std::string &name, const std::string &node, const std::string &text)
    {
        write_file(root_ + kSupplies + name + "/" + node, text);
    }
    void remove(const std::string &name, const std::string &node)
    {
        std::filesystem::remove(root_ + kSupplies + name + "/" + node);
    }
    BatteryInfo read()
    {
        lpm_battery_read();
        return lpm_battery_info();
    }
    std::string root_;
};

TEST_F(Battery, DiscoveryFirstChoiceThenFallbackAndSecondBattery)
{
    platform::log_capture_begin();
    lpm_battery_discover();
    auto lines = platform::log_capture_end();
    EXPECT_EQ(count_containing(lines, "not found"), 0u);
    EXPECT_EQ(count_containing(lines, "No charger supplies found"), 0u);
    BatteryInfo b = read();
    EXPECT_EQ(b.voltage, 4012);  // voltage_now in microvolts
    EXPECT_EQ(b.temperature, 251);
    EXPECT_EQ(b.level, 57);

    // A second battery supply with only the fallback nodes replaces the
    // paths it has; its batt_vol is in millivolts.
    supply("battery2", "Battery", {{"batt_vol", "3901\n"}, {"batt_temp", "305\n"}});
    lpm_battery_discover();
    b = read();
    EXPECT_EQ(b.voltage, 3901);
    EXPECT_EQ(b.temperature, 305);
    EXPECT_EQ(b.level, 57);  // still the first battery's capacity
}

TEST_F(Battery, MissingSuppliesAreLogged)
{
    std::filesystem::remove_all(root_ + kSupplies);
    write_file(root_ + kSupplies + "usb/type", "USB\n");  // no online node
    platform::log_capture_begin();
    lpm_battery_discover();
    auto lines = platform::log_capture_end();
    EXPECT_EQ(count_containing(lines, "No charger supplies found"), 1u);
    for (const char *name : {"batteryStatusPath", "batteryHealthPath", "batteryPresentPath", "batteryCapacityPath",
                             "batteryVoltagePath", "batteryTemperaturePath", "batteryTechnologyPath",
                             "batteryOnlinePath", "batteryChargetypePath", "batteryCurrentavgPath"})
        EXPECT_EQ(count_containing(lines, std::string(name) + " not found"), 1u) << name;
    std::filesystem::remove_all(root_ + kSupplies);
    platform::log_capture_begin();
    lpm_battery_discover();
    EXPECT_EQ(count_containing(platform::log_capture_end(), "Could not open /sys/class/power_supply"), 1u);
    BatteryInfo b = read();  // nothing to read: status unknown, plug none
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.plugType, 0);
}

TEST_F(Battery, ReadTable)
{
    lpm_battery_discover();
    struct Case {
        const char *node, *text;
        int BatteryInfo::*field;
        int expected;
        const char *warning;
    } cases[] = {
        {"status", "Charging", &BatteryInfo::status, 2, nullptr},
        {"status", "Discharging", &BatteryInfo::status, 3, nullptr},
        {"status", "Full", &BatteryInfo::status, 5, nullptr},
        {"status", "Not charging", &BatteryInfo::status, 4, nullptr},
        {"status", "Unknown", &BatteryInfo::status, 1, nullptr},
        {"status", "Weird", &BatteryInfo::status, 1, "Unknown battery status 'Weird'"},
        {"health", "Cold", &BatteryInfo::health, 7, nullptr},
        {"health", "Dead", &BatteryInfo::health, 4, nullptr},
        {"health", "Good", &BatteryInfo::health, 2, nullptr},
        {"health", "Overheat", &BatteryInfo::health, 3, nullptr},
        {"health", "OverheatLimit", &BatteryInfo::health, 8, nullptr},
        {"health", "Over voltage", &BatteryInfo::health, 5, nullptr},
        {"health", "Overcooked", &BatteryInfo::health, 1, "Unknown battery health[1] 'Overcooked'"},
        {"health", "Unspecified failure", &BatteryInfo::health, 6, nullptr},
        {"health", "Under voltage", &BatteryInfo::health, 9, nullptr},
        {"health", "Unknown", &BatteryInfo::health, 1, nullptr},
        {"health", "Ugly", &BatteryInfo::health, 1, "Unknown battery health[2] 'Ugly'"},
        {"health", "Fine", &BatteryInfo::health, 1, "Unknown battery health[2] 'Fine'"},
        {"charge_type", "N/A", &BatteryInfo::chargeType, 0, nullptr},
        {"charge_type", "Fast", &BatteryInfo::chargeType, 1, nullptr},
        {"charge_type", "Slow", &BatteryInfo::chargeType, 2, nullptr},
        {"charge_type", "Trickle", &BatteryInfo::chargeType, 0, "Unknown battery chargetype 'Trickle'"},
        {"present", "0", &BatteryInfo::present, 0, nullptr},
        {"present", "1", &BatteryInfo::present, 1, nullptr},
        {"present", "yes", &BatteryInfo::present, 1, nullptr},
        {"capacity", "100", &BatteryInfo::level, 100, nullptr},
        {"current_avg", "-350", &BatteryInfo::currentAvg, -350, nullptr},
        {"online", "10", &BatteryInfo::online, 10, nullptr},
        {"temp", "-45", &BatteryInfo::temperature, -45, nullptr},
        {"voltage_now", "3700000", &BatteryInfo::voltage, 3700, nullptr},
    };
    for (const Case &c : cases) {
        set("battery", c.node, std::string(c.text) + "\n\n");
        platform::log_capture_begin();
        const BatteryInfo b = read();
        const auto lines = platform::log_capture_end();
        EXPECT_EQ(b.*c.field, c.expected) << c.node << " " << c.text;
        if (c.warning)
            EXPECT_EQ(count_containing(lines, std::string("W/LPMBattery: ") + c.warning), 1u) << c.text;
        else
            EXPECT_EQ(count_containing(lines, "W/LPMBattery"), 0u) << c.text;
        EXPECT_EQ(count_containing(lines, "!@ batteryStatus : "), 1u);
        if (c.warning)
            set("battery", c.node, std::string(c.node) == "charge_type" ? "N/A\n" : "Unknown\n");
    }
    // Unreadable nodes: health keeps its value, status and charge type
    // fall back.
    set("battery", "health", "Cold\n");
    set("battery", "status", "Full\n");
    read();
    remove("battery", "health");
    remove("battery", "status");
    remove("battery", "charge_type");
    platform::log_capture_begin();
    const BatteryInfo b = read();
    EXPECT_EQ(count_containing(platform::log_capture_end(), "Could not open '"), 3u);
    EXPECT_EQ(b.health, 7);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.chargeType, 0);
}

TEST_F(Battery, PlugTypeOrder)
{
    lpm_battery_discover();
    struct Case {
        const char *usb, *ac, *wireless;
        int plug;
    } cases[] = {
        {"1", "0", "0", 2}, {"1", "1", "0", 1}, {"0", "0", "1", 4}, {"0", "1", "1", 1}, {"0", "0", "0", 0},
    };
    for (const Case &c : cases) {
        set("usb", "online", std::string(c.usb) + "\n");
        set("ac", "online", std::string(c.ac) + "\n");
        set("wireless", "online", std::string(c.wireless) + "\n");
        EXPECT_EQ(read().plugType, c.plug) << c.usb << c.ac << c.wireless;
    }
    // A charger whose type changed to something unknown.
    set("usb", "online", "1\n");
    write_file(root_ + kSupplies + "usb/type", "Solar\n");
    platform::log_capture_begin();
    EXPECT_EQ(read().plugType, 0);
    EXPECT_EQ(count_containing(platform::log_capture_end(), "usb: Unknown power supply type"), 1u);
}

TEST_F(Battery, CableCounter)
{
    lpm_battery_discover();
    const std::string counter = root_ + "/nvd/factory/batt_cable_count";
    write_file(counter, "0\n");
    read();  // whatever came before, the charger is now counted as present
    write_file(counter, "41\n");
    read();  // still the same connection
    EXPECT_EQ(read_file(counter), "41\n");
    set("usb", "online", "0\n");
    read();
    set("usb", "online", "1\n");
    read();
    EXPECT_EQ(read_file(counter), "42\n");
    read();  // still connected
    EXPECT_EQ(read_file(counter), "42\n");
    // Wireless charging (battery online 10) does not count.
    set("usb", "online", "0\n");
    read();
    set("battery", "online", "10\n");
    set("usb", "online", "1\n");
    read();
    EXPECT_EQ(read_file(counter), "42\n");
    // A missing counter file is created at 1; junk counts as 0.
    set("battery", "online", "1\n");
    set("usb", "online", "0\n");
    read();
    std::filesystem::remove(counter);
    set("ac", "online", "1\n");
    read();
    EXPECT_EQ(read_file(counter), "1\n");
    EXPECT_EQ(std::filesystem::status(counter).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    set("ac", "online", "0\n");
    read();
    write_file(counter, "junk\n");
    set("ac", "online", "1\n");
    read();
    EXPECT_EQ(read_file(counter), "1\n");
}

TEST_F(Battery, LedRuleThroughPattern)
{
    write_file(root_ + "/sys/class/qnf/led/led_pattern", "");
    lights_module_reset();
    lpm_lights_open();
    lpm_battery_discover();
    ASSERT_TRUE(lpm_battery_led_present());
    const std::string pattern = root_ + "/sys/class/qnf/led/led_pattern";
    struct Case {
        const char *status, *health;
        int suspended;
        int state;
        const char *written;
    } cases[] = {
        {"Charging", "Good", 0, 0, ""},       // already off: nothing sent
        {"Charging", "Good", 1, 10, "1\n"},   // screen off
        {"Charging", "Good", 1, 10, ""},      // stays
        {"Full", "Good", 1, 14, "5\n"},
        {"Full", "Good", 0, 0, "0\n"},        // screen on
        {"Not charging", "Cold", 0, 11, "2\n"},
        {"Not charging", "Overheat", 1, 11, ""},
        {"Not charging", "OverheatLimit", 1, 11, ""},
        {"Not charging", "Unspecified failure", 0, 11, ""},
        {"Not charging", "Good", 1, 0, "0\n"},
        {"Discharging", "Cold", 1, 0, ""},
    };
    for (const Case &c : cases) {
        set("battery", "status", c.status);
        set("battery", "health", c.health);
        read();
        const std::string before = read_file(pattern);
        lpm_battery_suspend_receiver(c.suspended);  // runs the LED rule
        EXPECT_EQ(lpm_battery_led_state(), c.state) << c.status << "/" << c.health;
        EXPECT_EQ(read_file(pattern), before + c.written) << c.status << "/" << c.health;
    }
    lpm_battery_suspend_receiver(0);
    lights_module_reset();
}

TEST_F(Battery, LedRuleThroughRgbNodes)
{
    for (const char *c : {"r", "g", "b"})
        for (const char *n : {"brightness", "trigger"})
            write_file(root_ + "/sys/class/leds/led_" + c + "/" + n, "");
    lights_module_reset();
    lpm_lights_open();
    lpm_battery_discover();
    ASSERT_TRUE(lpm_battery_led_present());
    // Not charging: the pattern state has no RGB form, only the failure line.
    set("battery", "status", "Not charging");
    set("battery", "health", "Cold");
    read();
    platform::log_capture_begin();
    update_led();
    auto lines = platform::log_capture_end();
    EXPECT_EQ(lpm_battery_led_state(), 11);
    EXPECT_EQ(count_containing(lines, "!@ update_led : turn on LED for not charging"), 1u);
    EXPECT_EQ(count_containing(lines, "write_int failed to open"), 1u);
    // Off: the RGB path switches every colour off.
    set("battery", "health", "Good");
    read();
    update_led();
    EXPECT_EQ(lpm_battery_led_state(), 0);
    for (const char *c : {"r", "g", "b"}) {
        EXPECT_EQ(read_file(root_ + "/sys/class/leds/led_" + c + "/brightness"), "00") << c;
        EXPECT_EQ(read_file(root_ + "/sys/class/leds/led_" + c + "/trigger"), "none") << c;
    }
    lights_module_reset();
    std::filesystem::remove_all(root_ + "/sys/class/leds");
    EXPECT_FALSE(lpm_battery_led_present());
}

TEST_F(Battery, SixthReceiverRefused)
{
    static int calls[LPM_RECEIVER_SLOTS];
    static int levels[LPM_RECEIVER_SLOTS];
    lpm_battery_discover();
    platform::log_capture_begin();
    EXPECT_EQ(lpm_battery_register_receiver([](BatteryInfo b) { calls[0]++, levels[0] = b.level; }, true), 0);
    EXPECT_EQ(calls[0], 1);  // called at once
    EXPECT_EQ(levels[0], 57);
    EXPECT_EQ(lpm_battery_register_receiver([](BatteryInfo) { calls[1]++; }, false), 1);
    EXPECT_EQ(lpm_battery_register_receiver([](BatteryInfo) { calls[2]++; }, false), 2);
    EXPECT_EQ(lpm_battery_register_receiver([](BatteryInfo) { calls[3]++; }, false), 3);
    EXPECT_EQ(lpm_battery_register_receiver([](BatteryInfo) { calls[4]++; }, false), 4);
    EXPECT_EQ(lpm_battery_register_receiver([](BatteryInfo) { calls[0] += 100; }, true), -1);
    auto lines = platform::log_capture_end();
    EXPECT_EQ(count_containing(lines, "E/LPMBattery: lpm_battery_register_receiver : exceed limit : 5 !"), 1u);
    EXPECT_EQ(calls[0], 1);
    set("battery", "capacity", "58\n");
    lpm_battery_read();
    broadcast_battery_info();
    EXPECT_EQ(levels[0], 58);
    for (int i = 0; i < LPM_RECEIVER_SLOTS; ++i)
        EXPECT_EQ(calls[i], i == 0 ? 2 : 1) << i;
}

TEST(BatteryText, UeventFilterAndTypes)
{
    static const char kWith[] = "change@/devices/platform/battery/power_supply/battery\0SUBSYSTEM=power_supply";
    static const char kWithout[] = "change@/devices/virtual/misc/uinput\0SUBSYSTEM=power_supply";
    const std::string with(kWith, sizeof(kWith) - 1), without(kWithout, sizeof(kWithout) - 1);
    EXPECT_TRUE(uevent_is_power_supply(with.data(), with.size()));
    EXPECT_FALSE(uevent_is_power_supply(without.data(), without.size()));  // only the text before the NUL
    EXPECT_FALSE(uevent_is_power_supply("power_suppl", 11));
    std::string late(1020, 'x');
    late += "power_supply";
    EXPECT_FALSE(uevent_is_power_supply(late.data(), late.size()));  // past the 1024 bytes received
    struct {
        const char *text;
        int code;
    } types[] = {{"Battery", 4}, {"Mains", 1}, {"USB_DCP", 1}, {"USB_CDP", 1}, {"USB_ACA", 1},
                 {"USB", 2},     {"Wireless", 3}, {"USB_PD", 0}, {"", 0}};
    for (const auto &t : types)
        EXPECT_EQ(power_supply_type_code(t.text), t.code) << t.text;
}

}  // namespace
