// Vector kernels of the SBR QMF banks and their scalar references (the
// reference defines the result; both give identical values).
#pragma once

#include <stdint.h>

namespace saacd {

// sum over i < n of (a[i] * b[i]) >> 16, each product in 64 bits and
// shifted on its own (arithmetic), summed in 64 bits. Any n >= 0.
int64_t sbr_dot_q16_ref(const int32_t *a, const int32_t *b, int n);
int64_t sbr_dot_q16_neon(const int32_t *a, const int32_t *b, int n);

// Analysis window over the delay line x (newest sample first):
// u(n) = sat32((sum over j < 5 of x(n + 64 j) c(2 (n + 64 j))) >> 31), n < 64,
// the sum exact (modulo 2^64).
void saacd_win_an_ref(const int32_t *x, int32_t *u);
void saacd_win_an_neon(const int32_t *x, int32_t *u);

// Synthesis window over the ring v at its position: 64 samples
// 512 sat16((sum over i < 5 of v(256 i + n) c(128 i + n)
// + v(256 i + 192 + n) c(128 i + 64 + n)) >> 38), the sum exact (modulo 2^64).
void saacd_win_syn_ref(const int32_t *v, int32_t *out);
void saacd_win_syn_neon(const int32_t *v, int32_t *out);

// The synthesis window from vd, the same ring as doubles (hosts without
// NEON): the sum formed in doubles is within 2^-21 of the exact one in
// output units and floored; a block with an output within 2^-18 of a step,
// or saturating, is redone by the reference from v (from vd when v is null).
// Same values.
void saacd_win_syn_dbl(const int32_t *v, const double *vd, int32_t *out);

// The analysis window likewise from xd, the delay line as doubles: within
// 2^-16 of the exact sum, redone by the reference from x for an output
// within 2^-14 of a step or beyond 2^30 (from xd when x is null).
void saacd_win_an_dbl(const int32_t *x, const double *xd, int32_t *u);

#if defined(__ARM_NEON)
inline int64_t sbr_dot_q16(const int32_t *a, const int32_t *b, int n) { return sbr_dot_q16_neon(a, b, n); }
inline void saacd_win_an(const int32_t *x, int32_t *u) { saacd_win_an_neon(x, u); }
inline void saacd_win_syn(const int32_t *v, int32_t *out) { saacd_win_syn_neon(v, out); }
#else
inline int64_t sbr_dot_q16(const int32_t *a, const int32_t *b, int n) { return sbr_dot_q16_ref(a, b, n); }
inline void saacd_win_an(const int32_t *x, int32_t *u) { saacd_win_an_ref(x, u); }
inline void saacd_win_syn(const int32_t *v, int32_t *out) { saacd_win_syn_ref(v, out); }
#endif

}  // namespace saacd
