// The animation: layout file, screen choice, frame loop, status pictures
// and the battery gauge.
#ifndef CHARGEMODE_GRAPHICS_H
#define CHARGEMODE_GRAPHICS_H

#include "lpm.h"

enum ScreenKind {
    SCREEN_NONE = -1,
    SCREEN_CHARGING = 0,
    SCREEN_HOLD = 1,
    SCREEN_BATTERY_ERROR = 2,
    SCREEN_TEMPERATURE_ERROR = 3,
    SCREEN_BATTERY_LOW = 4,
    SCREEN_CHARGER_ERROR = 5,
    SCREEN_SLOW_CHARGING = 6,
    SCREEN_WIRELESS_CHARGING = 7,
    SCREEN_TEMPERATURE_LIMIT = 8,
};

#define LAYOUT_VALUE_COUNT 16

// Layout file "/system/media/lcd_density.txt": sixteen values of 4 bytes
// each. Without the file every value is 0 and the density -1.
void graphics_read_layout();
int graphics_layout_value(int index);  // L0 .. L15
int graphics_density();
// Parses the file's bytes into values (missing values 0); true when all
// sixteen were present.
bool layout_parse(const char *bytes, size_t size, int values[LAYOUT_VALUE_COUNT]);
// density x value / 160.
int layout_pixels(int density, int value);
bool layout_rotated();
bool cover_closed();
// The cover layout: density 640, L1 not 135, cover closed.
bool cover_layout();

// Cool-down: decided once at start; the preferences reader on its own.
bool graphics_decide_cool_down();
bool cool_down_from_prefs(const char *path);
bool graphics_cool_down();

int select_screen_kind(const BatteryInfo &info);
void draw_screen(int kind, int density);
void animation_battery_receiver(BatteryInfo info);
void animation_power_receiver(int enable);
int animation_current_kind();
int animation_remembered_kind();
BatteryInfo animation_snapshot();
// One frame: the kind from the snapshot, drawn and copied to the display.
void animation_draw_frame();
void *animation_thread(void *);

// Tests: the animation's state as at start (kinds 1, blink counter 0,
// toggle set, flags clear, gauge state fresh).
void graphics_reset_for_test();
void graphics_set_cool_down_for_test(bool on);

// The battery gauge.
void draw_battery(int level, int density);
void draw_percentage(int level, int density);
void draw_battery_cover_layout(int level, int density);
void draw_percentage_cover_layout(int level, int density);
void draw_wave(int base, int offset, int density);
void draw_particles(int slot, int density);
// Rearms the particle intro and restarts the wave (after a hold).
void gauge_rearm();
void gauge_reset();
int gauge_fill_in_counter();
int gauge_wave_position();      // row x 10 + column
int gauge_particle_position();  // row x 10 + column
bool gauge_particle_intro_finished();

#endif
