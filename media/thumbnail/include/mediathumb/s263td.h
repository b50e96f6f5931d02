/* H.263, H.263+ and Sorenson Spark thumbnail decoder (intra pictures).
 * Option 0: the stream's own start codes; option 1: every unit behind a
 * 4-byte big-endian length. */
#ifndef MEDIATHUMB_S263TD_H
#define MEDIATHUMB_S263TD_H

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

STHMBC_API void *s263td_create(int32_t option, int32_t *err);
STHMBC_API int32_t s263td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                 sthmbc_info *info);
STHMBC_API void s263td_delete(void *handle);

#ifdef __cplusplus
}
#endif

#endif
