// Sample kernels of the RealVideo 3.0/4.0 thumbnail pictures: one table,
// filled with the scalar references or the NEON forms (SIMDe off ARM),
// which give the same bytes.
#ifndef MEDIATHUMB_SRVXXT_DSP_H
#define MEDIATHUMB_SRVXXT_DSP_H

#include <cstdint>

struct srvxxt_rv9_thr;

struct srvxxt_dsp {
    // 4x4 inverse transform of a raster block in place: rows and columns
    // (13, 13, 7, 17) in 32 bits, then (v + 512) >> 10 saturated to 16 bits.
    void (*it4x4)(int16_t *blk);
    // dst = clip(pred + res) over 4x4; pred may be dst itself.
    void (*add4x4)(uint8_t *dst, int32_t dst_stride, const uint8_t *pred, int32_t pred_stride, const int16_t *res);
    // RealVideo 3.0 filter across the horizontal edge above row p, width
    // samples (a multiple of 8), strength str[x] per column:
    // d = (p1 - q1 + 4 (q0 - p0)) >> 3 clipped to +-str, p0 += d, q0 -= d.
    void (*dbf_h_rv8)(uint8_t *p, int32_t stride, int32_t width, const uint8_t *str);
    // RealVideo 4.0 filter of one 4-line segment of a horizontal / vertical
    // edge, as dbf_4h / dbf_4v (srvxxtd_dbf_rv9.h); the NEON forms may read
    // (never change) the fourth sample on each side in every path.
    void (*dbf_4h_rv9)(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t dith, int32_t clip_p,
                       int32_t clip_q, int32_t strong_ok);
    void (*dbf_4v_rv9)(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t dith, int32_t clip_p,
                       int32_t clip_q, int32_t strong_ok);
};

// Both passes of the 4x4 transform in 32 bits without rounding; out in
// raster order. The block transform and the intra 16x16 DC transform
// differ only in the final scaling.
inline void srvxxt_it_core(const int16_t *b, int32_t out[16])
{
    int32_t t[16];
    for (int i = 0; i < 4; ++i) {
        const int32_t x0 = b[i], x1 = b[4 + i], x2 = b[8 + i], x3 = b[12 + i];
        const int32_t z0 = 13 * (x0 + x2), z1 = 13 * (x0 - x2);
        const int32_t z2 = 7 * x1 - 17 * x3, z3 = 17 * x1 + 7 * x3;
        t[i] = z0 + z3;
        t[4 + i] = z1 + z2;
        t[8 + i] = z1 - z2;
        t[12 + i] = z0 - z3;
    }
    for (int r = 0; r < 4; ++r) {
        const int32_t *x = t + 4 * r;
        const int32_t z0 = 13 * (x[0] + x[2]), z1 = 13 * (x[0] - x[2]);
        const int32_t z2 = 7 * x[1] - 17 * x[3], z3 = 17 * x[1] + 7 * x[3];
        out[4 * r + 0] = z0 + z3;
        out[4 * r + 1] = z1 + z2;
        out[4 * r + 2] = z1 - z2;
        out[4 * r + 3] = z0 - z3;
    }
}

// One line of the RealVideo 3.0 edge filter with strength s.
inline void srvxxt_rv8_line(uint8_t *p0, uint8_t *q0, int32_t p1, int32_t q1, int32_t s)
{
    int32_t d = (p1 - q1 + 4 * (*q0 - *p0)) >> 3;
    d = d < -s ? -s : d > s ? s : d;
    const int32_t a = *p0 + d, c = *q0 - d;
    *p0 = uint8_t(a < 0 ? 0 : a > 255 ? 255 : a);
    *q0 = uint8_t(c < 0 ? 0 : c > 255 ? 255 : c);
}

extern "C" {
__attribute__((visibility("default"))) const srvxxt_dsp *srvxxt_dsp_ref(void);
__attribute__((visibility("default"))) const srvxxt_dsp *srvxxt_dsp_simd(void);
__attribute__((visibility("default"))) const srvxxt_dsp *srvxxt_dsp_best(void);
}

#endif
