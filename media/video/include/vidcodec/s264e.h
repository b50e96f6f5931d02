/* The H.264 Baseline encoder of libvidcodec: planar 4:2:0 pictures in,
 * a Baseline-profile CAVLC stream out (I and P pictures, one reference
 * picture, slices cut by macroblock count or by bytes).
 *
 * Calling order: s264_init(); s264e_create; s264e_encode_sps;
 * s264e_encode_pps; s264e_encode once per picture (with inbufs > 0,
 * s264e_get_inbuf first); s264e_delete. Everything runs on the caller's
 * thread. Results are vcodec_err codes. */
#ifndef VIDCODEC_S264E_H
#define VIDCODEC_S264E_H

#include <vornscmn/simgp_img.h>

#include "vcodec.h"

VIDCODEC_BEGIN_DECLS

/* Words of the create record (vcodec_cdsc.word[]). */
enum s264e_cfg_word {
    S264E_CFG_WIDTH = 0,      /* luma width, 1..VCODEC_MAX_SIDE */
    S264E_CFG_HEIGHT = 1,     /* luma height, 1..VCODEC_MAX_SIDE */
    S264E_CFG_QP = 2,         /* QP 0..51 (rate control: first I QP, 0 = from the bit rate) */
    S264E_CFG_BITRATE = 3,    /* bits per second; > 0 turns rate control on */
    S264E_CFG_FRAMERATE = 4,  /* pictures per second, 1..S264E_MAX_FRAMERATE */
    S264E_CFG_INBUFS = 5,     /* encoder-owned input pictures, 0..4 */
    S264E_CFG_IDR_PERIOD = 6, /* IDR every N pictures; 0 only the first (rate control: >= 2) */
    S264E_CFG_REF_FRAMES = 7, /* must be 1 */
    S264E_CFG_SLICE_MODE = 8, /* 0 one slice, 1 slice_arg macroblocks, 2 slice_arg bytes */
    S264E_CFG_SLICE_ARG = 9,
    S264E_CFG_QP_MIN = 10,    /* P-picture QP range of rate control, 0..51 */
    S264E_CFG_QP_MAX = 11,
    S264E_CFG_ANNEXB = 12,    /* nonzero: start codes before every NAL unit */
    S264E_CFG_DEBLOCK = 13,   /* nonzero: loop filter on */
    S264E_CFG_PLATFORM = 14,  /* must be 0 */
};

#define S264E_MAX_FRAMERATE 240
#define S264E_MAX_BITRATE 240000000 /* level 5.1's MaxBR */

/* Status of an encode call: five words, then the reconstructed picture. */
typedef struct s264e_stat {
    int32_t pic_out;   /* 1 when recon describes a picture */
    int32_t bytes;     /* bytes written into the stream buffer */
    int32_t pic_count; /* pictures coded before this one */
    int32_t nal_type;  /* nal_unit_type of the last NAL unit written */
    int32_t qp;        /* the picture's QP */
    simgp_img recon;   /* valid until the next encode call */
} s264e_stat;

#if UINTPTR_MAX == 0xffffffff
#ifdef __cplusplus
static_assert(sizeof(s264e_stat) == (5 + 44) * 4, "s264e_stat is five words and a simgp_img");
#endif
#endif

typedef struct s264e_ctx s264e_ctx;

VIDCODEC_API s264e_ctx *s264e_create(const vcodec_cdsc *cdsc, int *err);
VIDCODEC_API void s264e_delete(s264e_ctx *h);
/* Parameter sets into out (addr, capacity in size). A buffer too small for
 * the unit gives VCODEC_ERR_ARG and nothing valid. */
VIDCODEC_API int s264e_encode_sps(s264e_ctx *h, vcodec_bs *out, s264e_stat *stat);
VIDCODEC_API int s264e_encode_pps(s264e_ctx *h, vcodec_bs *out, s264e_stat *stat);
/* One picture (an access unit of all its slices) into out. options: null,
 * or four words acting when nonzero: IDR request, QP (1..51), bit rate,
 * frame rate. A buffer too small for the picture gives VCODEC_ERR_NOPIC
 * and leaves the handle as before the call. */
VIDCODEC_API int s264e_encode(s264e_ctx *h, const simgp_img *pic, const int32_t *options, vcodec_bs *out,
                              s264e_stat *stat);
VIDCODEC_API int s264e_get_inbuf(s264e_ctx *h, int index, simgp_img *pic);
/* ---- block kernels (8-bit samples; strides in bytes, int16 outputs with
 * their own stride in elements) ---- */

/* SAD of a w x h block (w 16 or 8, h a multiple of 4). */
VIDCODEC_API int s264e_sad(int w, int h, const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);
/* SAD row by row (w a multiple of 4), stopping after the first row at
 * which the running sum exceeds bound; returns the partial sum. */
VIDCODEC_API int s264e_sad_eskip(int w, int h, const uint8_t *a, const uint8_t *b, int stride_a, int stride_b,
                                 int bound);
VIDCODEC_API int s264e_sad4x4(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);
VIDCODEC_API int s264e_sad16x8(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);
VIDCODEC_API int s264e_sad8x16(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);
/* Half the sum of the magnitudes of the 4x4 Hadamard transform of 16
 * consecutive differences. */
