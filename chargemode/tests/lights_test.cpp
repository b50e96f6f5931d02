// The lights module over plain files standing in for the sysfs nodes.
#include "helpers.h"
#include "lights.h"
#include "lpm.h"

#include <gtest/gtest.h>

#include <cstdlib>

using cmtest::read_file;
using cmtest::write_file;

namespace {

class Lights : public ::testing::Test {
protected:
    void SetUp() override
    {
        lights_module_reset();
        root_ = platform_test::make_root("cmlights.");
        ASSERT_FALSE(root_.empty());
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
    }
    void TearDown() override { lights_module_reset(); }
    std::string node(const std::string &path) const { return root_ + path; }
    void make(const std::string &path) { write_file(node(path), ""); }
    int set(const char *name, light_state_t state)
    {
        light_device_t *dev = nullptr;
        const int r = g_lights_module.methods->open(&g_lights_module, name, &dev);
        if (r != 0)
            return r;
        const int w = dev->set_light(dev, &state);
        dev->close(dev);
        return w;
    }
    void make_rgb()
    {
        for (const char *c : {"r", "g", "b"})
            for (const char *n : {"brightness", "trigger", "delay_on", "delay_off"})
                make(std::string("/sys/class/leds/led_") + c + "/" + n);
    }
    std::string rgb(const char *c, const char *n) const
    {
        return read_file(node(std::string("/sys/class/leds/led_") + c + "/" + n));
    }
    std::string root_;
};

TEST_F(Lights, ModuleRecordsAndUnknownName)
{
    EXPECT_EQ(g_lights_module.tag, LIGHTS_MODULE_TAG);
    EXPECT_STREQ(g_lights_module.id, "lights");
    EXPECT_STREQ(g_lights_module.name, "Quenfor lights Module");
    light_device_t *dev = nullptr;
    EXPECT_EQ(g_lights_module.methods->open(&g_lights_module, "wifi", &dev), -22);
    EXPECT_EQ(dev, nullptr);
    ASSERT_EQ(g_lights_module.methods->open(&g_lights_module, "attention", &dev), 0);
    EXPECT_EQ(dev->tag, LIGHTS_DEVICE_TAG);
    EXPECT_EQ(dev->module, &g_lights_module);
    dev->close(dev);
}

TEST_F(Lights, BacklightLuminanceOnFirstNodeThatOpens)
{
    // The first list entry is missing: the second one is used.
    make("/sys/class/backlight/panel/brightness");
    make("/sys/class/backlight/lcd-bl/brightness");
    struct Case {
        uint32_t color;
        const char *written;
    } cases[] = {
        {0xFF808080u, "128\n"},  // 77*128 + 150*128 + 29*128 = 32768
        {0xFFFFFFFFu, "255\n"},
        {0xFF000000u, "0\n"},
        {0xFFFF0000u, "76\n"},  // 77*255 >> 8
        {0x00000064u, "11\n"},  // 29*100 >> 8, alpha ignored
    };
    std::string expected;
    for (const Case &c : cases) {
        EXPECT_EQ(set("backlight", {c.color, 0, 0, 0, 0}), 0);
        expected += c.written;
    }
    EXPECT_EQ(read_file(node("/sys/class/backlight/panel/brightness")), expected);
    EXPECT_EQ(read_file(node("/sys/class/backlight/lcd-bl/brightness")), "");
}

TEST_F(Lights, ButtonsAndKeyboardOnOff)
{
    make("/sys/class/leds/button-backlight/brightness");
    make("/sys/class/qnf/qnf_keypad/brightness");
    EXPECT_EQ(set("buttons", {0xFF000001u, 0, 0, 0, 0}), 0);
    EXPECT_EQ(set("buttons", {0xFF000000u, 0, 0, 0, 0}), 0);
    EXPECT_EQ(set("keyboard", {0x00100000u, 0, 0, 0, 0}), 0);
    EXPECT_EQ(read_file(node("/sys/class/leds/button-backlight/brightness")), "1\n0\n");
    EXPECT_EQ(read_file(node("/sys/class/qnf/qnf_keypad/brightness")), "1\n");
}

TEST_F(Lights, PatternAndBlinkNodes)
{
    make("/sys/class/qnf/led/led_pattern");
    make("/sys/class/qnf/led/led_blink");
    struct Case {
        int mode;
        const char *pattern;
    } cases[] = {{11, "2\n"}, {10, "1\n"}, {14, "5\n"}, {15, "6\n"}, {0, "0\n"}, {3, ""}, {16, ""}};
    for (const Case &c : cases) {
        const std::string before = read_file(node("/sys/class/qnf/led/led_pattern"));
        EXPECT_EQ(set("battery", {0, c.mode, 0, 0, 0}), 0);
        EXPECT_EQ(read_file(node("/sys/class/qnf/led/led_pattern")), before + c.pattern) << c.mode;
    }
    EXPECT_EQ(set("notifications", {0xFF00FF00u, 1, 500, 1000, 0}), 0);
    EXPECT_EQ(read_file(node("/sys/class/qnf/led/led_blink")), "0xff00ff00 500 1000\n");
    // Neither path is set up for the RGB nodes.
    EXPECT_EQ(rgb("r", "brightness"), "");
}

TEST_F(Lights, GreenBlinkOnRgbNodes)
{
    make_rgb();
    EXPECT_EQ(set("battery", {0xFF00FF00u, 1, 500, 1000, 0}), 0);
    for (const char *c : {"r", "g", "b"}) {
        EXPECT_EQ(rgb(c, "brightness"), "0") << c;
        EXPECT_EQ(rgb(c, "delay_off"), "1000") << c;
        EXPECT_EQ(rgb(c, "delay_on"), "500") << c;
    }
    EXPECT_EQ(rgb("r", "trigger"), "none");
    EXPECT_EQ(rgb("g", "trigger"), "timer");
    EXPECT_EQ(rgb("b", "trigger"), "none");
}

TEST_F(Lights, SteadyAndOffOnRgbNodes)
{
    make_rgb();
    EXPECT_EQ(set("battery", {0xFF102030u, 2, 300, 0, 0}), 0);  // off time 0: steady
    EXPECT_EQ(rgb("r", "brightness"), "016");
    EXPECT_EQ(rgb("g", "brightness"), "032");
    EXPECT_EQ(rgb("b", "brightness"), "048");
    EXPECT_EQ(rgb("g", "trigger"), "none");
    EXPECT_EQ(set("battery", {0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(rgb("r", "brightness"), "01600");
    // A pattern mode without led_pattern: only the failure line.
    platform::log_capture_begin();
    EXPECT_LT(set("battery", {0, 11, 0, 0, 0}), 0);
    EXPECT_EQ(cmtest::count_containing(platform::log_capture_end(), "write_int failed to open"), 1u);
    EXPECT_EQ(rgb("r", "brightness"), "01600");
}

TEST_F(Lights, PatternSwitchedOffWithoutBlinkNode)
{
    // led_pattern without led_blink: off must reach the pattern node, or
    // the charging pattern stays lit.
    make("/sys/class/qnf/led/led_pattern");
    make_rgb();
    EXPECT_EQ(set("battery", {0, 10, 0, 0, 0}), 0);
    EXPECT_EQ(set("battery", {0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(read_file(node("/sys/class/qnf/led/led_pattern")), "1\n0\n");
    EXPECT_EQ(rgb("g", "trigger"), "none");
}

TEST_F(Lights, ProgramSideWithoutDevicesLogs)
{
    platform::log_capture_begin();
    set_light(2, 0, 0, 0, 0, 0);
    set_light(0, 0, 0, 0, 0, 0);  // not opened yet
    const auto lines = platform::log_capture_end();
    EXPECT_EQ(cmtest::count_containing(lines, "!@ set_light : light : 2, devices :"), 1u);
    EXPECT_EQ(cmtest::count_containing(lines, "!@ set_light : light : 0, devices :"), 1u);
    make("/sys/class/leds/lcd-backlight/brightness");
    lpm_lights_open();
    set_light_lcd(200);
    EXPECT_EQ(read_file(node("/sys/class/leds/lcd-backlight/brightness")), "200\n");
}

}  // namespace
