// Lights: LCD, touch-key and keyboard backlights and the notification LED
// through their sysfs nodes.
#include "lights.h"
#include "lpm.h"

#include <android/log.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

const char kTag[] = "lights";
const char kProgramTag[] = "LPMLights";

enum { LCD, BUTTON, KEYBOARD, LED_PATTERN, LED_BLINK, LIGHT_NODES };

const char *const g_lights_file_paths[LIGHT_NODES][5] = {
    {"/sys/class/leds/lcd-backlight/brightness", "/sys/class/backlight/panel/brightness",
     "/sys/class/backlight/lcd-bl/brightness", "/sys/class/backlight/ostfb_bl0/brightness", nullptr},
    {"/sys/class/qnf/qnf_touchkey/brightness", "/sys/class/leds/button-backlight/brightness",
     "/sys/class/backlight/touchkey-led/brightness", nullptr},
    {"/sys/class/qnf/qnf_keypad/brightness", "/sys/class/leds/keyboard-backlight/brightness", nullptr},
    {"/sys/class/qnf/led/led_pattern", nullptr},
    {"/sys/class/qnf/led/led_blink", nullptr},
};
const char *const kNodeNames[LIGHT_NODES] = {"lcd", "button", "keyboard", "led_pattern", "led_blink"};

const char *const kRgbBrightness[3] = {"/sys/class/leds/led_r/brightness", "/sys/class/leds/led_g/brightness",
                                       "/sys/class/leds/led_b/brightness"};
const char *const kRgbTrigger[3] = {"/sys/class/leds/led_r/trigger", "/sys/class/leds/led_g/trigger",
                                    "/sys/class/leds/led_b/trigger"};
const char *const kRgbDelayOff[3] = {"/sys/class/leds/led_r/delay_off", "/sys/class/leds/led_g/delay_off",
                                     "/sys/class/leds/led_b/delay_off"};
const char *const kRgbDelayOn[3] = {"/sys/class/leds/led_r/delay_on", "/sys/class/leds/led_g/delay_on",
                                    "/sys/class/leds/led_b/delay_on"};

int g_lights_fds[LIGHT_NODES] = {-1, -1, -1, -1, -1};
int g_rgb_brightness_fds[3] = {-1, -1, -1};
int g_rgb_trigger_fds[3] = {-1, -1, -1};

struct RgbBlink {
    unsigned color[3];
    unsigned off_ms, on_ms;
    int mode;  // 0 off, 1 steady, 2 blinking
} g_rgb;

pthread_mutex_t g_lights_lock = PTHREAD_MUTEX_INITIALIZER;
std::mutex g_init_lock;
bool g_initialized = false;

int open_node(const char *path)
{
    return sandbox_open(path, O_RDWR | O_CLOEXEC, 0);
}

void initialize_fds()
{
    for (int i = 0; i < LIGHT_NODES; ++i) {
        for (int j = 0; g_lights_file_paths[i][j]; ++j) {
            __android_log_print(ANDROID_LOG_DEBUG, kTag, "!@ initialize_fds : g_lights_file_paths[%d][%d] : %s \n", i,
                                j, g_lights_file_paths[i][j]);
            const int fd = open_node(g_lights_file_paths[i][j]);
            if (fd >= 0) {
                g_lights_fds[i] = fd;
                __android_log_print(ANDROID_LOG_DEBUG, kTag, "!@ initialize_fds : FOUND! : 0x%x\n", fd);
                break;
            }
            __android_log_print(ANDROID_LOG_DEBUG, kTag, "!@ initialize_fds : g_lights_fds Open error! : [%d]\n",
                                errno);
        }
    }
    if (g_lights_fds[LED_BLINK] >= 0)
        return;
    for (int c = 0; c < 3; ++c) {
        g_rgb_brightness_fds[c] = open_node(kRgbBrightness[c]);
        if (g_rgb_brightness_fds[c] < 0)
            __android_log_print(ANDROID_LOG_DEBUG, kTag,
                                "led_brightness_fd : NOT FOUND! : color = %d(0=R,1=G,2=B).\n", c);
        g_rgb_trigger_fds[c] = open_node(kRgbTrigger[c]);
        if (g_rgb_trigger_fds[c] < 0)
            __android_log_print(ANDROID_LOG_DEBUG, kTag, "led_trigger_fd : NOT FOUND! : color = %d(0=R,1=G,2=B).\n",
                                c);
    }
}

void init_once()
{
    std::lock_guard<std::mutex> hold(g_init_lock);
    if (!g_initialized)
        initialize_fds();
    g_initialized = true;
}

const char *node_name(int fd)
{
    for (int i = 0; i < LIGHT_NODES; ++i)
        if (fd >= 0 && g_lights_fds[i] == fd)
            return kNodeNames[i];
    return "unknown";
}

