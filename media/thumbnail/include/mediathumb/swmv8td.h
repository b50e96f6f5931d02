/* WMV8 thumbnail decoder (WMV2): the first intra picture of a frame block
 * in input framing 4 (width and height as 16-bit big-endian values, the
 * stream's 4 configuration bytes, then units of a 32-bit big-endian
 * length and one compressed picture). Create takes option 4 only. */
#ifndef MEDIATHUMB_SWMV8TD_H
#define MEDIATHUMB_SWMV8TD_H

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

STHMBC_API void *swmv8td_create(int32_t option, int32_t *err);
STHMBC_API int32_t swmv8td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                  sthmbc_info *info);
STHMBC_API void swmv8td_delete(void *handle);

#ifdef __cplusplus
}
#endif

#endif
