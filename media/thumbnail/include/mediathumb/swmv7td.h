/* WMV7 thumbnail decoder (WMV1): the first intra
 * picture of a frame block in input framing 3 (width and height as
 * 16-bit big-endian values, then units of a 32-bit big-endian length and
 * one compressed picture). Create takes option 3 only. */
#ifndef MEDIATHUMB_SWMV7TD_H
#define MEDIATHUMB_SWMV7TD_H

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

STHMBC_API void *swmv7td_create(int32_t option, int32_t *err);
STHMBC_API int32_t swmv7td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                  sthmbc_info *info);
STHMBC_API void swmv7td_delete(void *handle);

#ifdef __cplusplus
}
#endif

#endif
