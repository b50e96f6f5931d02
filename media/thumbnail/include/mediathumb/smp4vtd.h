/* MPEG-4 Visual thumbnail decoder: the first coded I-VOP of a raw
 * elementary stream (rectangular, progressive, 8-bit layers). Units are
 * found by their start codes; the create option is kept but not used. */
#ifndef MEDIATHUMB_SMP4VTD_H
#define MEDIATHUMB_SMP4VTD_H

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

STHMBC_API void *smp4vtd_create(int32_t option, int32_t *err);
STHMBC_API int32_t smp4vtd_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                  sthmbc_info *info);
STHMBC_API void smp4vtd_delete(void *handle);

#ifdef __cplusplus
}
#endif

#endif
