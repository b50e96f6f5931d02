// Graphics: the renderer, the layout file, the choice of charging screen,
// the 50 ms frame loop and the status pictures.
#include "graphics.h"

#include "image_loader.h"
#include "renderer.h"

#include <android/log.h>
#include <platform/clock.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kTag[] = "LPMGraphic";
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, kTag, __VA_ARGS__)

const char kLayoutFile[] = "/system/media/lcd_density.txt";
const char kCarrierMarker[] = "/system/media/slow_charging_text.zpk";
const char kCoolDownPrefs[] =
    "/data/data/com.android.systemui/shared_prefs/com.android.systemui.power_overheat_shutdown.xml";
const char kCoverVerifyMac[] = "/sys/devices/w1_bus_master1/w1_master_verify_mac";
const char kCoverCheckId[] = "/sys/devices/w1_bus_master1/w1_master_check_id";
const char kHallDetect[] = "/sys/class/qnf/qnf_key/hall_detect";

const int64_t kFrameUs = 50000;
const int64_t kSuspendedSleepNs = 100 * 1000000LL;
const int64_t kHoldSleepNs = 100 * 1000000LL;

// Set once by the animation thread before it draws.
int g_layout[LAYOUT_VALUE_COUNT];
int g_density = -1;
std::atomic<bool> g_cool_down{false};

// The snapshot and the screen choice's blink counter, written from the
// battery thread and the animation thread.
pthread_mutex_t g_snapshot_lock = PTHREAD_MUTEX_INITIALIZER;
BatteryInfo g_snapshot{};
int g_blink_counter = 0;
bool g_blink_toggle = true;

std::atomic<int> g_current_kind{SCREEN_HOLD};
int g_remembered_kind = SCREEN_HOLD;  // the animation thread's
std::atomic<int> g_suspended{0};

int read_node(const char *path, char *buffer, size_t size)
{
    buffer[0] = '\0';
    const int fd = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        LOGE("Could not open '%s'", path);
        return -1;
    }
    ssize_t n;
    do
        n = read(fd, buffer, size - 1);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0)
        return int(n);
    while (n > 0 && buffer[n - 1] == '\n')
        --n;
    buffer[n] = '\0';
    return int(n);
}

bool path_exists(const char *path)
{
    return sandbox_access(path, F_OK) == 0;
}

int select_locked(const BatteryInfo &b)
{
    switch (b.health) {
    case BATTERY_HEALTH_GOOD:
        if (b.status == BATTERY_STATUS_CHARGING || b.status == BATTERY_STATUS_FULL) {
            if (b.online == 10)
                return SCREEN_WIRELESS_CHARGING;
            if (b.chargeType == 2 && image_carrier())
                return SCREEN_SLOW_CHARGING;
            return SCREEN_CHARGING;
        }
        if (b.status == BATTERY_STATUS_DISCHARGING)
            return b.online != 0 ? SCREEN_HOLD : SCREEN_CHARGER_ERROR;
        // The voltage is in millivolts: below 3.5 V is battery low.
        return b.voltage > 0 && b.voltage < 3500 ? SCREEN_BATTERY_LOW : SCREEN_NONE;
    case BATTERY_HEALTH_OVERHEAT:
    case BATTERY_HEALTH_COLD: {
        if (graphics_cool_down())
            return SCREEN_TEMPERATURE_ERROR;
        const int kind = g_blink_toggle ? SCREEN_TEMPERATURE_ERROR : SCREEN_CHARGING;
        if (++g_blink_counter > 19) {
            g_blink_counter = 0;
            g_blink_toggle = !g_blink_toggle;
        }
        return kind;
    }
    case BATTERY_HEALTH_DEAD:
        return SCREEN_NONE;
    case BATTERY_HEALTH_OVER_VOLTAGE:
    case BATTERY_HEALTH_UNDER_VOLTAGE:
        return SCREEN_CHARGING;
    case BATTERY_HEALTH_UNSPECIFIED_FAILURE:
        return SCREEN_BATTERY_ERROR;
    case BATTERY_HEALTH_OVERHEAT_LIMIT:
        return SCREEN_TEMPERATURE_LIMIT;
    default:
        return SCREEN_NONE;
    }
}

