// The gralloc module: maps window buffers for the CPU and answers the
// vendor query of a buffer's physical address.
#ifndef HARDWARE_GRALLOC_H
#define HARDWARE_GRALLOC_H

#include <cstdint>

#define GRALLOC_HARDWARE_MODULE_ID "gralloc"
#define GRALLOC_PERFORM_GET_PHYS_ADDR 0x80000003

struct gralloc_module_t {
    // op GRALLOC_PERFORM_GET_PHYS_ADDR: (const void *handle, uint32_t *phys).
    int (*perform)(const gralloc_module_t *m, int op, ...);
    int (*lock)(const gralloc_module_t *m, const void *handle, int usage, int l, int t, int w, int h,
                void **vaddr);
    int (*unlock)(const gralloc_module_t *m, const void *handle);
};

// 0 and the module for GRALLOC_HARDWARE_MODULE_ID, else -2.
__attribute__((visibility("default"))) int hw_get_module(const char *id, const gralloc_module_t **module);

#endif
