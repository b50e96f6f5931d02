// The blended copy's row kernels: straight-alpha source over the
// destination, (s * a + d * (255 - a)) / 255 rounded per channel; the
// destination's fourth byte becomes 255 on an opaque (RGBX) target, else
// the same blend of 255. The NEON kernel gives the scalar one's bytes.
#ifndef CHARGEMODE_BLEND_KERNELS_H
#define CHARGEMODE_BLEND_KERNELS_H

#include <stddef.h>
#include <stdint.h>

void blend_row_scalar(uint8_t *dst, const uint8_t *src, size_t pixels, bool opaque_target, bool opaque_source);
void blend_row_neon(uint8_t *dst, const uint8_t *src, size_t pixels, bool opaque_target, bool opaque_source);

typedef void (*blend_row_fn)(uint8_t *dst, const uint8_t *src, size_t pixels, bool opaque_target,
                             bool opaque_source);
// The kernel the blitter uses: NEON where the CPU has it natively, else the
// scalar one (SIMDe's emulation of the NEON loads is slower than scalar).
blend_row_fn blend_row_kernel();

#endif
