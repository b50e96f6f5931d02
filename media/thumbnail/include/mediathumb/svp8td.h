/* VP8 thumbnail decoder (RFC 6386 key frames), media type 119, input
 * framing option 2: a sequence of 12-byte IVF frame headers, each
 * followed by its frame. decode walks the records to the first frame
 * shown and fits that picture into out through sthmbcd_rsz. */
#ifndef MEDIATHUMB_SVP8TD_H
#define MEDIATHUMB_SVP8TD_H

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

STHMBC_API void *svp8td_create(int32_t option, int32_t *err);
STHMBC_API int32_t svp8td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                 sthmbc_info *info);
STHMBC_API void svp8td_delete(void *handle);

#ifdef __cplusplus
}
#endif

#endif
