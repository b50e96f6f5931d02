// ER AAC low-delay (LD) frames: band tables and the 480/512 synthesis
// filterbank.
#pragma once

#include <stdint.h>

namespace saacd {

// Band offsets of one long window of L = 512 or 480 lines at the
// sampling-frequency index; *num gets the band count (0 for indices
// outside 3 to 7, which have no table of their own).
const uint16_t *ld_swb(int L, int sfi, uint8_t *num);

// TNS band limit of low-delay frames at the sampling-frequency index.
uint8_t ld_tns_max(int L, int sfi);

// Low-delay filterbank of one channel of L = 480 or 512 coefficients in
// spec: the L time samples (128 times the standard's output) into spec;
// ov holds L words of overlap. scratch: 2048 words. shape 1: low-overlap window.
void itf_ld(int L, int32_t *spec, int32_t *scratch, int32_t *ov, uint8_t *prev_shape, int shape);

// Inverse MDCT of L coefficients into 2L samples of y: y = 2^(s1-s2)/4 DFT
// sums, i.e. 256 (L = 512) or 480 (L = 480) times the standard's output.
void imdct_ld(int L, int32_t *spec, int32_t *y);

// Forward complex DFT of n = 256 or 240 interleaved points in place.
void dft_ld(int n, int32_t *x);

}  // namespace saacd