// The kind of the current snapshot, stored as the current kind.
int kind_from_snapshot(BatteryInfo *copy)
{
    pthread_mutex_lock(&g_snapshot_lock);
    const BatteryInfo b = g_snapshot;
    const int kind = select_locked(b);
    g_current_kind.store(kind, std::memory_order_release);
    pthread_mutex_unlock(&g_snapshot_lock);
    if (copy)
        *copy = b;
    return kind;
}

int p(int value)
{
    return layout_pixels(g_density, value);
}

// Opaque copy of a whole picture, or of its top-left w x h.
void blit_picture(const GGLSurface *s, int w, int h, int x, int y)
{
    if (s)
        renderer_blit(s, 0, 0, w, h, x, y);
}

void draw_status_picture(int kind)
{
    const int x = p(graphics_layout_value(1)), y = p(graphics_layout_value(2));
    const int text_x = p(graphics_layout_value(11)), text_y = p(graphics_layout_value(12));
    // Kinds 2, 4, 5 and 8 take the battery-error picture's size; without
    // that picture each takes its own.
    const GGLSurface *error = image_slot(IMAGE_BATTERY_ERROR);
    auto shared_size = [error](const GGLSurface *s, int *w, int *h) {
        const GGLSurface *by = error ? error : s;
        *w = surface_width(by);
        *h = surface_height(by);
    };
    int w, h;
    const GGLSurface *s = nullptr;
    switch (kind) {
    case SCREEN_BATTERY_ERROR:
        s = error;
        break;
    case SCREEN_BATTERY_LOW:
        s = image_slot(IMAGE_BATTERY_LOW);
        break;
    case SCREEN_TEMPERATURE_LIMIT:
        s = image_slot(IMAGE_TEMPERATURE_LIMIT);
        break;
    case SCREEN_CHARGER_ERROR:
        s = image_slot(IMAGE_CHARGER_ERROR);
        shared_size(s, &w, &h);
        blit_picture(s, w, h, x, y);
        if (image_carrier()) {
            const GGLSurface *text = image_slot(IMAGE_CHARGER_TEXT);
            blit_picture(text, surface_width(text), surface_height(text), text_x, text_y);
        }
        return;
    case SCREEN_TEMPERATURE_ERROR: {
        s = image_slot(IMAGE_TEMPERATURE_ERROR);
        blit_picture(s, surface_width(s), surface_height(s), x, y);
        if (graphics_cool_down()) {
            const GGLSurface *text = image_slot(IMAGE_TEMPERATURE_TEXT);
            blit_picture(text, surface_width(text), surface_height(text), text_x, text_y);
        }
        return;
    }
    default:
        return;
    }
    shared_size(s, &w, &h);
    blit_picture(s, w, h, x, y);
}

int remembered_after_gauge(int kind)
{
    const int health = animation_snapshot().health;
    return health == BATTERY_HEALTH_OVERHEAT || health == BATTERY_HEALTH_COLD ? SCREEN_TEMPERATURE_ERROR : kind;
}

// The snapshot's level as the gauge shows it: 100 only when full.
int shown_level()
{
    const BatteryInfo b = animation_snapshot();
    if (b.status == BATTERY_STATUS_FULL)
        return 100;
    return b.level < 0 ? 0 : b.level > 99 ? 99 : b.level;
}

}  // namespace

bool layout_parse(const char *bytes, size_t size, int values[LAYOUT_VALUE_COUNT])
{
    for (int i = 0; i < LAYOUT_VALUE_COUNT; ++i) {
        values[i] = 0;
        if (size < size_t(i + 1) * 4)
            continue;
        char field[5];
        std::memcpy(field, bytes + i * 4, 4);
        field[4] = '\0';
        values[i] = int(std::strtol(field, nullptr, 10));  // at most four characters: no overflow
    }
    return size >= size_t(LAYOUT_VALUE_COUNT) * 4;
}

int layout_pixels(int density, int value)
{
    return int(int64_t(density) * value / 160);
}

