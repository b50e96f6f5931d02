// The lights module: the shape of a lights hardware module, linked in and
// opened directly.
#ifndef CHARGEMODE_LIGHTS_H
#define CHARGEMODE_LIGHTS_H

#include <stdint.h>

#define LIGHTS_MODULE_TAG 0x48574D54u  // hardware-module tag
#define LIGHTS_DEVICE_TAG 0x48574454u  // hardware-device tag

struct light_state_t {
    uint32_t color;  // 0xAARRGGBB
    int32_t flashMode;
    int32_t flashOnMS;
    int32_t flashOffMS;
    int32_t brightnessMode;
};

struct light_module_t;
struct light_device_t;

struct light_module_methods_t {
    int (*open)(const light_module_t *module, const char *name, light_device_t **device);
};

struct light_module_t {
    uint32_t tag;
    uint16_t version_major;
    uint16_t version_minor;
    const char *id;
    const char *name;
    const light_module_methods_t *methods;
};

struct light_device_t {
    uint32_t tag;
    uint32_t version;
    const light_module_t *module;
    int (*close)(light_device_t *device);
    int (*set_light)(light_device_t *device, const light_state_t *state);
};

extern const light_module_t g_lights_module;

// Closes every node and the program's devices; the next open finds the
// nodes again (for tests that change them).
void lights_module_reset();

#endif
