// Sample kernels of the H.263 thumbnail decoder: one table, filled once
// with the scalar references or the NEON forms (SIMDe off ARM).
#ifndef MEDIATHUMB_S263T_DSP_H
#define MEDIATHUMB_S263T_DSP_H

#include <cstdint>

// Coefficient blocks have a row pitch of `pitch` values.
struct s263t_dsp {
    // Chen-Wang 8x8 inverse transform in place; results in -256..255.
    void (*idct)(int16_t *blk, int pitch);
    // Fills an 8x8 block with one value.
    void (*dc_fill)(int16_t *blk, int pitch, int16_t value);
    // 16x16 / 8x8 values saturated to 0..255 into dst.
    void (*copy16)(uint8_t *dst, int stride, const int16_t *src, int pitch);
    void (*copy8)(uint8_t *dst, int stride, const int16_t *src, int pitch);
    // Annex J filter across a horizontal edge (p: first row below it) or
    // a vertical edge (p: first column right of it), len 8 or 16 pixels.
    void (*edge_h)(uint8_t *p, int stride, int strength, int len);
    void (*edge_v)(uint8_t *p, int stride, int strength, int len);
};

extern "C" {
__attribute__((visibility("default"))) const s263t_dsp *s263t_dsp_ref(void);
__attribute__((visibility("default"))) const s263t_dsp *s263t_dsp_simd(void);
__attribute__((visibility("default"))) const s263t_dsp *s263t_dsp_best(void);
}

#endif
