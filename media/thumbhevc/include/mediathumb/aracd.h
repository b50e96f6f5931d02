/* aracd: the thumbnail HEVC decoder. Feed one Annex B NAL unit per
 * aracd_decode call, pull pictures as reference-counted sxqk_imgb. */
#ifndef MEDIATHUMB_ARACD_H
#define MEDIATHUMB_ARACD_H

#include <mediathumb/sxqk.h>

#ifdef __cplusplus
extern "C" {
#endif

/* results */
#define ARACD_OK 0
#define ARACD_ERR_OUT_OF_MEMORY (-102)
#define ARACD_ERR_UNSUPPORTED (-103)
#define ARACD_ERR_STATE (-104)
#define ARACD_ERR_ARGUMENT (-105)
#define ARACD_ERR_DPB_FULL (-114)
#define ARACD_ERR_BITSTREAM (-202)
#define ARACD_ERR_PICBUF (-203)
#define ARACD_ERR_BITB_DATA (-204)
#define ARACD_ERR_NO_DATA (-208)
#define ARACD_ERR_HASH_MISMATCH (-209)
#define ARACD_ERR_IMAGE_FORMAT (-211)
#define ARACD_ERR_WORKER (-1999)
#define ARACD_PULL_NOT_YET 202
#define ARACD_PULL_NOTHING 205

/* configuration ids */
#define ARACD_CFG_GET_WIDTH 201
#define ARACD_CFG_GET_HEIGHT 202
#define ARACD_CFG_OUTPUT_DELAY 2200
#define ARACD_CFG_FORCE_THRESHOLD 2201
#define ARACD_CFG_FLUSH 2202
#define ARACD_CFG_2413 2413
#define ARACD_CFG_THREADS 2418
#define ARACD_CFG_RESET 10000
#define ARACD_CFG_SAO_SPREAD 20001
/* compare every picture with its MD5 picture-hash SEI (-209 on mismatch) */
#define ARACD_CFG_CHECK_HASH 30001

#define ARACD_TAG 0x41524144 /* "ARAD" */

typedef struct aracd_ctx aracd_ctx;

/* create descriptor */
typedef struct aracd_cdsc {
    int32_t kind;      /* must be 1 */
    sxqk_mtal *mtal;   /* worker table, NULL for single-threaded */
} aracd_cdsc;

/* decode status */
typedef struct aracd_stat {
    int32_t nal_bytes;  /* input bytes consumed */
    int32_t pic_cnt;    /* -1, or pictures completed since creation */
    int32_t nal_type;
    int32_t slice_kind; /* 1 I, 2 P, 3 B, 0 other */
    int32_t slice_qp;   /* -1, or SliceQpY as an unsigned byte */
} aracd_stat;

#ifdef __cplusplus
#define ARACD_STATIC_ASSERT static_assert
#else
#define ARACD_STATIC_ASSERT _Static_assert
#endif
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
ARACD_STATIC_ASSERT(sizeof(aracd_cdsc) == 8, "aracd_cdsc is two 32-bit words");
ARACD_STATIC_ASSERT(sizeof(sxqk_mtal) == 52, "sxqk_mtal is 13 words");
#endif

SXQK_API extern int32_t arac_inited;

SXQK_API int arac_init(void);
SXQK_API void arac_deinit(void);
SXQK_API int arac_platform_init(int *err);
SXQK_API void arac_platform_deinit(void);

SXQK_API aracd_ctx *aracd_create(const aracd_cdsc *cdsc, int *err);
SXQK_API void aracd_delete(aracd_ctx *h);
SXQK_API int aracd_config(aracd_ctx *h, int id, int *value, int *size);
SXQK_API int aracd_decode(aracd_ctx *h, sxqk_bitb *bitb, aracd_stat *stat);
SXQK_API int aracd_pull(aracd_ctx *h, sxqk_imgb **imgb);
SXQK_API int aracd_clone(aracd_ctx *h, sxqk_imgb *dst);

/* Syntax trace for tools and tests: every header element the parsers
 * read is reported as (name, coded value), names indexed as H.265 writes
 * them; output pictures are reported as ("output_poc", PicOrderCntVal). */
typedef void (*aracd_trace_fn)(void *opaque, const char *name, int64_t value);
SXQK_API int aracd_set_trace(aracd_ctx *h, aracd_trace_fn fn, void *opaque);

#ifdef __cplusplus
}
#endif
#endif
