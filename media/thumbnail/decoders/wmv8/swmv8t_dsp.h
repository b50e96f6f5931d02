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
    // X8 predictor `mode` (0..11) from the 41-byte edge array.
    void (*x8_sc)(int32_t mode, const uint8_t *edge, uint8_t *dst, int32_t stride);
};

// The zero predictor's top and left sums of an edge array, shared by both
// forms with its weights (swmv8td_zero_pred_weights).
void swmv8t_x8_zero_sums(const uint8_t *edge, uint32_t top[8], uint32_t left[8]);

extern "C" {
__attribute__((visibility("default"))) const swmv8t_dsp *swmv8t_dsp_ref(void);
__attribute__((visibility("default"))) const swmv8t_dsp *swmv8t_dsp_simd(void);
__attribute__((visibility("default"))) const swmv8t_dsp *swmv8t_dsp_best(void);
}

#endif