int write_text(int fd, const char *text)
{
    const size_t n = std::strlen(text);
    const ssize_t w = write(fd, text, n);
    if (w < 0)
        return -errno;
    return w == ssize_t(n) ? 0 : -EIO;
}

int write_int(int fd, int value)
{
    if (fd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "write_int failed to open %d\n", errno);
        return -errno;
    }
    char text[20];
    std::snprintf(text, sizeof(text), "%d\n", value);
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s : %d +\n", node_name(fd), value);
    const int r = write_text(fd, text);
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s : %d -\n", node_name(fd), value);
    return r;
}

int write_led_info(int fd, const char *text)
{
    if (fd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "write_led_info failed to open %d\n", errno);
        return 0;
    }
    char buffer[20];
    std::snprintf(buffer, sizeof(buffer), "%s", text);
    (void)write_text(fd, buffer);
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "write_led_info : %s\n", buffer);
    return 0;
}

int write_unsigned(int fd, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return write_led_info(fd, text);
}

int rgb_path(uint32_t color, int on_ms, int off_ms)
{
    if (color == 0) {
        g_rgb = RgbBlink{};
    } else {
        g_rgb.color[0] = (color >> 16) & 0xFF;
        g_rgb.color[1] = (color >> 8) & 0xFF;
        g_rgb.color[2] = color & 0xFF;
        g_rgb.on_ms = unsigned(on_ms);
        g_rgb.off_ms = unsigned(off_ms);
        g_rgb.mode = off_ms > 0 ? 2 : 1;
    }
    for (int c = 0; c < 3; ++c)
        write_unsigned(g_rgb_brightness_fds[c], 0);
    if (g_rgb.mode == 2) {
        int off_fds[3], on_fds[3];
        for (int c = 0; c < 3; ++c) {
            write_led_info(g_rgb_trigger_fds[c], g_rgb.color[c] ? "timer" : "none");
            off_fds[c] = open_node(kRgbDelayOff[c]);
            on_fds[c] = open_node(kRgbDelayOn[c]);
        }
        for (int c = 0; c < 3; ++c) {
            if (off_fds[c] < 0)
                __android_log_print(ANDROID_LOG_DEBUG, kTag,
                                    "led_delay_off_fd : NOT FOUND! : color = %d(0=R,1=G,2=B).\n", c);
            else
                write_unsigned(off_fds[c], g_rgb.off_ms);
            if (on_fds[c] < 0)
                __android_log_print(ANDROID_LOG_DEBUG, kTag,
                                    "led_delay_on_fd : NOT FOUND! : color = %d(0=R,1=G,2=B).\n", c);
            else
                write_unsigned(on_fds[c], g_rgb.on_ms);
        }
        for (int c = 0; c < 3; ++c) {
            if (off_fds[c] >= 0)
                close(off_fds[c]);
            if (on_fds[c] >= 0)
                close(on_fds[c]);
        }
    } else {
        for (int c = 0; c < 3; ++c)
            write_led_info(g_rgb_trigger_fds[c], "none");
        for (int c = 0; c < 3; ++c)
            write_unsigned(g_rgb_brightness_fds[c], g_rgb.color[c]);
    }
    return 0;
}

int set_light_lcd_node(light_device_t *, const light_state_t *state)
{
    const uint32_t c = state->color;
    const int brightness = int((77 * ((c >> 16) & 0xFF) + 150 * ((c >> 8) & 0xFF) + 29 * (c & 0xFF)) >> 8);
    pthread_mutex_lock(&g_lights_lock);
    const int r = write_int(g_lights_fds[LCD], brightness);
    pthread_mutex_unlock(&g_lights_lock);
    return r;
}

int set_light_on_off(int node, const light_state_t *state)
{
    pthread_mutex_lock(&g_lights_lock);
    const int r = write_int(g_lights_fds[node], (state->color & 0x00FFFFFF) ? 1 : 0);
    pthread_mutex_unlock(&g_lights_lock);
    return r;
}

int set_light_buttons(light_device_t *, const light_state_t *state)
{
    return set_light_on_off(BUTTON, state);
}

int set_light_keyboard(light_device_t *, const light_state_t *state)
{
    return set_light_on_off(KEYBOARD, state);
}

