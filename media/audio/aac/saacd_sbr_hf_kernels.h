// Vector kernels of the SBR HF generator and adjuster with their scalar
// references (the reference defines the result; both give identical values).
#pragma once

#include <stdint.h>

namespace saacd {

struct sbr_slot;

// Covariance of band p over slots 0 .. n-1 of X (n at most 40), on the
// samples taken to 25 magnitude bits: shifted right until below 2^25, or,
// when smaller, left (by at most 24) while they stay below 2^25.
// Sums over t = 2 .. n-1, exact in 64 bits, of x = X(t), y = X(t-1),
// z = X(t-2): out = {Re x y*, Im x y*, Re x z*, Im x z*, Re y z*, Im y z*,
// |y|^2, |z|^2}. False (out untouched) when the band is all zero.
bool saacd_cov_matrix_ref(const sbr_slot *X, int p, int n, int64_t out[8]);
bool saacd_cov_matrix_neon(const sbr_slot *X, int p, int n, int64_t out[8]);
// The same sums formed in doubles, exactly (hosts without NEON).
bool saacd_cov_matrix_dbl(const sbr_slot *X, int p, int n, int64_t out[8]);

// Second-order prediction of band p into band k for n slots from src (two
// slots before the first output) into dst, rows of 128 words: with the
// chirp bw (Q31) and alpha = {a0 re, a0 im, a1 re, a1 im} (Q27, each below
// 2^29 in magnitude), c0 = (a0 bw) >> 31, c1 = (a1 ((bw bw) >> 31)) >> 31, and
// Y(t) = sat32(X(t) + c0 X(t-1) + c1 X(t-2)), each real product of the
// complex ones shifted right by 27 on its own.
void saacd_apply_lpc_ref(int n, int32_t bw, const int32_t alpha[4], const int32_t *src, int32_t *dst);
void saacd_apply_lpc_neon(int n, int32_t bw, const int32_t alpha[4], const int32_t *src, int32_t *dst);
// The same in doubles (hosts without NEON): exact while every product is
// below 2^51, otherwise redone by the reference. Same values.
void saacd_apply_lpc_dbl(int n, int32_t bw, const int32_t alpha[4], const int32_t *src, int32_t *dst);

// One slot of the adjusted high band, bands k0 .. k0+n-1 of row x (complex
// int32 pairs) in place: x times its gain (Q22, below 2^40; gains of 2^31 or
// more as (x (g >> 10)) >> 12), plus noise (noise table entry times its
// level, >> 31) and the sinusoid level by the sinusoid index (0: +re,
// 1: +im, 2: -re, 3: -im, the imaginary ones negated in odd bands), saturated.
// The noise index steps by one (mod 512) per band before its use; the last
// index is returned.
int saacd_gen_qmf_matrix_ref(int k0, int sine_idx, int noise_idx, int n, const int64_t *gain, const int32_t *noise,
                             const int32_t *sine, int32_t *x);
int saacd_gen_qmf_matrix_neon(int k0, int sine_idx, int noise_idx, int n, const int64_t *gain, const int32_t *noise,
                              const int32_t *sine, int32_t *x);

#if defined(__ARM_NEON)
inline bool saacd_cov_matrix(const sbr_slot *X, int p, int n, int64_t out[8]) { return saacd_cov_matrix_neon(X, p, n, out); }
inline void saacd_apply_lpc(int n, int32_t bw, const int32_t alpha[4], const int32_t *src, int32_t *dst)
{
    saacd_apply_lpc_neon(n, bw, alpha, src, dst);
}
inline int saacd_gen_qmf_matrix(int k0, int sine_idx, int noise_idx, int n, const int64_t *gain, const int32_t *noise,
                                const int32_t *sine, int32_t *x)
{
    return saacd_gen_qmf_matrix_neon(k0, sine_idx, noise_idx, n, gain, noise, sine, x);
}
#else
inline bool saacd_cov_matrix(const sbr_slot *X, int p, int n, int64_t out[8]) { return saacd_cov_matrix_dbl(X, p, n, out); }
inline void saacd_apply_lpc(int n, int32_t bw, const int32_t alpha[4], const int32_t *src, int32_t *dst)
{
    saacd_apply_lpc_dbl(n, bw, alpha, src, dst);
}
inline int saacd_gen_qmf_matrix(int k0, int sine_idx, int noise_idx, int n, const int64_t *gain, const int32_t *noise,
                                const int32_t *sine, int32_t *x)
{
    return saacd_gen_qmf_matrix_ref(k0, sine_idx, noise_idx, n, gain, noise, sine, x);
}
#endif

}  // namespace saacd
