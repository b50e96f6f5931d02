// The charging pictures: ".zpk" files under "/system/media" decoded into
// image slots by the image load thread, in groups that raise the load state.
#ifndef CHARGEMODE_IMAGE_LOADER_H
#define CHARGEMODE_IMAGE_LOADER_H

#include "blitter.h"

enum ImageSlot {
    IMAGE_BATTERY_COVER,
    IMAGE_PERCENTAGE,
    IMAGE_WIRELESS_LEFT,
    IMAGE_WIRELESS_RIGHT,
    IMAGE_BATTERY_COVER_2ND,
    IMAGE_PERCENTAGE_2ND,
    IMAGE_WIRELESS_2ND,
    IMAGE_BATTERY_ERROR,
    IMAGE_BATTERY_LOW,
    IMAGE_TEMPERATURE_ERROR,
    IMAGE_CHARGER_ERROR,
    IMAGE_TEMPERATURE_LIMIT,
    IMAGE_SLOW_CHARGING_TEXT,
    IMAGE_CHARGER_TEXT,
    IMAGE_TEMPERATURE_TEXT,
    IMAGE_COOL_DOWN_TEXT,
    IMAGE_PARTICLE_INTRO,
    IMAGE_PARTICLE_INTRO_2ND,
    IMAGE_WAVE,
    IMAGE_PARTICLE_LOOP,
    IMAGE_PARTICLE_LOOP_2ND,
    IMAGE_SLOT_COUNT
};

// Decodes one picture into its slot: the second decode's result (0 or
// more), or -1 with the slot left empty.
int load_zpk_image(const char *path, ImageSlot slot);
// The load thread's body: every group in order, then "Image load finished".
void *image_load_thread(void *);

// The slot's surface, or null while it is empty.
const GGLSurface *image_slot(ImageSlot slot);
// 0 until group 1 is in, then 1 to 4.
int image_load_state();
// The carrier's picture variants (set before the load thread starts).
void image_set_carrier(bool carrier);
bool image_carrier();

// Tests: frees every slot and returns the load state to 0 (no load
// thread or drawing may be running).
void image_slots_release();
// Tests: puts a surface block (malloc'd, record and pixels) in a slot.
void image_slot_set_for_test(ImageSlot slot, GGLSurface *surface);

#endif
