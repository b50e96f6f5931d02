// Sample kernels of the VP8 thumbnail decoder. svp8t_dsp_init fills a
// table with the portable kernels (the reference that defines every
// result) and, when asked, with the NEON ones, which must give the same
// bytes. The decoder runs svp8t_dsp_default(): NEON where it is native.
#ifndef MEDIATHUMB_SVP8T_DSP_H
#define MEDIATHUMB_SVP8T_DSP_H

#include <stdint.h>

// Dequantises coef by dq, inverse-transforms it (RFC 6386 14.3), adds the
// result to the 4x4 prediction at dst and clears coef.
using svp8t_itdq_fn = void (*)(int16_t *coef, const int16_t *dq, uint8_t *dst, int stride);
// Adds (dc + 4) >> 3 to the 4x4 block at dst.
using svp8t_dc_add_fn = void (*)(int dc, uint8_t *dst, int stride);
// Inverse WHT of in (16 values); output i goes to out[16 * i].
using svp8t_walsh_fn = void (*)(const int16_t *in, int16_t *out);
// 16x16 luma or 8x8 chroma prediction in place: mode 0-3, with the row
// above and the column to the left read at dst - stride and dst - 1.
using svp8t_ipred_fn = void (*)(int mode, uint8_t *dst, int stride, int have_above, int have_left);
// Loop-filter edge kernels: the edge lies before p (a vertical edge at
// column p, a horizontal one at row p); limits are 16-byte rows.
using svp8t_lf_luma_fn = void (*)(uint8_t *p, int stride, const uint8_t *edge, const uint8_t *interior,
                                  const uint8_t *hev);
using svp8t_lf_chroma_fn = void (*)(uint8_t *u, uint8_t *v, int stride, const uint8_t *edge,
                                    const uint8_t *interior, const uint8_t *hev);
using svp8t_lf_simple_fn = void (*)(uint8_t *p, int stride, const uint8_t *edge);

struct svp8t_dsp {
    svp8t_itdq_fn itdq_4x4;
    svp8t_dc_add_fn dc_add;
    svp8t_walsh_fn inv_walsh;
    svp8t_ipred_fn ipred_16x16_l;
    svp8t_ipred_fn ipred_8x8_c;
    svp8t_lf_luma_fn mbloop_ver_luma, mbloop_hor_luma, loop_ver_luma, loop_hor_luma;
    svp8t_lf_chroma_fn mbloop_ver_chroma, mbloop_hor_chroma, loop_ver_chroma, loop_hor_chroma;
    svp8t_lf_simple_fn simple_ver, simple_hor;
};

enum { SVP8T_DSP_PORTABLE = 0, SVP8T_DSP_NEON = 1 };

void svp8t_dsp_init(svp8t_dsp *t, int flags);
const svp8t_dsp *svp8t_dsp_default();
void svp8t_dsp_fill_c(svp8t_dsp *t);
void svp8t_dsp_fill_neon(svp8t_dsp *t);

// 4x4 sub-block prediction in place (mode 0-9 as RFC 6386 orders them),
// reading above, above-right, above-left and left from the frame.
void svp8t_ipred_4x4(int mode, uint8_t *dst, int stride);

#endif