void graphics_read_layout()
{
    std::memset(g_layout, 0, sizeof(g_layout));
    g_density = -1;
    const int fd = sandbox_open(kLayoutFile, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        LOGE("!@ LPMAnimation : %s open error", kLayoutFile);
        return;
    }
    char bytes[LAYOUT_VALUE_COUNT * 4];
    size_t got = 0;
    while (got < sizeof(bytes)) {
        const ssize_t n = read(fd, bytes + got, sizeof(bytes) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    layout_parse(bytes, got, g_layout);
    const int *v = g_layout;
    LOGE("!@ LPMAnimation : [DP set] %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", v[0], v[1], v[2], v[3], v[4],
         v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]);
    g_density = g_layout[0];
}

int graphics_layout_value(int index)
{
    return index >= 0 && index < LAYOUT_VALUE_COUNT ? g_layout[index] : 0;
}

int graphics_density()
{
    return g_density;
}

bool layout_rotated()
{
    return (g_density == 213 && g_layout[1] == 206) || (g_density == 240 && g_layout[1] == 260);
}

bool cover_closed()
{
    char text[80];
    read_node(kCoverVerifyMac, text, sizeof(text));  // read, its text unused
    if (read_node(kCoverCheckId, text, sizeof(text)) <= 0 || text[0] != '1')
        return false;
    return read_node(kHallDetect, text, sizeof(text)) > 0 && text[0] == 'C';
}

bool cover_layout()
{
    return g_density == 640 && g_layout[1] != 135 && cover_closed();
}

bool cool_down_from_prefs(const char *path)
{
    FILE *f = nullptr;
    const int fd = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0 && !(f = fdopen(fd, "r")))
        close(fd);
    if (!f) {
        LOGE("!@ LPMAnimation : Can't open COOL_DOWN");
        return false;
    }
    static const char kKey[] = "OverheatShutdown";
    char line[128];
    bool on = false;
    while (std::fgets(line, sizeof(line), f)) {
        const char *at = std::strstr(line, kKey);
        if (!at)
            continue;
        // In <boolean name="OverheatShutdown" value="true" /> the value's
        // first letter stands 25 characters after the key's.
        const size_t offset = size_t(at - line) + 25;
        on = offset < std::strlen(line) && line[offset] == 't';
        break;
    }
    std::fclose(f);
    return on;
}

bool graphics_decide_cool_down()
{
    bool on;
    if (image_carrier() && (path_exists("/crw/cooldown.shutdown") || path_exists("/carrier/cooldown.shutdown"))) {
        LOGE("!@ LPMAnimation : [Carrow] CoolDown mode");
        on = true;
    } else {
        on = cool_down_from_prefs(kCoolDownPrefs);
    }
    g_cool_down.store(on, std::memory_order_release);
    return on;
}

bool graphics_cool_down()
{
    return g_cool_down.load(std::memory_order_acquire);
}

int select_screen_kind(const BatteryInfo &info)
{
    pthread_mutex_lock(&g_snapshot_lock);
    const int kind = select_locked(info);
    pthread_mutex_unlock(&g_snapshot_lock);
    return kind;
}

void animation_battery_receiver(BatteryInfo b)
{
    LOGD("!@ LPMAnimation : batteryStatus : %d  batteryHealth : %d  batteryLevel : %d  plugType : %d  "
         "batteryVoltage : %d  batteryTemperature : %d  batteryChargetype : %d  batteryCurrentavg : %d  "
         "batteryPresent : %d",
         b.status, b.health, b.level, b.plugType, b.voltage, b.temperature, b.chargeType, b.currentAvg, b.present);
    pthread_mutex_lock(&g_snapshot_lock);
    g_snapshot = b;
    g_current_kind.store(select_locked(b), std::memory_order_release);
    pthread_mutex_unlock(&g_snapshot_lock);
}

void animation_power_receiver(int enable)
{
    LOGD("!@ LPMAnimation : enable : %d", enable);
    g_suspended.store(enable, std::memory_order_release);
}

int animation_current_kind()
{
    return g_current_kind.load(std::memory_order_acquire);
}

int animation_remembered_kind()
{
    return g_remembered_kind;
}

BatteryInfo animation_snapshot()
{
    pthread_mutex_lock(&g_snapshot_lock);
    const BatteryInfo b = g_snapshot;
    pthread_mutex_unlock(&g_snapshot_lock);
    return b;
}

