// Sample kernels of the H.264 thumbnail decoder. s264t_dsp_init fills a
// table with the portable kernels (the reference that defines every
// result) or with the NEON ones (through the SIMD shim), which must give
// the same bytes. The decoder runs s264t_dsp_default(): NEON where it is
// native.
#ifndef MEDIATHUMB_S264T_DSP_H
#define MEDIATHUMB_S264T_DSP_H

#include <stdint.h>

// dst = Clip1(pred + ((res + 32) >> 6)) over an n x n block (n 4, 8 or
// 16); pred has a pitch of `pitch` bytes, res of `pitch` 16-bit elements.
using s264t_recon_fn = void (*)(uint8_t *dst, int stride, const uint8_t *pred, const int16_t *res, int pitch);
// 16x16 fills at dst (pitch): the row top repeated; each row its left
// sample (left[y * left_stride]); one value.
using s264t_fill_v_fn = void (*)(uint8_t *dst, int pitch, const uint8_t *top);
using s264t_fill_h_fn = void (*)(uint8_t *dst, int pitch, const uint8_t *left, int left_stride);
using s264t_fill_dc_fn = void (*)(uint8_t *dst, int pitch, uint8_t v);
// Luma edge filters over 16 lines. The edge lies before p (a vertical
// edge at column p, a horizontal one at row p). tc0[4]: per 4-line
// segment, -1 leaves the segment unfiltered; the portable form is the
// four segments' s264t_filt_ver_l / s264t_filt_hor_l.
using s264t_df_luma_fn = void (*)(uint8_t *p, int stride, int alpha, int beta, const int8_t *tc0);
using s264t_df_luma4_fn = void (*)(uint8_t *p, int stride, int alpha, int beta);

struct s264t_dsp {
    s264t_recon_fn recon[3]; // 4x4, 8x8, 16x16
    s264t_fill_v_fn fill16_v;
    s264t_fill_h_fn fill16_h;
    s264t_fill_dc_fn fill16_dc;
    s264t_df_luma_fn df_ver_l, df_hor_l;
    s264t_df_luma4_fn df_ver_l4, df_hor_l4;
};

enum { S264T_DSP_PORTABLE = 0, S264T_DSP_NEON = 1 };

void s264t_dsp_init(s264t_dsp *t, int flags);
const s264t_dsp *s264t_dsp_default();
void s264t_dsp_fill_c(s264t_dsp *t);

// One 4x4 luma predictor (H.264 modes 0-8) into d; top[-1] the top-left
// sample, top[0..7] the row above, left[0..3] the column to the left; ht,
// hl, hd: above, left and top-left available. -1 when the mode needs a
// missing side. RealVideo 3.0/4.0 shares modes 4-6 with it.
int s264t_ipred4(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd);
void s264t_dsp_fill_neon(s264t_dsp *t);

#endif
