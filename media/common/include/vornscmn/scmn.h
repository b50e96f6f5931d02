/* Common layer of the media family: aligned memory, fills, integer
 * helpers, bit-stream reader and writer, media-type codes. */
#ifndef VORNSCMN_SCMN_H
#define VORNSCMN_SCMN_H

#include <stdint.h>

#include "scmn_export.h"

SCMN_BEGIN_DECLS

/* ---- memory ---- */

/* 32-byte-aligned block of n bytes (not cleared), or NULL. The heap
 * block's own address sits in the pointer slot just below the result. */
SCMN_API void *scmn_malloc_align32(int n);
SCMN_API void scmn_mfree_align32(void *p);
/* The same, cleared (calloc: freshly mapped pages are not written here);
 * freed by scmn_mfree_align32. */
SCMN_API void *scmn_calloc_align32(int n);
/* Same behaviour and layout; the video codecs' per-frame pair. */
SCMN_API void *scmn_malloc_fast_align32(int n);
SCMN_API void scmn_mfree_fast_align32(void *p);

/* Copies rows of row_bytes bytes; strides step each side after a row. */
SCMN_API void scmn_blk_mcpy(void *dst, const void *src, int dst_stride, int src_stride,
                            int row_bytes, int rows);

/* Fills with the 32-bit word's bytes repeated (little-endian order);
 * where single bytes finish a fill they take the word's lowest byte. */
SCMN_API void scmn_mset_x128(void *dst, uint32_t word, int n);   /* ceil(n/128) blocks of 128 */
SCMN_API void scmn_mset_x64(void *dst, uint32_t word, int n);    /* floor(n/128) blocks of 128 */
SCMN_API void scmn_mset_x64a(void *dst, uint32_t word, int n);   /* exactly n bytes */
SCMN_API void scmn_mset_x32(void *dst, uint32_t word, int n);    /* floor(n/32) blocks of 32 */
SCMN_API void scmn_mset_x32ax4(void *dst, uint32_t word, int n); /* exactly n bytes */
SCMN_API void scmn_mclr_x64(void *dst, int count);               /* 4*count bytes */

SCMN_API int scmn_floor_log2(uint32_t n); /* -1 for 0 */
SCMN_API int scmn_ceil_log2(uint32_t n);  /* -1 for 0 */

/* ---- bit-stream reader, most significant bit first ---- */

typedef struct scmn_bsr scmn_bsr;
typedef int (*scmn_bsr_refill_fn)(scmn_bsr *r, int nbytes);

/* Callers read and write cache, bits_left and cur directly; the fields
 * and their order are part of the interface. A caller may embed the
 * reader at the head of a larger record that holds its refill's state. */
struct scmn_bsr {
    uint32_t cache;        /* next unread bits from bit 31 down, zeros below */
    int32_t bits_left;     /* valid bits in cache; negative after an overrun */
    const uint8_t *cur;    /* next byte a refill loads */
    const uint8_t *last;   /* last byte of the data */
    const uint8_t *start;  /* first byte of the buffer */
    int32_t size;          /* bytes given at set-up */
    scmn_bsr_refill_fn refill;
};

/* A refill is called with 1 to 4: it loads up to that many bytes from
 * cur (never past last) into the top of cache (replacing it), sets
 * bits_left to 8 per byte loaded, moves cur past what it consumed and
 * returns 0; with nothing left it clears cache and bits_left and returns
 * non-zero. It may consume bytes it does not load and lower last. */
SCMN_API void scmn_bsr_init(scmn_bsr *r, const uint8_t *buf, int size, scmn_bsr_refill_fn refill);
SCMN_API int scmn_bsr_flush(scmn_bsr *r, int n);
SCMN_API int scmn_bsr_read(scmn_bsr *r, int n);
SCMN_API int scmn_bsr_read1(scmn_bsr *r);
SCMN_API void scmn_bsr_skip(scmn_bsr *r, int n);
SCMN_API uint32_t scmn_bsr_peek(scmn_bsr *r, int n);
SCMN_API uint32_t scmn_bsr_skip_peek(scmn_bsr *r, int n, int m);
SCMN_API void scmn_bsr_skip_to_align8(scmn_bsr *r);
SCMN_API int scmn_bsr_clz_in_code(uint32_t x);

/* Least significant bit first, on the same record (refill
 * scmn_bsr_le_flush): the next bit is bit 0 of cache. */
SCMN_API int scmn_bsr_le_flush(scmn_bsr *r, int n);
SCMN_API int scmn_bsr_le_read(scmn_bsr *r, int n);
SCMN_API void scmn_bsr_le_skip(scmn_bsr *r, int n);
SCMN_API void scmn_bsr_le_skip_to_align8(scmn_bsr *r);

/* ---- bit-stream writer, most significant bit first ---- */

typedef struct scmn_bsw scmn_bsw;
typedef void (*scmn_bsw_byte_fn)(scmn_bsw *w);

