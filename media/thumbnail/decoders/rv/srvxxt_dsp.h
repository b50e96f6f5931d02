// Sample kernels of the RealVideo 3.0/4.0 thumbnail pictures: one table,
// filled with the scalar references or the NEON forms (SIMDe off ARM),
// which give the same bytes.
#ifndef MEDIATHUMB_SRVXXT_DSP_H
#define MEDIATHUMB_SRVXXT_DSP_H

#include <cstdint>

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
};

extern "C" {
__attribute__((visibility("default"))) const srvxxt_dsp *srvxxt_dsp_ref(void);
__attribute__((visibility("default"))) const srvxxt_dsp *srvxxt_dsp_simd(void);
__attribute__((visibility("default"))) const srvxxt_dsp *srvxxt_dsp_best(void);
}

#endif
