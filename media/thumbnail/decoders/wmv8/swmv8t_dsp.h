// Sample kernels of the WMV8 thumbnail decoder: one table, filled once
// with the scalar references or the NEON forms (SIMDe off ARM).
#ifndef MEDIATHUMB_SWMV8T_DSP_H
#define MEDIATHUMB_SWMV8T_DSP_H

#include <cstdint>

struct swmv8t_dsp {
    // Pixel-pair loop filter across a horizontal edge (p: the last row
    // above it) or a vertical edge (p: the last column left of it), for
    // count pairs (a multiple of 8) with threshold q.
    void (*df_hor)(uint8_t *p, int32_t q, int32_t stride, int32_t count);
    void (*df_ver)(uint8_t *p, int32_t q, int32_t stride, int32_t count);
    // X8 block filter across the top edge (left_edge 0) or the left edge
    // of the 8x8 block at origin, quantiser q.
    void (*x8_df)(uint8_t *origin, int32_t stride, int32_t q, int32_t left_edge);
    // An 8x8 residual (row pitch 8) added with clamping to 0..255.
    void (*x8_add)(uint8_t *dst, int32_t stride, const int16_t *res);
};

extern "C" {
__attribute__((visibility("default"))) const swmv8t_dsp *swmv8t_dsp_ref(void);
__attribute__((visibility("default"))) const swmv8t_dsp *swmv8t_dsp_simd(void);
__attribute__((visibility("default"))) const swmv8t_dsp *swmv8t_dsp_best(void);
}

#endif
