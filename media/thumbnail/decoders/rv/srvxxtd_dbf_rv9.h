// RealVideo 4.0 loop filter: per-segment decisions with clips, flatness
// thresholds and three filters (strong on macroblock edges next to intra
// macroblocks, normal, one-sided), macroblocks in raster order.
#ifndef MEDIATHUMB_SRVXXTD_DBF_RV9_H
#define MEDIATHUMB_SRVXXTD_DBF_RV9_H

#include <cstdint>

// Thresholds of one macroblock.
struct srvxxt_rv9_thr {
    int32_t alpha;
    int32_t beta;
    int32_t beta2; // flatness threshold of the strong filter
    int32_t chroma; // the strong filter leaves p2/q2 alone
};

extern "C" {

extern const uint8_t srvxxt_tbl_rv9_clip[3][32]; // by strength 0, 1, 2
extern const uint8_t srvxxt_tbl_rv9_alpha[32];
extern const uint8_t srvxxt_tbl_rv9_beta[32];
extern const uint8_t srvxxt_tbl_dither_l[16];
extern const uint8_t srvxxt_tbl_dither_r[16];

// One 4-line segment of a horizontal (dbf_4h, lines are columns) or
// vertical (dbf_4v, lines are rows) edge; q0 points at the first sample
// after the edge, dith the dither index of the first line, clip_p and
// clip_q the clips of the sides before and after the edge.
void dbf_4h(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t dith, int32_t clip_p, int32_t clip_q,
            int32_t strong_ok);
void dbf_4v(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t dith, int32_t clip_p, int32_t clip_q,
            int32_t strong_ok);

// The filters for one segment: 1 strong (limit lim), 2 normal, 3 one-sided
// (fp/fq: the side's p1/q1 may change).
void srvxxt_dbf_4h1(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t dith);
void srvxxt_dbf_4v1(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t dith);
void srvxxt_dbf_4h2(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t clip_p, int32_t clip_q);
void srvxxt_dbf_4v2(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t clip_p, int32_t clip_q);
void srvxxt_dbf_4h3(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t clip_p, int32_t clip_q,
                    int32_t fp, int32_t fq);
void srvxxt_dbf_4v3(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t clip_p, int32_t clip_q,
                    int32_t fp, int32_t fq);

// The whole filter over a picture of cols x rows macroblocks: tq[i] =
// quantiser | type << 8 (types 0, 1 and 11 intra), cbp[i] the coded-block
// word; pic_w x pic_h the coded picture size (the luma flatness threshold
// is 4 x beta up to 176 x 144 samples, else 3 x beta).
void srvxxtd_deblock_rv9_planes(uint8_t *y, uint8_t *u, uint8_t *v, int32_t ystride, int32_t cstride, int32_t cols,
                                int32_t rows, const uint16_t *tq, const uint32_t *cbp, int32_t pic_w, int32_t pic_h);

} // extern "C"

#endif
