/* VC-1 thumbnail decoder: the first intra picture of a simple or main
 * profile RCV input (sequence layer record, then frame records) or of an
 * advanced profile start-code stream. */
#ifndef MEDIATHUMB_SVC1TD_H
#define MEDIATHUMB_SVC1TD_H

#include <mediathumb/sthmbc.h>

#ifdef __cplusplus
extern "C" {
#endif

STHMBC_API void *svc1td_create(int32_t option, int32_t *err);
STHMBC_API int32_t svc1td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                 sthmbc_info *info);
STHMBC_API void svc1td_delete(void *handle);

#ifdef __cplusplus
}
#endif

#endif