struct scmn_bsw {
    uint8_t *cur;       /* byte being filled */
    int32_t bits_free;  /* 8 down to 1 */
    uint8_t *last;      /* last byte of the buffer */
    uint8_t *start;
    int32_t size;
    scmn_bsw_byte_fn byte_done; /* after each completed byte, or NULL */
};

#if UINTPTR_MAX == 0xffffffff && defined(__cplusplus)
static_assert(sizeof(scmn_bsr) == 7 * 4, "scmn_bsr is seven words");
static_assert(sizeof(scmn_bsw) == 6 * 4, "scmn_bsw is six words");
#endif

SCMN_API void scmn_bsw_init(scmn_bsw *w, uint8_t *buf, int size, scmn_bsw_byte_fn byte_done);
SCMN_API int scmn_bsw_write1(scmn_bsw *w, uint32_t bit);
SCMN_API int scmn_bsw_write(scmn_bsw *w, uint32_t value, int n);

/* ---- media-type codes ---- */

/* scmn_mt: blocks of 200 per kind, 99 of each block meaning "other". */
enum scmn_mt {
    SCMN_MT_MPEG4V = 102, SCMN_MT_H263 = 103, SCMN_MT_H264 = 104,
    SCMN_MT_WMV1 = 105, SCMN_MT_WMV2 = 106, SCMN_MT_WMV3 = 107,
    SCMN_MT_DIV3 = 110, SCMN_MT_H263_OTHER = 111,
    SCMN_MT_RV10 = 113, SCMN_MT_RV20 = 114, SCMN_MT_RV30 = 115, SCMN_MT_RV40 = 116,
    SCMN_MT_MP43 = 117, SCMN_MT_VC1 = 118, SCMN_MT_VP8 = 119, SCMN_MT_HEVC = 120,
    SCMN_MT_VP9 = 121, SCMN_MT_VIDEO_OTHER = 299,

    SCMN_MT_PCM = 300, SCMN_MT_ALAW = 301, SCMN_MT_MULAW = 302, SCMN_MT_MP1 = 303,
    SCMN_MT_MP2 = 304, SCMN_MT_MP3 = 305, SCMN_MT_AAC = 306, SCMN_MT_AC3 = 307,
    SCMN_MT_DTS = 308, SCMN_MT_AMR_NB = 309, SCMN_MT_AMR_WB = 310, SCMN_MT_QCELP = 311,
    SCMN_MT_WMA = 312, SCMN_MT_WMA_PRO = 313, SCMN_MT_WMA_LOSSLESS = 314,
    SCMN_MT_WMA_OTHER = 316, SCMN_MT_AAC_OTHER = 320, SCMN_MT_EVRC = 321,
    SCMN_MT_FLAC = 322, SCMN_MT_VORBIS = 323, SCMN_MT_SIPR = 331, SCMN_MT_COOK = 332,
    SCMN_MT_OPUS = 334, SCMN_MT_AUDIO_OTHER = 499,

    SCMN_MT_BMP = 500, SCMN_MT_JPEG = 501, SCMN_MT_GIF = 502, SCMN_MT_PNG = 503,
    SCMN_MT_IMAGE_OTHER = 699,

    SCMN_MT_DIVX_DRM = 1100, SCMN_MT_DRM_OTHER = 1299,

    SCMN_MT_MP4_FILE = 2000, SCMN_MT_AVI_FILE = 2001, SCMN_MT_ASF_FILE = 2002,
    SCMN_MT_MKV_FILE = 2003, SCMN_MT_FLV_FILE = 2004, SCMN_MT_WAV_FILE = 2006,
    SCMN_MT_AAC_FILE = 2007, SCMN_MT_AMR_FILE = 2008, SCMN_MT_WEBM_FILE = 2009,
    SCMN_MT_RM_FILE = 2010, SCMN_MT_PIFF_FILE = 2011, SCMN_MT_CONTAINER_OTHER = 2199,

    SCMN_MT_SRT = 3000, SCMN_MT_SAMI = 3001, SCMN_MT_MICRODVD = 3002,
    SCMN_MT_MPSUB = 3003, SCMN_MT_SUBVIEWER = 3004, SCMN_MT_TX3G = 3006,
    SCMN_MT_ASS = 3007, SCMN_MT_SSA = 3008, SCMN_MT_TTML = 3009,
    SCMN_MT_SUB_OTHER = 3199,
};

/* FourCC word: first character in the lowest byte ("avc1" = 0x31637661).
 * WAVE format tags are passed as small numbers through the same word. */
#define SCMN_FCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | \
     ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))

SCMN_API int scmn_fcc2mt_aud(unsigned fcc);
SCMN_API int scmn_fcc2mt_vid(unsigned fcc);
SCMN_API int scmn_fcc2mt_drm(unsigned fcc);
SCMN_API int scmn_fcc2mt_sub(unsigned fcc);
SCMN_API int scmn_fcc2mt(unsigned fcc);

/* 1 when the compressed video frame data[0..len-1] of kind mt is a key
 * frame, else 0. Reads nothing outside the frame. */
SCMN_API int scmn_is_vkeyfrm(int mt, const uint8_t *data, int len);

SCMN_END_DECLS

#endif
