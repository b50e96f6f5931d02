/* Records and conventions shared by every codec of libvidcodec: the
 * create record, the stream buffer, the decode status, the handle tags,
 * the configuration ids, the result codes and the bordered frame buffer.
 *
 * Handles: every handle is one block from the 32-byte-aligned allocator
 * of libvornscmn holding a 32-bit tag word and a pointer to itself. The
 * entry points other than create compare the tag only (never the self
 * pointer): a null handle or another tag makes decode and config return
 * VCODEC_ERR_ARG and makes delete do nothing. */
#ifndef VIDCODEC_VCODEC_H
#define VIDCODEC_VCODEC_H

#include <stddef.h>
#include <stdint.h>

#include "vidcodec_export.h"

VIDCODEC_BEGIN_DECLS

/* Handle tags, reading as four ASCII characters when taken big-endian. */
enum vcodec_tag {
    VCODEC_TAG_263D = 0x32363344, /* H.263 decoder */
    VCODEC_TAG_263E = 0x32363345, /* H.263 encoder */
    VCODEC_TAG_264D = 0x32363444, /* H.264 decoder */
    VCODEC_TAG_264E = 0x32363445, /* H.264 encoder */
    VCODEC_TAG_M4VD = 0x4D345644, /* MPEG-4 Visual decoder */
    VCODEC_TAG_M4VE = 0x4D345645, /* MPEG-4 Visual encoder */
    VCODEC_TAG_VP8D = 0x56503844, /* VP8 decoder */
};

/* Result codes (0 is success). */
enum vcodec_err {
    VCODEC_OK = 0,
    VCODEC_ERR_NOMEM = -101,       /* out of memory */
    VCODEC_ERR_UNSUPPORTED = -102, /* platform word not 0, refused feature, encoder config */
    VCODEC_ERR_ARG = -103,         /* bad or foreign handle, null or empty input, bad config size/value */
    VCODEC_ERR_HEADER = -104,      /* bad header or unrecognised config id */
    VCODEC_ERR_DATA = -105,        /* corrupt or unsupported stream data */
    VCODEC_ERR_DPB_FULL = -302,    /* H.264 decoded picture buffer full (internal only) */
    VCODEC_ERR_NOINIT = -305,      /* create before module init; no routine installed */
    VCODEC_ERR_NOPIC = -2000,      /* no picture can be produced */
    /* Not an error: the call allocated frame memory for a new picture size. */
    VCODEC_NEW_SIZE = 101,
};

/* Configuration ids; the value's size word must hold 4 for every id. */
enum vcodec_cfg_id {
    VCODEC_CFG_SET_THREADS = 100,   /* H.264 decoder: thread count 1..4 */
    VCODEC_CFG_GET_THREADS = 2100,  /* H.264 decoder: current thread count */
    VCODEC_CFG_GET_SAR = 2101,      /* H.264 decoder: VUI sample aspect ratio, w << 16 | h (0: none) */
    VCODEC_CFG_SET_SHORT_HEADER = 100, /* MPEG-4 Visual decoder: short-header flag 0/1 */
    VCODEC_CFG_GET_SHORT_HEADER = 500, /* MPEG-4 Visual decoder */
    VCODEC_CFG_SET_AFFINITY = 100,  /* VP8 decoder: core-affinity flag 0/1 */
    VCODEC_CFG_GET_AFFINITY = 2100, /* VP8 decoder */
};

/* Create records. The caller owns the record; create copies the words
 * it needs into the handle and keeps no pointer to it. The form depends
 * on the codec: */

/* H.263 and MPEG-4 Visual decoders. */
typedef struct vcodec_cdsc_dec {
    int32_t conceal;  /* non-zero: conceal a picture whose macroblocks were not all decoded */
    int32_t platform; /* must be 0, else create fails with VCODEC_ERR_UNSUPPORTED */
} vcodec_cdsc_dec;

/* H.264 decoder. */
typedef struct vcodec_cdsc_264d {
    int32_t annexb;      /* non-zero: inputs carry start-code prefixes */
    int32_t conceal;     /* non-zero: conceal an unfinished picture before storing it */
    int32_t thread_mode; /* 2: one thread, no deblocking; 3, 4: that many threads;
                            1: refused; other: one thread with deblocking */
    int32_t reserved[2]; /* copied into the handle, not interpreted */
} vcodec_cdsc_264d;

/* The create record as every create function takes it. The VP8 decoder
 * uses five words of its own and the encoders four groups of 16 bytes;
 * those codecs name their words in their own headers. */