VIDCODEC_API int s264e_satd4x4(const int16_t diff[16]);
/* out = source - prediction. */
VIDCODEC_API void s264e_diff16x16(const uint8_t *src, const uint8_t *pred, int src_stride, int pred_stride,
                                  int out_stride, int16_t *out);
VIDCODEC_API void s264e_diff8x8(const uint8_t *src, const uint8_t *pred, int src_stride, int pred_stride,
                                int out_stride, int16_t *out);
VIDCODEC_API void s264e_diff4x4(const uint8_t *src, const uint8_t *pred, int src_stride, int pred_stride,
                                int out_stride, int16_t *out);
VIDCODEC_API void s264e_clear16x16(int stride, int16_t *block);
VIDCODEC_API void s264e_clear8x8(int stride, int16_t *block);
/* Mean over the 16 columns (rows) of a 16x16 block of each column's
 * (row's) variance (sum x^2 >> 4) - ((sum x)^2 >> 8), the mean by >> 4. */
VIDCODEC_API int s264e_find_variance_ver(const uint8_t *block, int stride);
VIDCODEC_API int s264e_find_variance_hor(const uint8_t *block, int stride);

/* ---- plane buffers (not used by the picture loop) ----
 * The record is the library's H.264 picture buffer, whose first member
 * is a frmbuf (vcodec.h) that these functions fill. Sizes: width a
 * multiple of 16 and height of 4 with a border (the border fill works in
 * those steps), any even size without; otherwise -1. */
typedef struct s264_picbuf s264_picbuf;
/* Luma (width + 64) x (height + 64), chroma (width/2 + 32) x (height/2 +
 * 32), origins 32 (16) rows and columns in; 0, or -1 with nothing kept. */
VIDCODEC_API int s264e_picbuff_alloc(s264_picbuf *pic, int width, int height);
/* The same without border: strides width and width/2. */
VIDCODEC_API int s264e_picbuf_alloc_no_pad(s264_picbuf *pic, int width, int height);
/* Frees the three planes (a cleared record is accepted) and clears the record. */
VIDCODEC_API void s264e_picbuff_free(s264_picbuf *pic);
/* Fills the 32 (16) sample border from the edge samples, corners from
 * the corner samples; a buffer without border is left alone. */
VIDCODEC_API void s264e_picbuff_expand(s264_picbuf *pic);

/* ---- motion-vector predictors (the encoder itself uses the decoder's
 * predictor slots) ----
 * Neighbours A (left), B (above), C (above-right, or above-left when C is
 * missing): ref[0..2] their list-0 reference indices (-1: unavailable,
 * intra or list unused), ref[3] the partition's own index, mv[0..2] their
 * vectors (read only where the index is not negative), median nonzero
 * when B or C is available. */
/* 16x16: with median clear A's vector; else the one neighbour whose index
 * matches, or the component-wise median. */
VIDCODEC_API void s264e_vlc_get_pmv_16x16(const int8_t ref[4], const int16_t mv[3][2], int median, int16_t out[2]);
/* 16x8 partition part (0 upper, 1 lower): B's vector for the upper and
 * A's for the lower partition when that neighbour's index matches;
 * otherwise the 16x16 rule. */
VIDCODEC_API void s264e_vlc_get_pmv_16x8(int part, const int8_t ref[4], const int16_t mv[3][2], int median,
                                         int16_t out[2]);

/* ---- quantise-dequantise steps (the encoder uses its own fused path) ----
 * In place on transformed coefficients; q_row: the 16 quantiser
 * multipliers of QP % 6 in raster order; dq_row: the 4 scales 16 x
 * normAdjust of QP % 6 (positions both even, x odd, y odd, both odd);
 * f: the rounding offset at shift 15 + qp_div6. Levels are capped at
 * 2063, the largest CAVLC writes. Each block's nonzero levels go into its
 * 16-entry list in scan order with the zeros before each in runs, and
 * their number into counts; the coefficients become the dequantised
 * values (level x scale << qp_div6 + 8) >> 4. */
/* The 16 luma 4x4 blocks of coef (16x16, stride 16) in coding order,
 * scan positions first (0, or 1 to keep the Intra 16x16 DCs) to 15;
 * block z's list at levels + 16 z and runs + 16 z, count counts[z]. */
VIDCODEC_API void s264e_qdq_l(int16_t coef[256], int qp_div6, const int16_t dq_row[4], const int16_t q_row[16], int f,
                              int first, int16_t *levels, uint8_t *counts, uint8_t *runs);
/* Both 8x8 chroma planes (stride 8): per plane the 2x2 Hadamard of the
 * four DCs quantised with offset 2f and shift 16 + qpc_div6 and
 * dequantised through the inverse 2x2 transform (>> 5) into the DC
 * positions, then the AC positions 1..15 of its four blocks. Lists: Cb
 * DC, Cr DC, the four Cb AC, the four Cr AC blocks, 16 entries apart;
 * counts in the same order. */
VIDCODEC_API void s264e_qdq_c(int16_t coef_cb[64], int16_t coef_cr[64], int qpc_div6, const int16_t dq_row[4],
                              const int16_t q_row[16], int f, int16_t *levels, uint8_t *counts, uint8_t *runs);

/* level_idc of the first level of Table A-1 that holds the rate. */
VIDCODEC_API int s264e_level_identify(int framerate, int mbs_per_picture, int bitrate);

VIDCODEC_END_DECLS

#endif
