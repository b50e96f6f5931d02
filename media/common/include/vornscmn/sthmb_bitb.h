/* Memory-buffer record of the media family: an in-memory file, a
 * compressed frame handed to a decoder, a cover picture. */
#ifndef VORNSCMN_STHMB_BITB_H
#define VORNSCMN_STHMB_BITB_H

#include <stddef.h>
#include <stdint.h>

#include "scmn_export.h"

SCMN_BEGIN_DECLS

typedef struct sthmb_bitb {
    uint8_t *addr;       /* the bytes */
    int32_t buf_size;    /* size of the block, 0 when not owned/known */
    int64_t data_size;   /* bytes of data */
    int32_t mt;          /* scmn_mt code, or an image code 500-503/699 */
    int32_t reserved[3]; /* zero */
} sthmb_bitb;

#if UINTPTR_MAX == 0xffffffff
#ifdef __cplusplus
static_assert(offsetof(sthmb_bitb, data_size) == 8, "data size at word 2");
static_assert(offsetof(sthmb_bitb, mt) == 16, "media type at word 4");
#endif
#endif

SCMN_END_DECLS

#endif
