// Dequantisation kernels of the kernel table (H.265 8.6.2, 8.6.3), in
// place on 16-bit coefficients, rows s elements apart.
//  flat: c = Clip16((c * (levelScale << per) + 2^(k-1)) >> k),
//        k = bd + log2 n - 9 (the flat factor m = 16 folded in);
//  scaling lists: t = bd + log2 n - 5 - per, f the block's factor
//        (m[x][y] * levelScale, raster order, n x n):
//        t > 0: Clip16((c * f + 2^(t-1)) >> t), else Clip16(Clip16(c * f) << -t).
// rows4: groups of four rows processed (4x4: always one).
#pragma once

#include <cstdint>

#define ARAC_DQ_API extern "C" __attribute__((visibility("default")))

ARAC_DQ_API void arac_dq_4x4(int16_t *c, int s, int per, int level_scale, int bd);
ARAC_DQ_API void arac_dq_8x8(int16_t *c, int s, int per, int level_scale, int rows4, int bd);
ARAC_DQ_API void arac_dq_16x16(int16_t *c, int s, int per, int level_scale, int rows4, int bd);
ARAC_DQ_API void arac_dq_32x32(int16_t *c, int s, int per, int level_scale, int rows4, int bd);
ARAC_DQ_API void arac_dq_4x4_sl(int16_t *c, int s, int per, int rows4, const int16_t *m, int bd);
ARAC_DQ_API void arac_dq_8x8_sl(int16_t *c, int s, int per, int rows4, const int16_t *m, int bd);
ARAC_DQ_API void arac_dq_16x16_sl(int16_t *c, int s, int per, int rows4, const int16_t *m, int bd);
ARAC_DQ_API void arac_dq_32x32_sl(int16_t *c, int s, int per, int rows4, const int16_t *m, int bd);

typedef void (*arac_dq_4x4_fn)(int16_t *c, int s, int per, int level_scale, int bd);
typedef void (*arac_dq_fn)(int16_t *c, int s, int per, int level_scale, int rows4, int bd);
typedef void (*arac_dq_sl_fn)(int16_t *c, int s, int per, int rows4, const int16_t *m, int bd);

// Scalar references (any n = 1 << log2n, rows = rows4 * 4)
void arac_dq_flat_ref(int16_t *c, int s, int log2n, int per, int level_scale, int rows4, int bd);
void arac_dq_sl_ref(int16_t *c, int s, int log2n, int per, int rows4, const int16_t *m, int bd);
