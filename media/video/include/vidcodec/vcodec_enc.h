/* Records shared by the H.263 and MPEG-4 Visual encoders of libvidcodec:
 * the create record (four groups of 16 bytes), the per-picture options
 * and the encode status. */
#ifndef VIDCODEC_VCODEC_ENC_H
#define VIDCODEC_VCODEC_ENC_H

#include <vornscmn/simgp_img.h>

#include "vcodec.h"

VIDCODEC_BEGIN_DECLS

/* Create record of the two encoders. Where the codecs differ the H.263
 * meaning comes first. */
typedef struct vcodec_cdsc_enc {
    int32_t width;        /* 0: > 0; H.263 a multiple of 16, MPEG-4 any (rounded up to 16 inside) */
    int32_t height;       /* 1 */
    int32_t qp;           /* 2: fixed QP; with rate control the first picture's QP (1..31) */
    int32_t bitrate;      /* 3: bits per second; > 0 switches rate control on (then > 100) */
    int32_t framerate;    /* 4: pictures per second (> 0 with rate control) */
    int32_t input_frames; /* 5: encoder-owned input frames, 0..4 */
    int32_t intra_period; /* 6: 0 every picture intra */
    int32_t w7;           /* 7: H.263 option profile 0 or 3; MPEG-4 video-packet size in bytes */
    int32_t w8;           /* 8: H.263 at most the macroblock rows; MPEG-4 lowest intra QP */
    int32_t w9;           /* 9: H.263 slice size in bytes (profile 3); MPEG-4 highest intra QP */
    int32_t w10;          /* 10: H.263 lowest intra QP; MPEG-4 drop flag */
    int32_t w11;          /* 11: H.263 highest intra QP; MPEG-4 AC prediction (forced to 0) */
    int32_t w12;          /* 12: H.263 drop flag; MPEG-4 header-extension flag */
    int32_t platform;     /* 13: must be 0 */
    int32_t w14;          /* 14: not read */
    int32_t w15;          /* 15: MPEG-4 data partitioning when 1 */
} vcodec_cdsc_enc;

/* Per-picture options (null: code the picture, nothing changes). */
typedef struct vcodec_enc_opt {
    int32_t force_intra; /* non-zero: intra picture */
    int32_t skip;        /* non-zero: do not code this picture */
    int32_t qp;          /* non-zero: new fixed QP */
    int32_t bitrate;     /* non-zero with rate control: new bit rate */
    int32_t framerate;   /* non-zero: new frame rate */
    int32_t packet_size; /* MPEG-4 with resync markers: new video-packet size */
} vcodec_enc_opt;

/* Record of the MPEG-4 encoder's video packets of the last VOP. */
typedef struct smp4ve_vp_info {
    int32_t size[256];   /* bytes per packet, the first with the VOP header */
    int32_t count;
    int32_t hec;         /* header-extension flag */
    int32_t limit;       /* packet size limit in bytes */
    int32_t first_mb;    /* first macroblock of the packet being written */
    int32_t ticks;       /* modulo_time_base ones in the VOP header (0 or 1) */
} smp4ve_vp_info;

/* Encode status. */
typedef struct vcodec_enc_stat {
    int32_t coded;     /* 0: H.263 1 coded, 0 not; MPEG-4 always 1 */
    int32_t bytes;     /* 1: bytes written */
    int32_t pic_num;   /* 2: encode calls before this one */
    int32_t pic_type;  /* 3: 0 intra, 1 inter, 4 not coded */
    int32_t qp;        /* 4 */
    simgp_img recon;   /* 5-48: the newest reconstruction (owned by the encoder) */
    int32_t packets;   /* 49: MPEG-4 with resync markers: video packets of the VOP */
    smp4ve_vp_info *vp; /* 50: MPEG-4 with resync markers: the packet record */
} vcodec_enc_stat;

#if UINTPTR_MAX == 0xffffffff
#ifdef __cplusplus
static_assert(sizeof(vcodec_cdsc_enc) == 64, "four 16-byte groups");
static_assert(sizeof(vcodec_enc_stat) == 51 * 4, "status is 51 words");
#endif
#endif

VIDCODEC_END_DECLS

#endif
