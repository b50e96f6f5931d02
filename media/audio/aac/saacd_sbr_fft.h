// Fast modulation of the SBR QMF banks: a 64-point complex inverse FFT
// (exp(+i)) in fixed point between pre- and post-twiddles.
#pragma once

#include <stdint.h>

namespace saacd {

extern const int32_t sbr_fft64_itw[64];    // (cos, sin) pairs, Q31
extern const int32_t sbr_ana_pre[128];
extern const int32_t sbr_ana_post[64];
extern const int32_t sbr_syn_pre_e[128];
extern const int32_t sbr_syn_pre_o[128];
extern const int32_t sbr_syn_post[256];

// In place over 64 interleaved complex int32: sum of x(n) exp(2 pi i n k / 64),
// the last `scaled` of the six radix-2 stages halving (rounded); every
// stage rounds and saturates to 32 bits.
void sbr_ifft64(int32_t *x, int scaled);

}  // namespace saacd
