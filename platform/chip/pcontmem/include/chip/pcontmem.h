/* The chip maker's KOVA6410 physically contiguous memory. Every call
 * returns 0 on success. Physical addresses are handed out by the
 * allocator here. */
#ifndef CHIP_PCONTMEM_H
#define CHIP_PCONTMEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef CHIP_VC_API
#define CHIP_VC_API __attribute__((visibility("default")))
#endif

typedef struct {
    void *virAddr;
    uint32_t phyAddr;
    uint32_t size;  /* caller sets size, alignment and attribute */
    uint32_t align;
    uint32_t attr;
} PhyContMemForKova6410;

CHIP_VC_API int kova6410_os_api_pcontmem_alloc(PhyContMemForKova6410 *mem);
CHIP_VC_API int kova6410_os_api_pcontmem_free(PhyContMemForKova6410 *mem);
/* The virtual address of [phy, phy + size) when one allocated block holds
 * all of it, else null. */
CHIP_VC_API void *kova6410_os_api_pcontmem_lookup(uint32_t phy, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
