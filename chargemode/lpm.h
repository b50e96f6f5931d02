// chargemode's modules and the records they share.
#ifndef CHARGEMODE_LPM_H
#define CHARGEMODE_LPM_H

#include <stddef.h>
#include <stdint.h>

// The battery record: filled by the battery monitor, copied to every
// receiver.
struct BatteryInfo {
    int32_t status;       // 1 unknown, 2 charging, 3 discharging, 4 not charging, 5 full
    int32_t health;       // 1 unknown, 2 good, 3 overheat, 4 dead, 5 over voltage,
                          // 6 unspecified failure, 7 cold, 8 overheat limit, 9 under voltage
    int32_t level;        // percent
    int32_t plugType;     // 0 none, 1 mains, 2 USB, 4 wireless
    int32_t voltage;      // millivolts
    int32_t temperature;  // the kernel's raw value
    int32_t online;       // the battery supply's "online"; 10 wireless charging
    int32_t chargeType;   // 0 none or unknown, 1 fast, 2 slow
    int32_t currentAvg;   // signed; negative while discharging
    int32_t present;      // 1 or 0 (one byte used)
};
static_assert(sizeof(BatteryInfo) == 40, "ten 32-bit fields");

enum {
    BATTERY_STATUS_UNKNOWN = 1,
    BATTERY_STATUS_CHARGING = 2,
    BATTERY_STATUS_DISCHARGING = 3,
    BATTERY_STATUS_NOT_CHARGING = 4,
    BATTERY_STATUS_FULL = 5,
};
enum {
    BATTERY_HEALTH_UNKNOWN = 1,
    BATTERY_HEALTH_GOOD = 2,
    BATTERY_HEALTH_OVERHEAT = 3,
    BATTERY_HEALTH_DEAD = 4,
    BATTERY_HEALTH_OVER_VOLTAGE = 5,
    BATTERY_HEALTH_UNSPECIFIED_FAILURE = 6,
    BATTERY_HEALTH_COLD = 7,
    BATTERY_HEALTH_OVERHEAT_LIMIT = 8,
    BATTERY_HEALTH_UNDER_VOLTAGE = 9,
};

#define LPM_RECEIVER_SLOTS 5

typedef void (*battery_receiver)(BatteryInfo info);
typedef void (*power_receiver)(int suspended);

// Restart and power-off through the kernel's reboot call.
void lpm_restart();
void lpm_power_off();

// Input (key input and long-press restart).
int lpm_input_init();
void lpm_input_poll_init();  // the input thread's body
int open_device(const char *path);
void close_device(const char *path);

// Battery monitor.
int lpm_battery_init();
void lpm_battery_discover();
void lpm_battery_read();
BatteryInfo lpm_battery_info();
int lpm_battery_register_receiver(battery_receiver receiver, bool call_now);
void broadcast_battery_info();
void update_led();
void lpm_battery_suspend_receiver(int suspended);  // the monitor's power receiver
int lpm_battery_led_state();
void lpm_battery_count_cable();
bool wait_for_battery_event();
void vibrate();
bool lpm_battery_health_ok();
bool lpm_battery_led_present();
// Text parsing of the supply nodes and uevents.
int battery_parse_status(const char *text);
int battery_parse_health(const char *text);
int battery_parse_chargetype(const char *text);
int power_supply_type_code(const char *text);
bool uevent_is_power_supply(const char *message, size_t length);

// Power and backlight control.
int lpm_power_init();
void lpm_power_userActivity();
void lpm_power_set_dim_wakelock(int on);
void lpm_power_set_light(int level);
void lpm_power_set_suspend(int on);
int lpm_power_register_receiver(power_receiver receiver);
int lpm_power_light_level();

// Lights: the program side over the lights module's devices.
void lpm_lights_open();
void set_light(int light, uint32_t color, int flash_mode, int on_ms, int off_ms, int brightness_mode);
void set_light_lcd(int brightness);

// Graphics.
int lpm_graphic_init();

#endif
