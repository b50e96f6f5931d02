// Fast modulation of the SBR QMF banks: a 64-point complex inverse FFT
// (exp(+i)) in fixed point between pre- and post-twiddles.
#pragma once

#include <stdint.h>

namespace saacd {

extern const int32_t sbr_fft64_itw[64];    // (cos, sin) pairs, Q31
extern const int32_t sbr_fft64_stw[120];   // stages 2-5: cos[half], sin[half] each
extern const int32_t sbr_ana_pre[128];
extern const int32_t sbr_ana_post[64];
extern const int32_t sbr_syn_pre_e[128];
extern const int32_t sbr_syn_pre_o[128];
extern const int32_t sbr_syn_post[256];

// In place over 64 interleaved complex int32: sum of x(n) exp(2 pi i n k / 64).
// The last `scaled` of the six radix-2 stages halve (rounded), the others
// saturate. Stages 0 and 1 have exact twiddles (1 and i); later ones take
// t = q w rounded to 32 bits, then p + t and p - t. The reference defines
// the result; the NEON form gives identical values.
void sbr_ifft64_ref(int32_t *x, int scaled);
void sbr_ifft64_neon(int32_t *x, int scaled);
#if defined(__ARM_NEON)
inline void sbr_ifft64(int32_t *x, int scaled) { sbr_ifft64_neon(x, scaled); }
#else
inline void sbr_ifft64(int32_t *x, int scaled) { sbr_ifft64_ref(x, scaled); }
#endif

}  // namespace saacd
