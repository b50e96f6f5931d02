/* RealVideo thumbnail decoder (intra pictures of RealVideo 1.0 and 2.0).
 * Option 2 only: every unit carries its own 4-byte big-endian length;
 * the first unit is the codec configuration ("VIDO" record), every later
 * one a frame (20-byte header, slice table, picture data). */
#ifndef MEDIATHUMB_SRVXXTD_H
#define MEDIATHUMB_SRVXXTD_H

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

STHMBC_API void *srvxxtd_create(int32_t option, int32_t *err);
STHMBC_API int32_t srvxxtd_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                  sthmbc_info *info);
STHMBC_API void srvxxtd_delete(void *handle);

/* Process-wide flag only; the decoder does not depend on it. */
STHMBC_API int32_t srvxxt_init(void);
STHMBC_API void srvxxt_deinit(void);
STHMBC_API extern int32_t srvxxt_inited;

#ifdef __cplusplus
}
#endif

#endif
