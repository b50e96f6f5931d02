// The H.264 encoder's kernel table: bounded SADs and SATDs (plain and
// against the rounded mean of two predictions, the quarter-sample
// positions), the forward 4x4 core transform and the 4x4 dead-zone
// quantiser.
// s264e_dsp_init fills it with the portable kernels, which define every
// result, then, when asked, with the NEON ones, which give identical
// values. s264e_dsp_default() is the table the encoder runs.
#ifndef VIDCODEC_H264_S264E_DSP_H
#define VIDCODEC_H264_S264E_DSP_H

#include <stdint.h>

// SAD of a w x h block (w 4, 8 or 16), row by row; stops after the first
// row at which the running sum exceeds bound and returns that partial sum.
using s264e_sad_fn = int (*)(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h, int bound);
// The same against (p + q + 1) >> 1.
using s264e_sad_avg_fn = int (*)(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int w,
                                 int h, int bound);
// SATD of a w x h block (w 4, 8 or 16, h a multiple of 4): the sum, over
// its 4x4 blocks, of the magnitudes of the 4x4 Hadamard transform of the
// differences a - b, halved once at the end.
using s264e_satd_fn = int (*)(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h);
// The same against (p + q + 1) >> 1.
using s264e_satd_avg_fn = int (*)(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int w,
                                  int h);
// Forward core transform of the 4x4 residual at res (row stride in
// elements, values -255..255 so that 16 bits hold every stage) into out,
// raster order.
using s264e_fdct_fn = void (*)(const int16_t *res, int stride, int16_t out[16]);
// level = sign(c) ((|c| mf + f) >> shift), magnitudes capped at 2063 (the
// largest CAVLC writes in Baseline); raster order in and out.
using s264e_quant_fn = void (*)(const int16_t c[16], const int32_t mf[16], int32_t f, int shift, int16_t out[16]);

struct s264e_dsp {
    s264e_sad_fn sad;
    s264e_sad_avg_fn sad_avg;
    s264e_satd_fn satd;
    s264e_satd_avg_fn satd_avg;
    s264e_fdct_fn fdct4;
    s264e_quant_fn quant4;
};

enum { S264E_DSP_PORTABLE = 0, S264E_DSP_NEON = 1 };

void s264e_dsp_init(s264e_dsp *t, int flags);
const s264e_dsp &s264e_dsp_default();

int s264e_sad_portable(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h, int bound);
int s264e_sad_avg_portable(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int w, int h,
                           int bound);
int s264e_satd_portable(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h);
int s264e_satd_avg_portable(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int w,
                            int h);
void s264e_fdct4_portable(const int16_t *res, int stride, int16_t out[16]);
void s264e_quant4_portable(const int16_t c[16], const int32_t mf[16], int32_t f, int shift, int16_t out[16]);
int s264e_sad_neon(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h, int bound);
int s264e_sad_avg_neon(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int w, int h,
                       int bound);
int s264e_satd_neon(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h);
int s264e_satd_avg_neon(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int w, int h);
void s264e_fdct4_neon(const int16_t *res, int stride, int16_t out[16]);
void s264e_quant4_neon(const int16_t c[16], const int32_t mf[16], int32_t f, int shift, int16_t out[16]);

#endif