int set_light_led(light_device_t *, const light_state_t *state)
{
    const bool nodes = g_lights_fds[LED_BLINK] >= 0;
    int r = 0;
    pthread_mutex_lock(&g_lights_lock);
    switch (state->flashMode) {
    case 0:
        // Off goes to the pattern node whenever it is there, so that a
        // pattern switched on there is switched off again even without
        // led_blink; the RGB nodes are switched off too when in use.
        if (nodes || g_lights_fds[LED_PATTERN] >= 0)
            r = write_int(g_lights_fds[LED_PATTERN], 0);
        if (!nodes)
            r = rgb_path(0, 0, 0);
        break;
    case 1:
    case 2:
        if (nodes) {
            char text[48];
            std::snprintf(text, sizeof(text), "0x%x %d %d\n", unsigned(state->color), state->flashOnMS,
                          state->flashOffMS);
            __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s : %s +\n", "led_blink", text);
            r = write_text(g_lights_fds[LED_BLINK], text);
            __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s : %s -\n", "led_blink", text);
        } else {
            r = rgb_path(state->color, state->flashOnMS, state->flashOffMS);
        }
        break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        r = write_int(g_lights_fds[LED_PATTERN], state->flashMode - 9);
        break;
    default:
        break;
    }
    pthread_mutex_unlock(&g_lights_lock);
    return r;
}

int close_light(light_device_t *device)
{
    std::free(device);
    return 0;
}

int open_lights(const light_module_t *module, const char *name, light_device_t **device)
{
    int (*set)(light_device_t *, const light_state_t *) = nullptr;
    if (!name || !device)
        return -EINVAL;
    if (std::strcmp(name, "backlight") == 0)
        set = set_light_lcd_node;
    else if (std::strcmp(name, "keyboard") == 0)
        set = set_light_keyboard;
    else if (std::strcmp(name, "buttons") == 0)
        set = set_light_buttons;
    else if (std::strcmp(name, "battery") == 0 || std::strcmp(name, "notifications") == 0 ||
             std::strcmp(name, "attention") == 0 || std::strcmp(name, "ledservice") == 0)
        set = set_light_led;
    else
        return -EINVAL;
    init_once();
    auto *dev = static_cast<light_device_t *>(std::calloc(1, sizeof(light_device_t)));
    if (!dev)
        return -ENOMEM;
    dev->tag = LIGHTS_DEVICE_TAG;
    dev->version = 0;
    dev->module = module;
    dev->close = close_light;
    dev->set_light = set;
    *device = dev;
    return 0;
}

const light_module_methods_t g_lights_methods = {open_lights};

// The program's two devices: 0 "backlight", 1 "battery".
light_device_t *g_devices[2];
int g_lcd_brightness;

}  // namespace

const light_module_t g_lights_module = {
    LIGHTS_MODULE_TAG, 1, 0, "lights", "Quenfor lights Module", &g_lights_methods,
};

void lpm_lights_open()
{
    __android_log_print(ANDROID_LOG_ERROR, kProgramTag, "!@ USE_STATIC_LIGHTS_HAL \n");
    __android_log_print(ANDROID_LOG_ERROR, kProgramTag, "!@ lights hal name : %s \n", g_lights_module.name);
    static const char *const names[2] = {"backlight", "battery"};
    for (int i = 0; i < 2; ++i) {
        light_device_t *dev = nullptr;
        if (g_lights_module.methods->open(&g_lights_module, names[i], &dev) == 0)
            g_devices[i] = dev;
    }
}

void set_light(int light, uint32_t color, int flash_mode, int on_ms, int off_ms, int brightness_mode)
{
    light_device_t *dev = (light == 0 || light == 1) ? g_devices[light] : nullptr;
    if (!dev) {
        __android_log_print(ANDROID_LOG_ERROR, kProgramTag, "!@ set_light : light : %d, devices : %p\n", light,
                            static_cast<void *>(dev));
        return;
    }
    light_state_t state{color, flash_mode, on_ms, off_ms, brightness_mode};
    dev->set_light(dev, &state);
}

void set_light_lcd(int brightness)
{
    __android_log_print(ANDROID_LOG_DEBUG, kProgramTag, "!@ set_light_lcd : brightness : %d\n", brightness);
    g_lcd_brightness = brightness;
    const uint32_t b = uint32_t(brightness) & 0xFF;
    set_light(0, 0xFF000000u | (b << 16) | (b << 8) | b, 0, 0, 0, 0);
}

void lights_module_reset()
{
    std::lock_guard<std::mutex> hold(g_init_lock);
    for (int &fd : g_lights_fds)
        if (fd >= 0)
            close(fd), fd = -1;
    for (int c = 0; c < 3; ++c) {
        if (g_rgb_brightness_fds[c] >= 0)
            close(g_rgb_brightness_fds[c]);
        if (g_rgb_trigger_fds[c] >= 0)
            close(g_rgb_trigger_fds[c]);
        g_rgb_brightness_fds[c] = g_rgb_trigger_fds[c] = -1;
    }
    g_initialized = false;
    for (light_device_t *&dev : g_devices)
        if (dev)
            dev->close(dev), dev = nullptr;
}