void draw_screen(int kind, int density)
{
    if (image_load_state() == 0)
        return;
    renderer_color(0, 0, 0, 255);
    renderer_fill(0, 0, screen_width(), screen_height());
    switch (kind) {
    case SCREEN_CHARGING:
    case SCREEN_WIRELESS_CHARGING: {
        const int level = shown_level();
        if (cover_layout()) {
            draw_battery_cover_layout(level, density);
            draw_percentage_cover_layout(level, density);
        } else {
            draw_battery(level, density);
            draw_percentage(level, density);
        }
        g_remembered_kind = remembered_after_gauge(kind);
        break;
    }
    case SCREEN_SLOW_CHARGING: {
        const int level = shown_level();
        draw_battery(level, density);
        draw_percentage(level, density);
        g_remembered_kind = remembered_after_gauge(kind);
        break;
    }
    case SCREEN_HOLD:
        if (g_remembered_kind == SCREEN_HOLD) {
            while (kind_from_snapshot(nullptr) == SCREEN_HOLD) {
                LOGE("!@ LPMAnimation : Battery status is disconnected now.. Waiting battery status 100ms");
                platform::clock_sleep_ns(kHoldSleepNs);
            }
        } else {
            draw_screen(g_remembered_kind, density);
            gauge_rearm();
        }
        break;
    case SCREEN_BATTERY_ERROR:
    case SCREEN_TEMPERATURE_ERROR:
    case SCREEN_BATTERY_LOW:
    case SCREEN_CHARGER_ERROR:
    case SCREEN_TEMPERATURE_LIMIT:
        draw_status_picture(kind);
        g_remembered_kind = kind;
        break;
    default:
        break;
    }
}

void animation_draw_frame()
{
    const int kind = kind_from_snapshot(nullptr);
    draw_screen(kind, g_density);
    renderer_copy();
}

void *animation_thread(void *)
{
    graphics_read_layout();
    lpm_battery_register_receiver(animation_battery_receiver, true);
    lpm_power_register_receiver(animation_power_receiver);
    const bool carrier = path_exists(kCarrierMarker);
    if (carrier)
        LOGE("!@ LPMAnimation : Carrow device");
    image_set_carrier(carrier);
    pthread_t loader;
    if (pthread_create(&loader, nullptr, image_load_thread, nullptr) != 0) {
        LOGE("!@ LPMAnimation : Failed to create loading image thread.. exit LPMAnimation");
        return nullptr;
    }
    pthread_detach(loader);
    graphics_decide_cool_down();
    LOGE("!@ LPMAnimation : draw started");
    for (;;) {
        if (g_suspended.load(std::memory_order_acquire)) {
            renderer_copy();
            platform::clock_sleep_ns(kSuspendedSleepNs);
            continue;
        }
        const int64_t start = platform::monotonic_now_ns();
        const int kind = kind_from_snapshot(nullptr);
        draw_screen(kind, g_density);
        const int64_t spent_us = (platform::monotonic_now_ns() - start) / 1000;
        renderer_copy();
        if (spent_us < kFrameUs)
            platform::clock_sleep_ns((kFrameUs - spent_us) * 1000);
    }
    return nullptr;
}

void graphics_reset_for_test()
{
    pthread_mutex_lock(&g_snapshot_lock);
    g_snapshot = BatteryInfo{};
    g_blink_counter = 0;
    g_blink_toggle = true;
    g_current_kind.store(SCREEN_HOLD);
    pthread_mutex_unlock(&g_snapshot_lock);
    g_remembered_kind = SCREEN_HOLD;
    g_suspended.store(0);
    g_cool_down.store(false);
    gauge_reset();
}

void graphics_set_cool_down_for_test(bool on)
{
    g_cool_down.store(on);
}

int lpm_graphic_init()
{
    __android_log_print(ANDROID_LOG_INFO, kTag, "!@ lpm_graphic_init()");
    if (renderer_init() != 0) {
        LOGE("!@ LPMAnimation : Failed to initialize gglRenderer");
        return -1;
    }
    pthread_t thread;
    const int err = pthread_create(&thread, nullptr, animation_thread, nullptr);
    if (err != 0) {
        LOGE("Error creating thread: %s\n", strerror(err));
        return -1;
    }
    pthread_detach(thread);
    return 0;
}