typedef union vcodec_cdsc {
    vcodec_cdsc_dec dec;   /* H.263, MPEG-4 Visual decoders */
    vcodec_cdsc_264d h264d;
    int32_t word[16];      /* raw words, for the forms named elsewhere */
} vcodec_cdsc;

/* Stream buffer, caller-owned. Decoders read addr and size (size < 1 is
 * refused with VCODEC_ERR_ARG); encoders write from addr on and set
 * flags and mt after each call. */
typedef struct vcodec_bs {
    uint8_t *addr;  /* first byte */
    int32_t bsize;  /* capacity in bytes */
    int32_t size;   /* valid bytes (encoders: capacity on input) */
    int32_t flags;
    int32_t mt;     /* encoder output: scmn_mt media-type code of the data */
} vcodec_bs;

/* The MPEG-4 Visual decoder's end-of-stream call: data size 0xAAAAAAAA. */
#define VCODEC_BS_SIZE_EOS ((int32_t)0xAAAAAAAA)

/* Decode status. Words 0 to 4 mean the same for every decoder; words 5
 * to 8 are per codec:
 *   word 5: H.263/MPEG-4 start code of the unit decoded (MPEG-4: the byte
 *           after 0x000001, or 128 short header, 196 video packet,
 *           197 none); H.264 (frame_packing << 8 | nal_unit_type);
 *           VP8 error mark (-1 when the first frame's header fails)
 *   word 6: H.263 picture coding type (0 I, 1 P, 2 Sorenson disposable);
 *           MPEG-4 vop_coding_type (0 I, 1 P, 2 B, 3 S, 4 not coded,
 *           10 no picture); H.264 nal_ref_idc; VP8 frame type (0 key, 1 inter)
 *   word 7: MPEG-4 VOL low_delay; H.264 slice_type of the last slice
 *   word 8: H.264 POC of the output picture
 * The H.263 decoder clears words 0-6 at the start of each call, the
 * MPEG-4 decoder words 0-7. */
typedef struct vcodec_stat {
    int32_t pic_out;    /* 1 when the call returns a picture */
    int32_t width;      /* luma width of the stream's pictures */
    int32_t height;     /* luma height */
    int32_t consumed;   /* input bytes used, unread cached bits deducted */
    int32_t pic_count;  /* pictures finished before this one; 0 without a picture */
    int32_t start_code; /* word 5 */
    int32_t pic_type;   /* word 6 */
    int32_t low_delay;  /* word 7 */
    int32_t poc;        /* word 8 */
} vcodec_stat;

/* Planar 4:2:0 frame buffer. Bordered form (libvidcodec's decoders and
 * reconstructions): luma stride width + 64 with the origin 32 rows and
 * 32 columns into its block, chroma stride width/2 + 32 with a 16-pixel
 * margin, so each allocation pointer is the top-left border pixel.
 * Unpadded form (encoder inputs): origins equal the allocations. */
typedef struct frmbuf {
    uint8_t *alloc_y;  /* blocks returned by the allocator (freed through them) */
    uint8_t *alloc_cb;
    uint8_t *alloc_cr;
    uint8_t *y;        /* pixel (0,0) of each plane */
    uint8_t *cb;
    uint8_t *cr;
    int32_t stride_y;  /* bytes between rows */
    int32_t stride_c;
    int32_t width;     /* luma size in pixels (a multiple of 16 in the decoders) */
    int32_t height;
    int32_t width_c;   /* width / 2 */
    int32_t height_c;  /* height / 2 */
} frmbuf;

#define VCODEC_BORDER_Y 32
#define VCODEC_BORDER_C 16

/* Largest picture side any codec of the library accepts: the decoders
 * count macroblocks per row and column in 8 bits, so a side above
 * 255 macroblocks would wrap and under-allocate frame memory. */
#define VCODEC_MAX_SIDE 4080

#if UINTPTR_MAX == 0xffffffff
#ifdef __cplusplus
static_assert(sizeof(vcodec_bs) == 5 * 4, "vcodec_bs is five words");
static_assert(sizeof(frmbuf) == 12 * 4, "frmbuf is twelve words");
static_assert(sizeof(vcodec_stat) == 9 * 4, "vcodec_stat is nine words");
#endif
#endif

/* H.264 module initialisation: the first call sets a process-wide flag
 * that s264d_create checks; deinit leaves it set. */
VIDCODEC_API int s264_init(void);
VIDCODEC_API void s264_deinit(void);
VIDCODEC_API int s264_platform_init(int *err);
VIDCODEC_API void s264_platform_deinit(void);

VIDCODEC_END_DECLS

#endif
