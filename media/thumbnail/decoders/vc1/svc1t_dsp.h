// Sample kernels of the VC-1 thumbnail decoder: one table, filled once
// with the scalar references or the NEON forms (SIMDe off ARM).
#ifndef MEDIATHUMB_SVC1T_DSP_H
#define MEDIATHUMB_SVC1T_DSP_H

#include <cstdint>

struct svc1t_dsp {
    // Overlap smoothing across a horizontal edge: p at the first row below
    // it, 8 columns of signed samples, rounding alternating by column.
    void (*overlap_hor)(int16_t *p, int32_t stride);
    // Dequantisation of the 63 AC levels of a block (positions 1..63):
    // level * scale, away from zero by pq when not uniform; 0 stays 0.
    void (*dequant)(int16_t *blk, const int16_t *lv, int32_t scale, int32_t pq, int32_t uniform);
    // Overlap smoothing across a vertical edge: p at the first sample right
    // of it, 8 rows, rounding alternating by row.
    void (*overlap_ver)(int16_t *p, int32_t stride);
    // Loop filter of 8 lines along an edge (two segments of 4, each decided
    // by its third line): p at the first sample past the edge, along the
    // distance between lines, across the distance across the edge; 1 or
    // the stride for the one, the other.
    void (*lf8)(uint8_t *p, int32_t along, int32_t across, int32_t pq);
    // The 8x8 inverse transform in place (rows with (x + 4) >> 3, then
    // columns with (x + 64) >> 7, one more for the lower four outputs).
    void (*itrans8)(int16_t *blk);
};

extern "C" {
__attribute__((visibility("default"))) const svc1t_dsp *svc1t_dsp_ref(void);
__attribute__((visibility("default"))) const svc1t_dsp *svc1t_dsp_simd(void);
__attribute__((visibility("default"))) const svc1t_dsp *svc1t_dsp_best(void);
}

#endif
