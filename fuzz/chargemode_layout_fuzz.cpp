// The layout file and the cool-down preferences: the first 64 bytes are
// the layout, the rest the preferences file; then one gauge frame and one
// status frame drawn with that layout on a small screen.
#include "graphics.h"
#include "image_loader.h"
#include "renderer.h"

#include <platform/log_capture.h>
#include <platform/test_root.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string g_root;

void write(const std::string &path, const void *data, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(static_cast<const char *>(data), std::streamsize(size));
}

bool set_up()
{
    g_root = platform_test::make_root("cmlayoutfuzz.");
    if (g_root.empty())
        return false;
    setenv("PLATFORM_ROOT", g_root.c_str(), 1);
    write(g_root + "/dev/tty0", "", 0);
    const std::string conf = "xres=64\nyres=48\n";
    write(g_root + "/dev/graphics/fb0.conf", conf.data(), conf.size());
    write(g_root + "/dev/graphics/fb0", "", 0);
    if (renderer_init() != 0)
        return false;
    image_load_thread(nullptr);  // no pictures: every slot empty, state 4
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::log_set_stderr_priority(7);
    static const bool ready = set_up();
    if (!ready)
        return 0;
    const size_t layout_size = size < 64 ? size : 64;
    int values[LAYOUT_VALUE_COUNT];
    layout_parse(reinterpret_cast<const char *>(data), layout_size, values);
    write(g_root + "/system/media/lcd_density.txt", data, layout_size);
    const std::string prefs =
        g_root + "/data/data/com.android.systemui/shared_prefs/com.android.systemui.power_overheat_shutdown.xml";
    write(prefs, data + layout_size, size - layout_size);
    graphics_reset_for_test();
    graphics_read_layout();
    graphics_decide_cool_down();
    BatteryInfo b{};
    b.status = BATTERY_STATUS_CHARGING;
    b.health = BATTERY_HEALTH_GOOD;
    b.level = size ? data[0] % 101 : 50;
    b.online = size > 1 && (data[1] & 1) ? 10 : 1;
    animation_battery_receiver(b);
    animation_draw_frame();
    b.status = BATTERY_STATUS_DISCHARGING;
    b.online = 0;
    animation_battery_receiver(b);
    animation_draw_frame();
    return 0;
}
